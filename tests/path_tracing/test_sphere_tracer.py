"""_pt_render_gpu on the software Vulkan driver: pixels against the NumPy
model of the kernel, the fallback and size rules, and argument errors."""

import math

import numpy as np
import pytest

# Odd sizes: the centre pixel's ray is the camera's forward axis.
HEAD_ON = {"origin": (0.0, 0.0, 5.0), "look_at": (0.0, 0.0, 0.0), "fov_y": 0.8}
ABOVE = {"origin": (0.0, 2.0, 6.0), "look_at": (0.0, 0.5, 0.0), "fov_y": 0.9}
SPHERES = [
    {"center": (0.0, 1.0, 0.0), "radius": 1.0},
    {"center": (1.8, 0.6, 0.5), "radius": 0.6, "albedo": (0.9, 0.5, 0.2), "metallic": 1.0, "roughness": 0.3},
    {"center": (-1.8, 0.6, 0.5), "radius": 0.6, "emissive": (0.5, 0.1, 0.0), "ax": 0.1, "ay": 0.5},
    {"center": (0.0, 0.3, 2.0), "radius": 0.3, "albedo": (-1.0, 2.0, 0.5), "metallic": 3.0, "roughness": -1.0},
]


def render(mv, w, h, scene, cam, seed=0, frames=1):
    return mv._pt_render_gpu(w, h, scene, cam, seed, frames)


def test_result_is_a_c_ordered_rgba8_array(mv):
    """A (height, width, 4) uint8 array, C-contiguous, alpha 255."""
    a = render(mv, 7, 5, SPHERES, ABOVE)
    assert a.shape == (5, 7, 4) and a.dtype == np.uint8 and a.flags["C_CONTIGUOUS"]
    assert (a[..., 3] == 255).all()


@pytest.mark.parametrize(
    "scene,expected",
    [
        ([], (61, 70, 84)),  # horizontal sky
        ([{"center": (0.0, 0.0, 0.0), "radius": 1.0}], (49, 53, 59)),  # default material seen head-on
        ([{"center": (0.0, 0.0, 0.0), "radius": 0.0}], (61, 70, 84)),  # radius 0 is skipped
    ],
)
def test_centre_pixel(mv, scene, expected):
    """The head-on centre pixel: sky, a default sphere, or sky through a
    radius-0 sphere."""
    a = render(mv, 33, 33, scene, HEAD_ON)
    assert np.abs(a[16, 16, :3].astype(int) - expected).max() <= 1


@pytest.mark.parametrize(
    "scene,w,h",
    [([], 48, 40), (SPHERES, 48, 40), (SPHERES, 33, 9), (SPHERES, 1, 1)],
    ids=["empty", "spheres", "width-33", "1x1"],
)
def test_image_matches_the_numpy_model(mv, ref, scene, w, h):
    """Every pixel away from silhouettes equals the model within one step: an
    empty scene shows real ground and sky; metallic, emissive, anisotropic
    and out-of-range materials shade as the formulas say; a 33-wide image
    (264 data bytes in a 512-byte padded row) and a 1x1 image read back
    whole."""
    a = render(mv, w, h, scene, ABOVE).astype(int)
    kinds, bad = set(), []
    for y in range(h):
        for x in range(w):
            kind, expected = ref.sphere_pixel(ABOVE, scene, w, h, x, y)
            if kind is None:
                continue
            kinds.add(kind)
            if np.abs(a[y, x, :3] - expected).max() > 1:
                bad.append((x, y, kind, tuple(a[y, x, :3]), tuple(expected)))
    assert not bad, bad[:10]
    if w == 48:
        assert kinds == {"ground", "sky"} | set(range(len(scene)))


def test_seed_and_frames_change_nothing(mv):
    a = render(mv, 24, 16, SPHERES, ABOVE, seed=0, frames=0)
    b = render(mv, 24, 16, SPHERES, ABOVE, seed=123456, frames=99)
    assert np.array_equal(a, b)


