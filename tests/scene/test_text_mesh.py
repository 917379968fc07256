"""Scene 3-D text: adding extruded text meshes, their statistics, edits and
refusals, and their draws in render_png."""

import math
import os

import numpy as np
import pytest
from fontTools.ttLib import TTFont
from PIL import Image

import mervane

FONT_PATH = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
SIZE = 96


@pytest.fixture(scope="module")
def font():
    with open(FONT_PATH, "rb") as f:
        return f.read()


@pytest.fixture
def scene():
    s = mervane.Scene(SIZE, SIZE, grid=8)
    s.disable_terrain()
    return s


def stats_of(scene, text, font, **kw):
    before = scene.get_text_mesh_stats()
    scene.add_text_mesh(text, font, **kw)
    after = scene.get_text_mesh_stats()
    return tuple(a - b for a, b in zip(after, before))


def test_stats_count_every_mesh_and_clear_empties_the_list(scene, font):
    assert scene.get_text_mesh_stats() == (0, 0, 0)
    assert "text3d" not in scene.get_stats()["passes_enabled"]
    assert stats_of(scene, "", font) == (1, 0, 0)
    assert stats_of(scene, "\U000e01ef", font) == (1, 0, 0)
    n, v, i = stats_of(scene, "Hi", font, size_px=None, depth=None, bevel_strength=0.02)
    assert n == 1 and v > 0 and i > 0 and i % 3 == 0
    assert scene.get_text_mesh_stats() == (3, v, i)
    assert "text3d" in scene.get_stats()["passes_enabled"]
    scene.disable_text_meshes()
    scene.clear_text_meshes()
    assert scene.get_text_mesh_stats() == (0, 0, 0)
    assert "text3d" not in scene.get_stats()["passes_enabled"]
    scene.enable_text_meshes()
    assert "text3d" in scene.get_stats()["passes_enabled"]


def test_font_as_uint8_array_builds_the_same_mesh(scene, font):
    a = stats_of(scene, "Ag", font)
    b = stats_of(scene, "Ag", np.frombuffer(font, np.uint8))
    assert a == b and a[1] > 0


def outline_edges(ch):
    f = TTFont(FONT_PATH)
    glyf = f["glyf"]
    g = glyf[f.getBestCmap()[ord(ch)]]
    coords, ends, flags = g.getCoordinates(glyf)
    assert all(fl & 1 for fl in flags), "straight-edged glyph expected"
    return len(coords)  # a closed contour of n points has n edges


@pytest.mark.parametrize("ch", list("IEHLT"))
def test_wall_count_matches_the_outline_segments(scene, font, ch):
    # Per wall, without bevel: 2k + 2 quads of 4 vertices for k bevel segments.
    _, v1, i1 = stats_of(scene, ch, font, bevel_segments=1)
    _, v2, i2 = stats_of(scene, ch, font, bevel_segments=2)
    walls = outline_edges(ch)
    assert (v2 - v1, i2 - i1) == (8 * walls, 12 * walls)
    caps = v1 - 16 * walls
    assert caps == 2 * walls  # the cap vertices are the outline points, front and back


BAD_INPUT = [
    (dict(font=b"this is no font"), RuntimeError, "text mesh build failed: Invalid font data"),
    (dict(font=b""), RuntimeError, "text mesh build failed: Invalid font data"),
    (dict(font="cut"), RuntimeError, "text mesh build failed: Invalid font data"),
    (dict(font=[0, 1, 0, 0]), TypeError, "font must be bytes or numpy uint8 array"),
    (dict(font="2d"), TypeError, "font must be bytes or numpy uint8 array"),
    (dict(font="float"), TypeError, "font must be bytes or numpy uint8 array"),
    (dict(font="strided"), TypeError, "font array must be C-contiguous uint8"),
    (dict(position=[0, 0, 0]), TypeError, "position"),
    (dict(color=(1, 1, 1)), ValueError, "expected tuple of length 4"),
    (dict(bevel_segments=-1), OverflowError, "out of range integral"),
    (dict(bevel_segments=2**32 - 1), RuntimeError,
     r"^text mesh build failed: mesh of \d+ triangles exceeds the device buffer limit$"),
    (dict(size_px="big"), TypeError, "size_px"),
    (dict(text=b"A"), TypeError, "text"),
]


