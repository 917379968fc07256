"""Volumetric fog in the viewer window under Xvfb: a one-triangle OBJ, the
composite snapshot with fog on, off and on every path."""

import pytest

PIL_Image = pytest.importorskip("PIL.Image")

OPEN = "from mervane import _mervane as m\n"
TRIANGLE = "v -3 -3 0\nv 3 -3 0\nv 0 3 0\nvn 0 0 1\nf 1//1 2//1 3//1\n"


def pixels(path):
    with PIL_Image.open(path) as img:
        return img.tobytes()


def test_fog_paths_in_snapshots(xvfb_display, viewer_child, tmp_path):
    (tmp_path / "tri.obj").write_text(TRIANGLE)
    (tmp_path / "examples" / "out").mkdir(parents=True)
    child = viewer_child(OPEN + "m.open_viewer(width=96, height=64, title='fog', obj_path='tri.obj')\n",
                         xvfb_display, cwd=tmp_path)
    assert child.read_until(child.proc.stdout, "Loaded OBJ") == "Loaded OBJ geometry: tri.obj"

    def snap(name, commands=""):
        child.type(f"{commands}:snapshot {name}\n")
        assert child.read_until(child.proc.stdout, "Saved") == f"Saved snapshot to {name}"
        return pixels(tmp_path / name)

    clear = snap("clear.png")
    assert snap("fog.png", ":fog on\n:fog-density 0.3\n") != clear
    assert snap("off.png", ":fog off\n") == clear
    # Each path saves a snapshot; the fog shows on all of them.
    for name, commands in [("raymarch.png", ":fog on\n:fog-mode raymarch\n"),
                           ("half.png", ":fog-half on\n"),
                           ("froxels.png", ":fog-mode froxels\n"),
                           ("shadow.png", ":fog-mode raymarch\n:fog-half off\n:fog-shadow on\n")]:
        assert snap(name, commands) != clear, name
    # Zero density: the temporal history fades out at 0 blend weight.
    snap("fade.png", ":fog-density 0\n:fog-temporal 0\n")
    assert snap("zero.png") == clear

    child.type("quit\n")
    code, _, err = child.finish()
    assert code == 0, err
    assert "device error" not in err