@pytest.mark.parametrize("w,h", [(0, 0), (0, 5), (6, 0)])
def test_zero_size_is_an_empty_image(mv, capfd, w, h):
    a = render(mv, w, h, SPHERES, ABOVE)
    assert a.shape == (h, w, 4) and a.dtype == np.uint8
    assert capfd.readouterr().err == ""


def test_size_above_the_device_limit_raises(mv):
    with pytest.raises(ValueError, match=r"^image size 1000000x4 exceeds the GPU limit of \d+ pixels per side$"):
        render(mv, 1_000_000, 4, SPHERES, ABOVE)


@pytest.mark.parametrize(
    "given,same_as",
    [
        ({"up": [0.0, 1.0, 0.0]}, {}),
        ({"up": (0.0, 1.0)}, {}),
        ({"up": (0.0, "y", 0.0)}, {}),
        ({"fov_y": "wide"}, {"fov_y": math.pi / 4}),
        ({"exposure": None}, {"exposure": 1.0}),
        ({"aspect": object()}, {"aspect": 1.2}),
    ],
    ids=["up-list", "up-short", "up-text", "fov-text", "exposure-none", "aspect-object"],
)
def test_unusable_optional_camera_values_use_their_defaults(mv, given, same_as):
    """up (0, 1, 0), fov_y pi/4 (radians), exposure 1 and aspect width / height
    stand in for values that cannot be read, without an error."""
    assert np.array_equal(render(mv, 12, 10, SPHERES, dict(ABOVE, **given)),
                          render(mv, 12, 10, SPHERES, dict(ABOVE, **same_as)))


# A bright red emitter with a black albedo, well above the ground.
RED = {"center": (0.0, 3.0, 0.0), "radius": 1.0, "albedo": (0.0, 0.0, 0.0), "emissive": (40.0, 0.0, 0.0)}


@pytest.mark.parametrize("distance", [4.0, 8.0])
def test_default_field_of_view_shows_a_sphere_at_its_projected_size(mv, distance):
    """Without fov_y the view is pi/4 radians high, the same as giving it: a
    sphere of radius R at distance D spans 2 tan(asin(R / D)) / tan(pi / 8)
    half-heights of the image across its centre row and column."""
    size = 65
    cam = {"origin": (0.0, 3.0, distance), "look_at": (0.0, 3.0, 0.0)}
    a = render(mv, size, size, [RED], cam)
    assert np.array_equal(a, render(mv, size, size, [RED], dict(cam, fov_y=math.pi / 4)))
    red = (a[..., 0] > 200) & (a[..., 1] < 100)
    expected = size * math.tan(math.asin(RED["radius"] / distance)) / math.tan(math.pi / 8)
    centre = size // 2
    for span in (red[centre].sum(), red[:, centre].sum()):
        assert abs(span - expected) <= 1, (span, expected)


@pytest.mark.parametrize("origin,look_at", [((0.0, 2.0, 0.0), (0.0, 1.7, -10.0)),
                                            ((3.0, 0.4, 1.0), (-5.0, 0.6, -7.0))])
def test_fogged_ground_meets_the_sky_without_a_seam(mv, ref, origin, look_at):
    """Across the horizon, the last ground row and the first sky row above it
    differ by at most 3 levels in every column and channel."""
    w, h = 40, 64
    cam = {"origin": origin, "look_at": look_at, "fov_y": 0.8}
    a = render(mv, w, h, [], cam).astype(int)
    ground = [ref.sphere_ray(cam, w, h, w / 2, y + 0.5)[1][1] < -1e-5 for y in range(h)]
    first = ground.index(True)
    assert 0 < first < h - 1 and all(ground[first:])
    assert np.abs(a[first] - a[first - 1]).max() <= 3


