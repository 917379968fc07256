"""The overlay stage's terrain-viewer branch under Xvfb: a float DEM written
by Pillow loaded at start-up, its debug line on every frame and a snapshot at
the configured size showing the terrain, not the fallback violet."""

import numpy as np
import pytest

PIL_Image = pytest.importorskip("PIL.Image")

OPEN = "from mervane import _mervane as m\n"
DEBUG = "[DEBUG main_loop] terrain_viewer path, has_terrain=true, snapshot_request="


def srgb(c):
    return np.where(c <= 0.0031308, c * 12.92, 1.055 * c ** (1 / 2.4) - 0.055)


# The fallback violet on an sRGB or a linear surface.
FALLBACKS = [srgb(np.array([0.05, 0.0, 0.15])), np.array([0.05, 0.0, 0.15])]


def test_terrain_branch_prints_its_line_every_frame_and_snapshots_at_size(xvfb_display, viewer_child, tmp_path):
    y, x = np.mgrid[0:48, 0:64].astype(np.float32)
    PIL_Image.fromarray(50.0 + 3.0 * x + 2.0 * y, mode="F").save(tmp_path / "dem.tif")
    child = viewer_child(OPEN + "m.open_viewer(width=160, height=120, title='overlay test', "
                         "snapshot_width=200, snapshot_height=100, initial_commands=[':terrain dem.tif'])\n",
                         xvfb_display, cwd=tmp_path)
    plain = DEBUG + "false, terrain_snap_size=None"
    snap = DEBUG + "true, terrain_snap_size=Some((200, 100))"
    child.collect_stderr()
    child.read_until(child.proc.stdout, "[terrain] Loaded: dem.tif")
    child.wait_for_stderr(lambda lines: plain in lines)
    child.type(":snapshot shot.png\n")
    child.read_until(child.proc.stdout, "Saved snapshot to shot.png")
    # Frames go on taking the branch after the snapshot.
    child.wait_for_stderr(lambda lines: snap in lines and plain in lines[lines.index(snap):])
    child.type("quit\n")
    code, out, err = child.finish()
    assert code == 0, err

    debug = [line for line in err.splitlines() if line.startswith(DEBUG)]
    assert debug.count(snap) == 1, debug[:5]
    assert set(debug) == {plain, snap}
    assert "Failed to create viewer" not in err

    with PIL_Image.open(tmp_path / "shot.png") as shot:
        assert shot.size == (200, 100)
        pixels = np.asarray(shot.convert("RGB")).astype(float) / 255.0
    for violet in FALLBACKS:
        assert np.all(np.abs(pixels - violet) < 0.02, axis=-1).mean() < 0.01
    assert pixels.std(axis=(0, 1)).max() > 0.01  # terrain shading, not one flat colour
