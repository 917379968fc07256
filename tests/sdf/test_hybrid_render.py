"""hybrid_render: the CPU sphere tracer's palette, background and camera
rules, whole images against the NumPy model, and its argument errors."""

import math
from types import SimpleNamespace

import numpy as np
import pytest

BACKGROUND = (153, 178, 229, 255)
PALETTE = [(230, 153, 76), (204, 51, 51), (51, 204, 51), (51, 51, 204), (210, 210, 210)]


def sphere_scene(mv, material=2, radius=1.0, center=(0.0, 0.0, 0.0)):
    return mv.SdfScene.single_primitive(mv.SdfPrimitive.sphere(center, radius, material))


def interior(img):
    """Mask of pixels whose 3x3 neighbourhood has one colour (not on an edge)."""
    flat = img[..., :3].astype(np.int32) @ np.array([1, 256, 65536])
    pad = np.pad(flat, 1, mode="edge")
    h, w = flat.shape
    same = np.ones_like(flat, bool)
    for dy in range(3):
        for dx in range(3):
            same &= pad[dy:dy + h, dx:dx + w] == flat
    return same


def csg_recipe(b):
    s = b.add_sphere((0.0, 0.0, 0.0), 1.0, 1)
    x = b.add_box((0.6, 0.3, 0.2), (0.5, 0.5, 0.5), 2)
    u = b.smooth_union(s, x, 0.25, 0)
    c = b.add_cylinder((0.0, 0.0, 0.0), 0.35, 3.0, 3)
    t = b.add_torus((0.0, -0.6, 0.0), 1.2, 0.15, 4)
    return b.union(b.subtract(u, c, 0), t, 0)


def test_result_array_and_empty_scenes(mv):
    """A C-ordered (height, width, 4) uint8 array; without a scene, with an
    empty one and with nodes but no primitives every pixel is background."""
    ops_only = mv.SdfSceneBuilder()
    ops_only.union(0, 1, 2)
    for scene in (None, mv.SdfScene(), mv.SdfSceneBuilder().build(), ops_only.build()):
        img = mv.hybrid_render(7, 5, scene)
        assert img.shape == (5, 7, 4) and img.dtype == np.uint8 and img.flags["C_CONTIGUOUS"]
        assert (img == BACKGROUND).all()


def test_sphere_is_centred_with_the_default_camera(mv):
    """A unit sphere of material 2 fills the four centre pixels of a 64x64
    image; the corners are background; the disc is symmetric."""
    img = mv.hybrid_render(64, 64, sphere_scene(mv))
    for y in (31, 32):
        for x in (31, 32):
            assert tuple(img[y, x]) == (51, 204, 51, 255)
    for y, x in ((0, 0), (0, 63), (63, 0), (63, 63)):
        assert tuple(img[y, x]) == BACKGROUND
    hit = (img[..., :3] == (51, 204, 51)).all(axis=-1)
    assert (hit == hit[::-1]).all() and (hit == hit[:, ::-1]).all()
    # Seen from 5 units the sphere subtends asin(1/5) of the 22.5-degree half field: ~16 px radius.
    assert 30 <= hit[32].sum() <= 33


@pytest.mark.parametrize("material", [0, 1, 2, 3, 4, 5, 2**32 - 1])
def test_camera_inside_a_solid_shows_its_palette_colour(mv, material):
    """Inside a solid every ray hits at its first evaluation: the whole image
    takes the material's colour; ids of 5 and more look like 0."""
    img = mv.hybrid_render(9, 6, sphere_scene(mv, material, radius=50.0))
    assert (img[..., :3] == PALETTE[material if material < 5 else 0]).all()
    assert (img[..., 3] == 255).all()


@pytest.mark.parametrize(
    "camera",
    [
        {"fov_degrees": 45.0},
        {"origin": (0.0, 0.0, 5.0), "target": (0.0, 0.0, 5.0)},  # no direction: looks along -Z
        {"up": (0.0, 0.0, 0.0)},  # zero up: (0, 1, 0)
        {"up": (0.0, 0.0, 1.0), "origin": (0.0, 0.0, 5.0)},  # up along the view: right falls back
        SimpleNamespace(origin=(0.0, 0.0, 5.0), fov_degrees=45),
        [1, 2, 3],  # no such attributes: the default camera
        7,
    ],
    ids=["fov-only", "target-at-origin", "zero-up", "up-along-view", "namespace", "list", "number"],
)
def test_cameras_that_give_the_default_view(mv, camera):
    """Missing keys keep their defaults; degenerate vectors fall back."""
    scene = sphere_scene(mv)
    default = mv.hybrid_render(32, 32, scene)
    img = mv.hybrid_render(32, 32, scene, camera)
    assert (img == default).all()


@pytest.mark.parametrize(
    "size,camera",
    [
        ((48, 20), {"origin": (2.5, 1.5, 3.5), "target": (0.0, 0.0, 0.0), "fov_degrees": 50}),
        ((20, 48), SimpleNamespace(origin=(0.0, 3.0, 0.5), target=(0.0, 0.0, 0.0), up=(0.0, 0.0, -1.0))),
        ((64, 64), {"origin": (-3.0, -1.0, 2.0), "fov_degrees": 70.0}),
        ((1, 1), None),
    ],
    ids=["wide", "tall-namespace", "below", "1x1"],
)
def test_csg_image_matches_the_numpy_model(mv, ref, size, camera):
    """Away from silhouettes every pixel equals the float32 model's, in wide
    and tall images (the horizontal extent is the vertical times the
    aspect), with cameras from dicts and attributes."""
    w, h = size
    builder, model = mv.SdfSceneBuilder(), ref.RefBuilder()
    csg_recipe(builder), csg_recipe(model)
    img = mv.hybrid_render(w, h, builder.build(), camera)
    cam = camera if isinstance(camera, dict) else vars(camera) if camera else {}
    expected = ref.trace(model, cam, w, h)
    keep = interior(expected)
    assert keep.mean() > 0.6
    assert (img[keep] == expected[keep]).all()
    assert len({tuple(c) for c in img.reshape(-1, 4)[:, :3]}) >= min(3, w * h)


