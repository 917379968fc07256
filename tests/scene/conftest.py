"""Scenes and a PNG reader shared by the Scene test modules. A module that
needs another Scene defines its own `scene` fixture, which takes the place of
the one here."""

import numpy as np
import pytest
from PIL import Image

import mervane


@pytest.fixture
def scene():
    """A fresh 64 x 64 Scene on a grid of 8 with terrain off: only what a test
    adds is drawn over the clear colour."""
    s = mervane.Scene(64, 64, grid=8)
    s.disable_terrain()
    return s


@pytest.fixture(scope="module")
def shared():
    """One 64 x 64 Scene on a grid of 8 per module, for tests that only switch
    a feature on and off."""
    return mervane.Scene(64, 64, grid=8)


@pytest.fixture
def png(tmp_path):
    """Renders a Scene with render_png and reads the file back as int RGBA."""

    def render(scene):
        path = tmp_path / "frame.png"
        scene.render_png(str(path))
        return np.asarray(Image.open(path).convert("RGBA")).astype(int)

    return render
