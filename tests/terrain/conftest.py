"""Puts the terrain test helpers on the import path; one colour map, renderer
and set of render inputs per module."""

import os
import sys

import pytest

sys.path.insert(0, os.path.dirname(__file__))


@pytest.fixture(scope="module")
def colormap():
    """A small Colormap1D (its lookup texture lives on the GPU)."""
    import mervane

    return mervane.Colormap1D.from_stops([(0.0, "#000000"), (1.0, "#ffffff")], (-10.0, 10.0))


@pytest.fixture(scope="module")
def renderer():
    import mervane

    return mervane.TerrainRenderer(mervane.Session())


@pytest.fixture(scope="module")
def inputs(tmp_path_factory):
    """The default material set and a small sky's image-based lighting."""
    import mervane
    from renderer_support import write_sky

    sky = write_sky(tmp_path_factory.mktemp("sky") / "sky.hdr")
    return mervane.MaterialSet.terrain_default(), mervane.IBL.from_hdr(str(sky), quality="low")