def test_exposure_scales_before_the_tone_map(mv):
    cam = dict(HEAD_ON, exposure=0.0)  # clamped to 0.0001: nearly black
    a = render(mv, 33, 33, [{"center": (0.0, 0.0, 0.0), "radius": 1.0}], cam)
    assert a[16, 16, :3].max() <= 1


GOOD = {"center": (0.0, 0.0, 0.0), "radius": 1.0}


@pytest.mark.parametrize(
    "scene,cam,error,text",
    [
        ([GOOD, 3], HEAD_ON, ValueError, "scene items must be dicts"),
        ([{"radius": 1.0}], HEAD_ON, ValueError, "sphere missing 'center'"),
        ([{"center": (0.0, 0.0, 0.0)}], HEAD_ON, ValueError, "sphere missing 'radius'"),
        ([{"center": [0.0, 0.0, 0.0], "radius": 1.0}], HEAD_ON, TypeError, "'list' object cannot be converted to 'PyTuple'"),
        ([{"center": (0.0, 0.0), "radius": 1.0}], HEAD_ON, ValueError, "expected tuple of length 3, but got tuple of length 2"),
        ([dict(GOOD, roughness="x")], HEAD_ON, TypeError, "must be real number"),
        ([dict(GOOD, albedo=(1.0, "x", 0.0))], HEAD_ON, TypeError, "must be real number"),
        ([dict(GOOD, emissive=[0.0, 0.0, 0.0])], HEAD_ON, TypeError, "PyTuple"),
        ([{}, 3], HEAD_ON, ValueError, "sphere missing 'center'"),  # the first bad item wins
        ([GOOD], {"look_at": (0.0, 0.0, 0.0)}, KeyError, "origin"),
        ([GOOD], {"origin": (0.0, 0.0, 1.0)}, KeyError, "look_at"),
        ([GOOD], {"origin": [0.0, 0.0, 1.0], "look_at": (0.0, 0.0, 0.0)}, TypeError, "PyTuple"),
        ("spheres", HEAD_ON, TypeError, "Can't extract `str` to `Vec`"),
        (5, HEAD_ON, TypeError, "argument 'scene'"),
    ],
)
def test_bad_scene_or_camera_raises(mv, scene, cam, error, text):
    with pytest.raises(error, match=text.replace("(", r"\(").replace(")", r"\)").replace("[", r"\[")):
        render(mv, 8, 8, scene, cam)


@pytest.mark.parametrize(
    "args,error,text",
    [
        ((-1, 8, 0, 0), OverflowError, "."),
        ((8, 2**32, 0, 0), OverflowError, "out of range integral type conversion attempted"),
        ((8, 8, -5, 0), OverflowError, "."),
        ((8.0, 8, 0, 0), TypeError, "argument 'width'"),
        ((8, 8, 0, "1"), TypeError, "argument '_frames'"),
    ],
)
def test_bad_numbers_raise(mv, args, error, text):
    w, h, seed, frames = args
    with pytest.raises(error, match=text):
        mv._pt_render_gpu(w, h, [GOOD], HEAD_ON, seed, frames)


def test_numbers_are_checked_before_the_scene(mv):
    with pytest.raises(OverflowError):
        mv._pt_render_gpu(8, 8, "not a list", HEAD_ON, -1, 0)


NAN, INF = float("nan"), float("inf")


@pytest.mark.parametrize(
    "sphere,cam",
    [
        ({"center": (0.0, 0.0, 0.0), "radius": -1.0}, HEAD_ON),
        ({"center": (1e30, 1e30, 1e30), "radius": 1e30, "albedo": (1e30, -1e30, 0.5)}, HEAD_ON),
        (GOOD, {"origin": (0.0, 0.0, 0.0), "look_at": (0.0, 0.0, 0.0)}),
    ],
)
def test_huge_or_negative_values_render(mv, sphere, cam):
    """Such values are stored unchanged and give an image, never an abort."""
    a = render(mv, 9, 9, [sphere], cam)
    assert a.shape == (9, 9, 4) and (a[..., 3] == 255).all()