def test_smooth_union_gives_each_solid_its_own_material(mv):
    """A smooth union of a sphere (material 1) and a box far from it
    (material 2): evaluation reports 1 at the sphere's centre and 2 at the
    box's, and the default view (eye at z = 5, 45 degrees) paints each
    solid's projected centre in its own palette colour."""
    b = mv.SdfSceneBuilder()
    sphere = b.add_sphere((-1.2, 0.0, 0.0), 0.6, 1)
    box = b.add_box((1.2, 0.0, 0.0), (0.5, 0.5, 0.5), 2)
    b.smooth_union(sphere, box, 0.2, 0)
    scene = b.build()
    assert scene.evaluate((-1.2, 0.0, 0.0))[1] == 1
    assert scene.evaluate((1.2, 0.0, 0.0))[1] == 2
    img = mv.hybrid_render(64, 64, scene)
    for x, material in ((-1.2, 1), (1.2, 2)):
        column = int(32 + 32 * (x / 5.0) / math.tan(math.radians(22.5)))
        assert tuple(img[32, column, :3]) == PALETTE[material]


def test_scene_is_copied(mv):
    """The render uses a copy: the scene object stays usable and unchanged."""
    scene = sphere_scene(mv)
    mv.hybrid_render(4, 4, scene=scene, camera={"origin": (0.0, 0.0, 3.0)})
    assert scene.evaluate((2.0, 0.0, 0.0)) == (1.0, 2) and scene.node_count() == 1


class BadAttributes:
    @property
    def origin(self):
        raise KeyError("discarded")

    fov_degrees = 60.0


@pytest.mark.parametrize(
    "args,error,message",
    [
        ((0, 4), ValueError, "image dimensions must be positive"),
        ((4, 0), ValueError, "image dimensions must be positive"),
        ((-1, 4), OverflowError, ""),
        ((4, 2**32), OverflowError, "out of range integral type conversion attempted"),
        (("4", 4), TypeError, "argument 'width': "),
        ((4, 4.0), TypeError, "argument 'height': "),
        ((4, 4, "scene"), TypeError, "'str' object cannot be converted to 'SdfScene'"),
        ((4, 4, None, {"origin": [0.0, 0.0, 5.0]}), TypeError, "'list' object cannot be converted to 'PyTuple'"),
        ((4, 4, None, {"up": (0.0, 1.0)}), ValueError, "expected tuple of length 3, but got tuple of length 2"),
        ((4, 4, None, SimpleNamespace(fov_degrees="wide")), TypeError, "must be real number"),
        ((4, 4, None, {"origin": (0.0, math.nan, 5.0)}), ValueError,
         "origin must be finite as a 32-bit float (got NaN)"),
        ((4, 4, None, {"target": (math.inf, 0.0, 0.0)}), ValueError,
         "target must be finite as a 32-bit float (got inf)"),
        ((4, 4, None, {"up": (0.0, 1e300, 0.0)}), ValueError, "up must be finite as a 32-bit float (got inf)"),
        ((4, 4, None, SimpleNamespace(fov_degrees=-math.inf)), ValueError,
         "fov_degrees must be finite as a 32-bit float (got -inf)"),
        ((2**32 - 1, 2**32 - 1), ValueError,
         "image size 4294967295x4294967295 exceeds the limit of 16384 pixels per side"),
        ((2**32 - 1, 2**20), ValueError, "image size 4294967295x1048576 exceeds the limit of 16384 pixels per side"),
        ((2**31, 8), ValueError, "image size 2147483648x8 exceeds the limit of 16384 pixels per side"),
        ((1, 16385), ValueError, "image size 1x16385 exceeds the limit of 16384 pixels per side"),
        ((16385, 1, "scene"), ValueError, "image size 16385x1 exceeds the limit"),
    ],
)
def test_errors(mv, args, error, message):
    with pytest.raises(error) as info:
        mv.hybrid_render(*args)
    assert str(info.value).startswith(message)


def test_the_side_limit_itself_renders(mv):
    """16384 pixels per side is the largest size accepted."""
    img = mv.hybrid_render(16384, 1)
    assert img.shape == (1, 16384, 4)
    assert (img == (153, 178, 229, 255)).all()


def test_failed_attribute_reads_are_discarded(mv):
    """An attribute whose read raises keeps the default; the others apply."""
    scene = sphere_scene(mv)
    img = mv.hybrid_render(16, 16, scene, BadAttributes())
    assert (img == mv.hybrid_render(16, 16, scene, {"fov_degrees": 60.0})).all()


def test_cyclic_scene_renders_like_its_leaf(mv):
    """A tree whose nodes lead back to the root traces like the one leaf."""
    b = mv.SdfSceneBuilder()
    b.add_sphere((0.0, 0.0, 0.0), 1.0, 1)
    b.union(0, 2, 0)
    b.union(1, 1, 0)
    img = mv.hybrid_render(24, 16, b.build())
    assert (img == mv.hybrid_render(24, 16, sphere_scene(mv, material=1))).all()
