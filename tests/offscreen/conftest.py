"""Fixtures of the BRDF tile tests: the module and the NumPy reference."""

import os
import sys

import pytest

sys.path.insert(0, os.path.dirname(__file__))


@pytest.fixture(scope="session")
def mv():
    from mervane import _mervane

    return _mervane


@pytest.fixture(scope="session")
def ref():
    import brdf_reference

    return brdf_reference