@pytest.mark.parametrize("kw,exc,text", BAD_INPUT)
def test_bad_input_changes_nothing(scene, font, kw, exc, text):
    scene.add_text_mesh("A", font)
    scene.disable_text_meshes()
    before = scene.get_text_mesh_stats()
    arr = np.frombuffer(font, np.uint8)
    special = {"cut": font[:3000], "2d": arr[: 1 << 16].reshape(256, 256), "float": arr.astype(np.float32),
               "strided": arr[::2]}
    kw = dict(kw)
    if isinstance(kw.get("font"), str):
        kw["font"] = special[kw["font"]]
    args = dict(text="A", font=font)
    args.update(kw)
    with pytest.raises(exc, match=text):
        scene.add_text_mesh(**args)
    assert scene.get_text_mesh_stats() == before
    assert "text3d" not in scene.get_stats()["passes_enabled"]


@pytest.mark.parametrize("value", [math.nan, -5.0, 0.0])
def test_nan_and_negative_numbers_are_clamped(scene, font, value):
    # size at least 1, depth and light at least 0, scale at least 1e-6,
    # segments 0 as 1, bevel NaN or negative as none.
    scene.add_text_mesh("H", font, size_px=value, depth=value, scale=value, light_intensity=value,
                        bevel_strength=value, bevel_segments=0)
    ref = mervane.Scene(SIZE, SIZE, grid=8)
    ref.add_text_mesh("H", font, size_px=1.0, depth=0.0, bevel_segments=1)
    assert scene.get_text_mesh_stats() == ref.get_text_mesh_stats()


INDEX_CALLS = [
    ("update_text_mesh_transform", ((0, 0, 0), (0, 0, 0))),
    ("update_text_mesh_color", (1, 0, 0, 1)),
    ("update_text_mesh_light", (0, -1, 0, 1)),
    ("set_text_mesh_material", (0.5, 0.5)),
]


@pytest.mark.parametrize("name,rest", INDEX_CALLS)
def test_index_methods_check_the_index(scene, font, name, rest):
    method = getattr(scene, name)
    with pytest.raises(IndexError, match="^text mesh index out of range$"):
        method(0, *rest)
    scene.add_text_mesh("A", font)
    method(0, *rest)
    with pytest.raises(IndexError, match="^text mesh index out of range$"):
        method(1, *rest)
    with pytest.raises(OverflowError):
        method(-1, *rest)
    assert scene.get_text_mesh_stats()[0] == 1


def test_update_transform_refuses_lists(scene, font):
    scene.add_text_mesh("A", font)
    with pytest.raises(TypeError, match="position"):
        scene.update_text_mesh_transform(0, [0, 0, 0], (0, 0, 0))
    with pytest.raises(TypeError, match="scale_xyz"):
        scene.update_text_mesh_transform(0, (0, 0, 0), (0, 0, 0), None, [1, 1, 1])


# Two words side by side, seen from +z: red on the left, blue on the right.
def two_words(scene, font):
    scene.set_camera_look_at((0.0, 0.0, 4.0), (0.0, 0.0, 0.0), (0.0, 1.0, 0.0), 45.0, 0.1, 100.0)
    common = dict(size_px=32.0, depth=0.2, scale=0.02, light_dir=(0.0, 0.0, -1.0))
    scene.add_text_mesh("II", font, position=(-1.2, -0.2, 0.0), color=(1.0, 0.0, 0.0, 1.0), **common)
    scene.add_text_mesh("II", font, position=(0.6, -0.2, 0.0), color=(0.0, 0.0, 1.0, 1.0), **common)


@pytest.mark.parametrize("samples", [1, 4])
def test_each_mesh_is_drawn_in_its_own_colour_and_place(scene, font, tmp_path, samples):
    scene.set_msaa_samples(samples)
    two_words(scene, font)
    path = tmp_path / "text.png"
    scene.render_png(str(path))
    img = np.asarray(Image.open(path).convert("RGBA")).astype(int)
    red = (img[..., 0] > 100) & (img[..., 1] < 20) & (img[..., 2] < 20)
    blue = (img[..., 2] > 100) & (img[..., 0] < 20) & (img[..., 1] < 20)
    half = SIZE // 2
    assert red[:, :half].sum() > 20 and red[:, half:].sum() == 0
    assert blue[:, half:].sum() > 20 and blue[:, :half].sum() == 0
    rgba = scene.render_rgba().astype(int)
    assert not (rgba[..., 0] > 100).any() and not (rgba[..., 2] > 100).any()
    # Disabled: nothing drawn; a rebuild keeps the list.
    scene.disable_text_meshes()
    scene.render_png(str(path))
    img = np.asarray(Image.open(path).convert("RGBA")).astype(int)
    assert not (img[..., 0] > 100).any()
    scene.set_msaa_samples(5 - samples)
    assert scene.get_text_mesh_stats()[0] == 2


