"""Fixtures of the signed-distance tests: the module and the NumPy model."""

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
    import sdf_reference

    return sdf_reference
