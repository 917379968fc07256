"""The viewer's deferred path under Xvfb: a one-triangle OBJ through the
G-buffer, the composite snapshot in the depth, normal and lit views, the sky
settings read from the environment, the diagnostic log and the IBL load."""

import math
import struct

import numpy as np
import pytest

PIL_Image = pytest.importorskip("PIL.Image")
from image_support import srgb_to_linear  # noqa: E402

OPEN = "from mervane import _mervane as m\n"

# Faces the default orbit camera (target at the origin, distance 10, pitch
# -0.3) and covers the image centre.
TRIANGLE = "v -3 -3 0\nv 3 -3 0\nv 0 3 0\nvn 0 0 1\nf 1//1 2//1 3//1\n"


def srgb8(linear):
    c = linear * 12.92 if linear <= 0.0031308 else 1.055 * linear ** (1 / 2.4) - 0.055
    return round(max(0.0, min(1.0, c)) * 255)


def centre_and_corner(path, size):
    with PIL_Image.open(path) as img:
        assert img.size == size
        return img.getpixel((size[0] // 2, size[1] // 2)), img.getpixel((1, 1))


def snapshot(child, name):
    child.type(f":snapshot {name}\n")
    assert child.read_until(child.proc.stdout, "Saved") == f"Saved snapshot to {name}"


@pytest.fixture
def scene(tmp_path):
    (tmp_path / "tri.obj").write_text(TRIANGLE)
    (tmp_path / "examples" / "out").mkdir(parents=True)
    return tmp_path


def test_views_of_one_triangle(xvfb_display, viewer_child, scene):
    """Upload line, no gate warning, composite snapshots at the window size
    whatever size was asked, and the exact debug log lines."""
    child = viewer_child(OPEN + "m.open_viewer(width=160, height=120, title='deferred', obj_path='tri.obj')\n",
                         xvfb_display, env={"MERVANE_SKY_EXPOSURE": "0"}, cwd=scene)
    assert child.read_until(child.proc.stdout, "[viewer] Uploaded") == "[viewer] Uploaded mesh: 3 vertices, 3 indices"
    assert child.read_until(child.proc.stdout, "Loaded OBJ") == "Loaded OBJ geometry: tri.obj"

    child.type(":viz depth\n:snapshot depth.png 64x48\n")
    assert child.read_until(child.proc.stdout, "Saved") == "Saved snapshot to depth.png"
    centre, corner = centre_and_corner(scene / "depth.png", (160, 120))
    assert centre == (255, 0, 0, 255)
    assert corner == (0, 0, 0, 255)  # sky with exposure 0

    # View-space normal of (0, 0, 1) seen from pitch -0.3, encoded n * 0.5 + 0.5.
    child.type(":viz normal\n")
    snapshot(child, "normal.png")
    centre, _ = centre_and_corner(scene / "normal.png", (160, 120))
    expected = (srgb8(0.5), srgb8(math.sin(0.3) * 0.5 + 0.5), srgb8(math.cos(0.3) * 0.5 + 0.5))
    assert all(abs(a - b) <= 2 for a, b in zip(centre[:3], expected)), (centre, expected)

    child.type(":viz lit\n:lit-debug rough\n:lit-rough 1\n")
    snapshot(child, "rough1.png")
    assert centre_and_corner(scene / "rough1.png", (160, 120))[0] == (255, 0, 0, 255)
    child.type(":lit-rough 0\n")
    snapshot(child, "rough0.png")
    assert centre_and_corner(scene / "rough0.png", (160, 120))[0] == (0, 0, 0, 255)

    child.type("quit\n")
    code, _, err = child.finish()
    assert code == 0, err
    assert "render gate" not in err
    assert "device error" not in err
    log = (scene / "examples" / "out" / "d1_debug.log").read_text().splitlines()
    assert len(log) == 8
    for gate, geom in zip(log[0::2], log[1::2]):
        frame = gate.split()[1]
        assert gate == f"[D1-GATE] {frame} gi=true pipe=true cam=true vb=true z=true bgl=true idx_cnt=3 " \
                       "transform_identity=true"
        assert geom == f"[D1-GEOM] {frame} transform_identity=true index_count=3 trans=[0.000,0.000,0.000] " \
                       "scale=[1.000,1.000,1.000]"


@pytest.mark.parametrize("exposure, black", [("0", True), ("0 ", False), ("-3", True), ("nan", False)])
def test_sky_exposure_from_the_environment(xvfb_display, viewer_child, scene, exposure, black):
    """MERVANE_SKY_EXPOSURE is the whole text: 0 (or a negative value) makes
    the background black, a value with a space or not finite is the default."""
    child = viewer_child(OPEN + "m.open_viewer(width=64, height=48, title='sky', obj_path='tri.obj')\n",
                         xvfb_display, env={"MERVANE_SKY_EXPOSURE": exposure}, cwd=scene)
    child.read_until(child.proc.stdout, "Loaded OBJ")
    snapshot(child, "sky.png")
    child.type("quit\n")
    code, _, err = child.finish()
    assert code == 0, err
    corner = centre_and_corner(scene / "sky.png", (64, 48))[1]
    assert (corner == (0, 0, 0, 255)) == black, corner


def write_hdr(path, width=8, height=4):
    """A flat-grey Radiance file with flat (not run-length) scanlines."""
    header = f"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y {height} +X {width}\n".encode()
    path.write_bytes(header + struct.pack("4B", 128, 128, 128, 129) * (width * height))


def test_ibl_load_and_missing_file(xvfb_display, viewer_child, scene):
    write_hdr(scene / "grey.hdr")
    child = viewer_child(OPEN + "m.open_viewer(width=64, height=48, title='ibl')\n", xvfb_display, cwd=scene)
    child.type(":ibl load grey.hdr\n")
    assert child.read_until(child.proc.stdout, "Loaded IBL") == "Loaded IBL: grey.hdr"
    child.type(":ibl load missing.hdr\n")
    line = child.read_until(child.proc.stderr, "IBL load failed")
    assert line.startswith("IBL load failed: failed to load HDR 'missing.hdr': ")
    child.type("quit\n")
    code, _, err = child.finish()
    assert code == 0, err
    assert "device error" not in err


def test_untextured_mesh_is_white_and_lambert_lit(xvfb_display, viewer_child, tmp_path):
    """A mesh without an albedo texture reads a white albedo: the material view
    shows it white, and the lit view with the Lambert model gives
    1/pi * max(n.l, 0) + 0.1 per pixel (sun intensity 1, environment black),
    n taken from the normal view and l towards the fixed view-space sun."""
    from mervane import _mervane as m

    sphere = m.geometry_generate_primitive_py("sphere")
    sphere["positions"] = sphere["positions"] * 4.0  # radius 2: a disc of some 1700 pixels
    m.io_export_obj_py(str(tmp_path / "sphere.obj"), sphere)
    child = viewer_child(OPEN + "m.open_viewer(width=128, height=96, title='white', obj_path='sphere.obj')\n",
                         xvfb_display, env={"MERVANE_SKY_EXPOSURE": "0"}, cwd=tmp_path)
    child.read_until(child.proc.stdout, "Loaded OBJ")
    images = {}
    for viz in ("material", "normal", "lit"):
        child.type(f":viz {viz}\n:brdf lambert\n")
        snapshot(child, f"{viz}.png")
        with PIL_Image.open(tmp_path / f"{viz}.png") as img:
            images[viz] = np.asarray(img.convert("RGBA")).astype(int)
    child.type("quit\n")
    code, _, err = child.finish()
    assert code == 0, err
    assert "device error" not in err

    disc = (images["material"][..., :3] > 0).any(axis=-1)
    assert disc.sum() > 1000
    assert (images["material"][disc] == 255).all()

    n = srgb_to_linear(images["normal"][..., :3]) * 2.0 - 1.0
    to_sun = -np.array([0.3, 0.6, -1.0]) / np.linalg.norm([0.3, 0.6, -1.0])
    expected = np.maximum(n @ to_sun, 0.0) / math.pi + 0.1
    lit = srgb_to_linear(images["lit"][..., :3])
    assert np.abs(lit[disc] - expected[disc][:, None]).max() < 0.01
    assert lit[disc].min() > 0.09  # the ambient term: nothing black
    assert lit[disc].max() - lit[disc].min() > 0.2  # shaded by the angle to the sun
