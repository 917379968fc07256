"""The terrain viewer under Xvfb: DEMs written by tifffile loaded by start-up
":terrain" commands, the load and range lines of every sample type, BigTIFF
and tiles, refused files that keep the previous terrain, and snapshots."""

import math
import struct

import numpy as np
import pytest

tifffile = pytest.importorskip("tifffile")
PIL_Image = pytest.importorskip("PIL.Image")

OPEN = "from mervane import _mervane as m\n"


def srgb_byte(c):
    c = c * 12.92 if c <= 0.0031308 else 1.055 * c ** (1 / 2.4) - 0.055
    return round(c * 255)


# The background (0.5, 0.7, 0.9) on an sRGB or a linear surface.
BACKGROUNDS = [(srgb_byte(0.5), srgb_byte(0.7), srgb_byte(0.9)), (128, 179, 230)]


def is_background(pixel):
    """Within one unit a channel: clears may round either way."""
    return any(all(abs(int(p) - b) <= 1 for p, b in zip(pixel, bg)) for bg in BACKGROUNDS)


def ramp(dtype, low, high, shape=(24, 32)):
    """Rows rising from `low` to `high`."""
    rows = np.linspace(low, high, shape[0]).astype(dtype)
    return np.repeat(rows[:, None], shape[1], axis=1)


# name, array, tifffile options, expected range line
GOOD = [
    ("u8.tif", ramp(np.uint8, 0, 200), {}, "0.0 to 200.0 (range: 200.0)"),
    ("u16.tif", ramp(np.uint16, 100, 9000), {}, "100.0 to 9000.0 (range: 8900.0)"),
    ("u32.tif", ramp(np.uint32, 5, 5000), {}, "5.0 to 5000.0 (range: 4995.0)"),
    ("u64.tif", ramp(np.uint64, 7, 700), {}, "7.0 to 700.0 (range: 693.0)"),
    ("i8.tif", ramp(np.int8, -100, 100), {}, "-100.0 to 100.0 (range: 200.0)"),
    ("i16.tif", ramp(np.int16, -500, 3000), {}, "-500.0 to 3000.0 (range: 3500.0)"),
    ("i32.tif", ramp(np.int32, -999, 9999), {}, "-999.0 to 9999.0 (range: 10998.0)"),
    ("i64.tif", ramp(np.int64, -20, 20), {}, "-20.0 to 20.0 (range: 40.0)"),
    ("f64.tif", ramp(np.float64, -12.25, 99.75), {}, "-12.2 to 99.8 (range: 112.0)"),
    ("big.tif", ramp(np.float32, 1, 2), {"bigtiff": True}, "1.0 to 2.0 (range: 1.0)"),
    ("tiles.tif", ramp(np.int16, 0, 300, (40, 50)), {"tile": (16, 16)}, "0.0 to 300.0 (range: 300.0)"),
    ("ref.tif", ramp(np.float32, 100, 110, (48, 48)), {}, "100.0 to 110.0 (range: 10.0)"),
]


def set_tag(path, tag, value):
    """Overwrites the inline SHORT or LONG value of `tag` in the first IFD of
    a little-endian classic TIFF."""
    data = bytearray(path.read_bytes())
    assert data[:4] == b"II*\x00"
    ifd = struct.unpack_from("<I", data, 4)[0]
    count = struct.unpack_from("<H", data, ifd)[0]
    for i in range(count):
        entry = ifd + 2 + 12 * i
        number, kind = struct.unpack_from("<HH", data, entry)
        if number == tag:
            struct.pack_into("<H" if kind == 3 else "<I", data, entry + 8, value)
            path.write_bytes(bytes(data))
            return
    raise AssertionError("no tag %d" % tag)