@pytest.mark.parametrize(
    "sphere,cam,name,shown",
    [
        ({"center": (NAN, 0.0, 0.0), "radius": 1.0}, HEAD_ON, "center", "NaN"),
        ({"center": (0.0, 0.0, 0.0), "radius": NAN}, HEAD_ON, "radius", "NaN"),
        ({"center": (0.0, 0.0, 0.0), "radius": 1e300}, HEAD_ON, "radius", "inf"),
        (dict(GOOD, ior=-INF), HEAD_ON, "ior", "-inf"),
        (dict(GOOD, albedo=(INF, 0.5, 0.5)), HEAD_ON, "albedo", "inf"),
        (dict(GOOD, emissive=(0.0, INF, 0.0)), HEAD_ON, "emissive", "inf"),
        (dict(GOOD, ay=INF), HEAD_ON, "ay", "inf"),
        (GOOD, dict(HEAD_ON, origin=(NAN, 0.0, 5.0)), "origin", "NaN"),
        (GOOD, dict(HEAD_ON, look_at=(0.0, INF, 0.0)), "look_at", "inf"),
        (GOOD, dict(HEAD_ON, up=(0.0, NAN, 0.0)), "up", "NaN"),
        (GOOD, dict(HEAD_ON, fov_y=NAN), "fov_y", "NaN"),
        (GOOD, dict(HEAD_ON, aspect=-INF), "aspect", "-inf"),
        (GOOD, dict(HEAD_ON, exposure=INF), "exposure", "inf"),
    ],
)
def test_a_value_that_is_not_finite_is_refused(mv, sphere, cam, name, shown):
    """A NaN exposure turned the image black, a NaN origin grey."""
    with pytest.raises(ValueError, match=rf"^{name} must be finite as a 32-bit float \(got {shown}\)$"):
        render(mv, 9, 9, [sphere], cam)


@pytest.mark.parametrize(
    "key, bad, bound",
    [
        ("metallic", NAN, 0.0), ("metallic", INF, 1.0), ("roughness", NAN, 0.0), ("roughness", -INF, 0.0),
        ("albedo", (0.9, NAN, 0.2), (0.9, 0.0, 0.2)), ("emissive", (NAN, 0.4, 0.0), (0.0, 0.4, 0.0)),
        ("ax", NAN, 0.002), ("ax", -INF, 0.002), ("exposure", NAN, 0.0001), ("exposure", -INF, 0.0001),
    ],
)
def test_a_value_the_kernel_clamps_takes_its_bound(mv, key, bad, bound):
    """NaN at the lower bound of the kernel's clamp, an infinity at the nearer one."""
    sphere = {"center": (0.0, 0.0, 0.0), "radius": 1.0, "albedo": (0.9, 0.5, 0.2), "metallic": 0.5}
    def image(v):
        if key == "exposure":
            return render(mv, 9, 9, [sphere], dict(HEAD_ON, exposure=v))
        return render(mv, 9, 9, [dict(sphere, **{key: v})], HEAD_ON)
    assert np.array_equal(image(bad), image(bound))


def test_a_value_replaced_while_it_is_converted_is_still_read_whole(mv):
    """Converting a centre coordinate runs Python code that drops the centre
    tuple from the dict, and a new tuple takes its freed memory: the call
    still reads the tuple it started with, so the sphere stays at the origin
    and covers the centre pixel."""
    keep = []

    class Replacing:
        def __float__(self):
            sphere["center"] = None
            keep.append(tuple([0.0, 100.0, 0.0]))
            return 0.0

    sphere = {"center": (Replacing(), 0.0, 0.0), "radius": 1.0}
    a = render(mv, 33, 33, [sphere], HEAD_ON)
    assert np.abs(a[16, 16, :3].astype(int) - (49, 53, 59)).max() <= 1