def test_many_meshes_grow_the_uniform_buffer(scene, font, tmp_path):
    scene.set_camera_look_at((0.0, 0.0, 4.0), (0.0, 0.0, 0.0), (0.0, 1.0, 0.0), 45.0, 0.1, 100.0)
    # Twenty small squares of "I" along x; the last one is green, the rest red.
    for k in range(20):
        color = (0.0, 1.0, 0.0, 1.0) if k == 19 else (1.0, 0.0, 0.0, 1.0)
        scene.add_text_mesh("I", font, position=(-1.5 + 0.15 * k, 0.2, 0.0), scale=0.01, color=color,
                            light_dir=(0.0, 0.0, -1.0))
    path = tmp_path / "many.png"
    scene.render_png(str(path))
    img = np.asarray(Image.open(path).convert("RGBA")).astype(int)
    green = (img[..., 1] > 100) & (img[..., 0] < 20)
    red = (img[..., 0] > 100) & (img[..., 1] < 20)
    assert green.any() and red.any()
    assert np.nonzero(green)[1].min() > np.nonzero(red)[1].max()


def test_material_and_light_are_clamped_in_the_drawn_colour(scene, font, tmp_path):
    scene.set_camera_look_at((0.0, 0.0, 4.0), (0.0, 0.0, 0.0), (0.0, 1.0, 0.0), 45.0, 0.1, 100.0)
    scene.add_text_mesh("I", font, position=(0.0, -0.9, 0.0), scale=0.08, color=(0.5, 0.5, 0.5, 1.0))
    # Light along -z lights the front cap (facing +z, the camera) fully; intensity NaN is 0.
    scene.update_text_mesh_light(0, 0.0, 0.0, -1.0, math.nan)
    path = tmp_path / "m.png"
    scene.render_png(str(path))
    dark = np.asarray(Image.open(path).convert("RGBA")).astype(int)[..., 0].max()
    assert abs(dark - round(255 * 0.5 * 0.2)) <= 2
    scene.update_text_mesh_light(0, 0.0, 0.0, -1.0, 1.0)
    scene.set_text_mesh_material(0, 2.0, 0.0)  # metallic 1, roughness 0.04
    scene.render_png(str(path))
    lit = np.asarray(Image.open(path).convert("RGBA")).astype(int)[..., 0].max()
    # diffuse 0.5 * 0.9 plus specular 0.5 * 1 * 1
    assert abs(lit - min(255, round(255 * (0.45 + 0.5)))) <= 3


def ink(img):
    return (img[..., :3] != [5, 5, 8]).any(axis=-1)


