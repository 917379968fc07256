"""Puts the terrain test helpers on the import path; one colour map per module."""

import os
import sys

import pytest

sys.path.insert(0, os.path.dirname(__file__))


@pytest.fixture(scope="module")
def colormap():
    """A small Colormap1D (its lookup texture lives on the GPU)."""
    import mervane

    return mervane.Colormap1D.from_stops([(0.0, "#000000"), (1.0, "#ffffff")], (-10.0, 10.0))