def write_bad_files(folder):
    """Files the loader refuses, each with a word of its expected message."""
    (folder / "text.tif").write_text("not a raster")
    tifffile.imwrite(folder / "cut.tif", ramp(np.float32, 0, 1, (64, 64)))
    whole = (folder / "cut.tif").read_bytes()
    (folder / "cut.tif").write_bytes(whole[:len(whole) // 3])
    tifffile.imwrite(folder / "codec.tif", ramp(np.float32, 0, 1))
    set_tag(folder / "codec.tif", 259, 60001)
    tifffile.imwrite(folder / "rgb.tif", np.zeros((8, 8, 3), np.uint8), photometric="rgb")
    tifffile.imwrite(folder / "wide.tif", np.zeros((2, 16400), np.float32))
    tifffile.imwrite(folder / "hostile.tif", ramp(np.float32, 0, 1, (4, 4)))
    set_tag(folder / "hostile.tif", 256, 3000)
    set_tag(folder / "hostile.tif", 257, 3000)
    return [
        ("missing.tif", "No such file"),
        ("text.tif", ""),
        ("cut.tif", ""),
        ("codec.tif", "compression"),
        ("rgb.tif", "raster has 3 samples per pixel; one is needed"),
        ("wide.tif", "raster is 16400x2"),
        ("hostile.tif", ""),
    ]


def run_viewer(viewer_child, display, folder, names, snapshot):
    commands = [":terrain " + name for name in names]
    child = viewer_child(OPEN + "m.open_viewer(width=160, height=120, title='terrain test', "
                         "initial_commands=%r)\n" % commands, display, cwd=folder)
    child.collect_stderr()
    child.type(":snapshot %s\n" % snapshot)
    seen = []
    while not seen or not seen[-1].startswith("Saved snapshot"):
        line = child.proc.stdout.readline().decode()
        assert line, "the viewer ended before its snapshot"
        seen.append(line)
    child.type("quit\n")
    code, out, err = child.finish()
    assert code == 0, err
    return "".join(seen) + out, err


def test_dems_load_and_refused_files_keep_the_terrain(xvfb_display, viewer_child, tmp_path):
    """Every sample width, BigTIFF and tiles load with their range and size
    lines; each refused file after them prints one failure line and leaves the
    last good terrain, whose snapshot shows height colours over the background."""
    for name, array, options, _ in GOOD:
        tifffile.imwrite(tmp_path / name, array, **options)
    bad = write_bad_files(tmp_path)
    names = [g[0] for g in GOOD] + [b[0] for b in bad]
    out, err = run_viewer(viewer_child, xvfb_display, tmp_path, names, "after.png")

    lines = out.splitlines()
    for name, array, _, range_text in GOOD:
        start = lines.index("[terrain] LoadTerrain handler entry, path=" + name)
        h, w = array.shape
        assert lines[start + 1:start + 4] == [
            "[terrain] Height range: " + range_text,
            "[terrain] Loaded %dx%d DEM, domain: %s" % (w, h, range_text.split(" (")[0].replace(" to ", "..")),
            "[terrain] Loaded: " + name,
        ]
    failures = [line for line in err.splitlines() if line.startswith("[terrain] Failed to load ")]
    assert len(failures) == len(bad), err
    for line, (name, word) in zip(failures, bad):
        prefix = "[terrain] Failed to load %s: " % name
        assert line.startswith(prefix) and len(line) > len(prefix) and word in line, line
    assert "Failed to create viewer" not in err

    # The refused files left the last good terrain: the same picture as a
    # viewer that loaded only that one.
    run_viewer(viewer_child, xvfb_display, tmp_path, ["ref.tif"], "ref.png")
    with PIL_Image.open(tmp_path / "after.png") as after, PIL_Image.open(tmp_path / "ref.png") as ref:
        assert after.size == (160, 120)
        assert np.array_equal(np.asarray(after), np.asarray(ref))
        pixels = np.asarray(after.convert("RGB")).astype(int)
    for y, x in [(0, 0), (0, -1), (-1, 0), (-1, -1)]:
        assert is_background(pixels[y, x]), pixels[y, x]
    middle = pixels[50:70, 70:90].reshape(-1, 3)
    assert not any(is_background(p) for p in middle)
    # Height colours: green to brown land, never the blue of the sky.
    assert (middle[:, 1] > middle[:, 2]).all()


def geokeys(model_type):
    """A GeoKey directory holding only GTModelTypeGeoKey (1 projected, 2 geographic)."""
    return (1, 1, 0, 1, 1024, 0, 1, model_type)


# name, GeoTIFF tags (pixel scale, tie point, GeoKeys), pixel size in metres or None
GEO = [
    ("plain.tif", [], None),
    ("zero.tif", [(33550, "d", 3, (0.0, 0.0, 0.0))], None),  # no usable scale: as without one
    ("utm.tif", [(33550, "d", 3, (30.0, 30.0, 0.0)), (33922, "d", 6, (0, 0, 0, 500000.0, 4000000.0, 0)),
                 (34735, "H", 8, geokeys(1))], 30.0),
    # 0.0004 by 0.0003 degrees at 45 N: about 31.5 m by 33.3 m (a sphere of 6371 km).
    ("wgs84.tif", [(33550, "d", 3, (0.0004, 0.0003, 0.0)), (33922, "d", 6, (0, 0, 0, 7.0, 45.0, 0)),
                   (34735, "H", 8, geokeys(2))],
     0.5 * math.radians(6371008.8) * (0.0004 * math.cos(math.radians(45.0)) + 0.0003)),
]


@pytest.mark.parametrize("name, tags, pixel_m", GEO)
def test_georeferenced_dem_heights_share_the_cells_unit(xvfb_display, viewer_child, tmp_path, name, tags, pixel_m):
    """A DEM of 0 to 840 m drawn one unit a cell: with a pixel scale the
    height scale is one over the pixel size in metres (degrees converted at
    the tie point's latitude) and the terrain's Y range shrinks to match;
    without one the scale stays 1."""
    tifffile.imwrite(tmp_path / name, ramp(np.float32, 0, 840, (40, 40)),
                     extratags=[(code, kind, count, value, False) for code, kind, count, value in tags])
    child = viewer_child(OPEN + "m.open_viewer(width=96, height=72, title='geo test', "
                         "initial_commands=[':terrain %s'])\n" % name, xvfb_display, cwd=tmp_path)
    child.collect_stderr()
    lines = []
    while not lines or not lines[-1].startswith("[render] Expected Y range"):
        line = child.proc.stdout.readline().decode()
        assert line, "the viewer ended before its first terrain frame"
        lines.append(line.rstrip("\n"))
    child.type("quit\n")
    code, _, err = child.finish()
    assert code == 0, err
    scale_lines = [line for line in lines if line.startswith("[terrain] Pixel size: ")]
    extent = float(lines[-1].split(" to ")[1])
    if pixel_m is None:
        assert scale_lines == [] and extent == 840.0
        return
    size = float(scale_lines[0].split(": ")[1].split(" m")[0])
    assert size == pytest.approx(pixel_m, rel=0.01)
    assert float(scale_lines[0].split(" m, height scale: ")[1]) == pytest.approx(1.0 / size, abs=1e-4)
    assert extent == pytest.approx(840.0 / pixel_m, rel=0.01)
    if name == "utm.tif":
        assert lines[-1] == "[render] Expected Y range: 0 to 28.0"



def look_at_camera(target, phi_deg, theta_deg, radius):
    """The eye of the terrain viewer's orbit camera and its right, up and forward axes."""
    phi, theta = math.radians(phi_deg), math.radians(theta_deg)
    eye = target + radius * np.array([math.sin(theta) * math.cos(phi), math.cos(theta),
                                      math.sin(theta) * math.sin(phi)])
    f = (target - eye) / np.linalg.norm(target - eye)
    s = np.cross(f, [0.0, 1.0, 0.0])
    s /= np.linalg.norm(s)
    return eye, s, np.cross(s, f), f


def convex_mask(corners, shape):
    """Pixels whose centres lie inside the convex polygon `corners` (pixel x, y in order)."""
    rows, cols = np.mgrid[0:shape[0], 0:shape[1]]
    px, py = cols + 0.5, rows + 0.5
    inside = np.ones(shape, bool)
    for (x0, y0), (x1, y1) in zip(corners, np.roll(corners, -1, axis=0)):
        side = (x1 - x0) * (py - y0) - (y1 - y0) * (px - x0)
        sign = np.sign((x1 - x0) * (corners[:, 1].mean() - y0) - (y1 - y0) * (corners[:, 0].mean() - x0))
        inside &= side * sign >= 0
    return inside


def test_dem_keeps_its_aspect(xvfb_display, viewer_child, tmp_path):
    """A flat 60 x 20 GeoTIFF with a 30 m pixel scale is drawn over x 0..60
    and z 0..20: the camera looks at (30, 0, 10), the silhouette is the
    rectangle's projection, and traced back from the snapshot onto the ground
    it is three times as wide as deep."""
    tags = [(33550, "d", 3, (30.0, 30.0, 0.0)), (33922, "d", 6, (0, 0, 0, 500000.0, 4000000.0, 0)),
            (34735, "H", 8, geokeys(1))]
    tifffile.imwrite(tmp_path / "strip.tif", np.full((20, 60), 250.0, np.float32),
                     extratags=[(code, kind, count, value, False) for code, kind, count, value in tags])
    out, _ = run_viewer(viewer_child, xvfb_display, tmp_path, ["strip.tif"], "strip.png")
    assert "[render] Camera center: (30.0, 0.0, 10.0)" in out.splitlines()

    with PIL_Image.open(tmp_path / "strip.png") as image:
        pixels = np.asarray(image.convert("RGB")).astype(int)
    drawn = np.ones(pixels.shape[:2], bool)
    for bg in BACKGROUNDS:
        drawn &= ~(np.abs(pixels - bg) <= 1).all(axis=2)
    height, width = drawn.shape
    # The load's camera: phi 135, theta 45, fov 55 (vertical), radius 1.5 x 60
    # raised to 100, the least the frame's camera movement keeps.
    eye, right, up, forward = look_at_camera(np.array([30.0, 0.0, 10.0]), 135.0, 45.0, 100.0)
    t = math.tan(math.radians(55.0) / 2)

    # Projected corners of the 60 x 20 rectangle at y = 0.
    ground_corners = np.array([[0, 0, 0], [60, 0, 0], [60, 0, 20], [0, 0, 20]], float) - eye
    depth = ground_corners @ forward
    ndc_x = ground_corners @ right / depth / (t * width / height)
    ndc_y = ground_corners @ up / depth / t
    expected = convex_mask(np.stack([(ndc_x + 1) / 2 * width, (1 - ndc_y) / 2 * height], axis=1), drawn.shape)
    assert expected.sum() > 500
    assert (expected != drawn).sum() <= 0.03 * expected.sum()

    # Every drawn pixel traced back to the ground: x spans three times z.
    rows, cols = np.nonzero(drawn)
    rays = (((cols + 0.5) / width * 2 - 1) * t * width / height)[:, None] * right \
        + ((1 - (rows + 0.5) / height * 2) * t)[:, None] * up + forward
    ground = eye + rays * (-eye[1] / rays[:, 1])[:, None]
    span = ground.max(axis=0) - ground.min(axis=0)
    assert span[0] / span[2] == pytest.approx(3.0, rel=0.05)