@pytest.mark.parametrize("samples", [1, 4])
@pytest.mark.parametrize("ch, wide_rows, narrow_rows, foot", [
    ("T", "top", "bottom", None),  # the bar over the stem
    ("L", "bottom", "top", "right"),  # the foot runs right of the stem
    ("F", "top", "bottom", "right"),  # the arms run right of the stem
])
def test_letters_stand_upright_and_face_the_reader(scene, font, tmp_path, samples, ch, wide_rows, narrow_rows,
                                                   foot):
    """Seen from +z with y up, a letter at the origin rises above its baseline
    (y = 0, the image's middle row) with its bar or foot where the letter
    has it, and the face shown is the front one, lit as colour x (0.2 + 0.7 n.l)
    with n = +z (the light travels along -z)."""
    scene.set_msaa_samples(samples)
    scene.set_camera_look_at((0.0, 0.0, 4.0), (0.0, 0.0, 0.0), (0.0, 1.0, 0.0), 45.0, 0.1, 100.0)
    scene.add_text_mesh(ch, font, size_px=2.0, depth=0.3, position=(-0.6, 0.0, 0.0), color=(0.8, 0.6, 0.4, 1.0),
                        light_dir=(0.0, 0.0, -1.0))
    path = tmp_path / "upright.png"
    scene.render_png(str(path))
    img = np.asarray(Image.open(path).convert("RGBA")).astype(int)
    drawn = ink(img)
    rows = np.nonzero(drawn.any(axis=1))[0]
    assert rows.size > 15 and rows.max() <= SIZE // 2 + 1  # above the baseline
    top, bottom = rows.min(), rows.max()
    span = bottom - top
    band = {"top": drawn[top:top + span // 5], "bottom": drawn[bottom - span // 5 + 1:bottom + 1]}
    width = {k: np.nonzero(v.any(axis=0))[0] for k, v in band.items()}
    assert width[wide_rows].size > 2 * width[narrow_rows].size, {k: v.size for k, v in width.items()}
    if foot == "right":
        assert width[wide_rows].max() > width[narrow_rows].max() + 5
        assert abs(width[wide_rows].min() - width[narrow_rows].min()) <= 2
    lit = np.round(255 * np.array([0.8, 0.6, 0.4]) * 0.9)
    row = top + span // 2
    inner = drawn[row] & np.roll(drawn[row], 1) & np.roll(drawn[row], -1)  # off the stem's edges
    assert inner.sum() >= 2
    assert (np.abs(img[row][inner][:, :3] - lit) <= 2).all(), img[row][inner][:, :3]


@pytest.mark.parametrize("samples", [1, 4])
def test_default_light_falls_from_above(scene, font, tmp_path, samples):
    """With every light argument left out, the face of the text towards a
    camera on +z (normal +z) is colour x (0.2 + 0.7 n.l), l the direction
    towards the light, opposite to the default light_dir (-0.5, -1, -0.3)."""
    scene.set_msaa_samples(samples)
    scene.set_camera_look_at((0.0, 0.0, 4.0), (0.0, 0.0, 0.0), (0.0, 1.0, 0.0), 45.0, 0.1, 100.0)
    color = np.array([0.8, 0.6, 0.4])
    scene.add_text_mesh("I", font, position=(-0.45, -1.1, 0.0), scale=0.1, color=(*color, 1.0))
    path = tmp_path / "lit.png"
    scene.render_png(str(path))
    img = np.asarray(Image.open(path).convert("RGBA")).astype(int)
    drawn = ink(img)
    # Away from the outline, where the side walls show.
    inner = drawn.copy()
    for axis in (0, 1):
        for shift in (-2, -1, 1, 2):
            inner &= np.roll(drawn, shift, axis=axis)
    assert inner.sum() > 30
    to_light = np.array([0.5, 1.0, 0.3]) / np.linalg.norm([0.5, 1.0, 0.3])
    want = np.round(255 * color * (0.2 + 0.7 * max(to_light @ [0.0, 0.0, 1.0], 0.0)))
    assert np.abs(img[inner][:, :3] - want).max() <= 2, (img[inner][0], want)


def mesh_bytes(vertices, indices):
    """Vertex buffer (24-byte vertices) plus index buffer (u32) of the meshes."""
    return 24 * vertices + 4 * indices


def test_memory_estimate_counts_text_meshes_and_keeps_a_peak(scene, font):
    """Each mesh adds its buffers to gpu_memory_mb (and so to the share of
    the budget); clearing gives them back while the peak keeps the high mark."""
    base = scene.get_stats()
    assert base["gpu_memory_peak_mb"] == base["gpu_memory_mb"]
    for _ in range(3):
        scene.add_text_mesh("Memory", font, bevel_strength=0.02)
    _, v, i = scene.get_text_mesh_stats()
    full = scene.get_stats()
    added = (full["gpu_memory_mb"] - base["gpu_memory_mb"]) * 1048576
    assert added == pytest.approx(mesh_bytes(v, i), abs=1e-3)
    assert full["gpu_utilization"] == pytest.approx(full["gpu_memory_mb"] / 512.0, rel=1e-12)
    assert full["gpu_memory_peak_mb"] == full["gpu_memory_mb"]
    scene.clear_text_meshes()
    cleared = scene.get_stats()
    assert cleared["gpu_memory_mb"] == base["gpu_memory_mb"]
    assert cleared["gpu_memory_peak_mb"] == full["gpu_memory_mb"]


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def test_clear_frees_the_meshes_without_a_render(scene, font):
    """Adding and clearing meshes again and again, with no frame between,
    does not grow the process: clear frees the GPU buffers at once."""
    text = "Sphinx of black quartz, judge my vow " * 8
    base = scene.get_stats()["gpu_memory_mb"]

    def fill_and_clear():
        for _ in range(4):
            scene.add_text_mesh(text, font, size_px=48, bevel_strength=0.05, bevel_segments=6)
        meshes = (scene.get_stats()["gpu_memory_mb"] - base) * 1048576
        scene.clear_text_meshes()
        return meshes

    fill_and_clear()
    start = resident_bytes()
    per_round = max(fill_and_clear() for _ in range(4))
    grown = resident_bytes() - start
    assert per_round > 16 << 20, "the meshes should be large enough to measure"
    assert grown < per_round, f"grew by {grown >> 20} MiB over rounds of {per_round / 1048576:.0f} MiB"
