"""View and projection matrices: values, closed forms, check order and texts."""

import numpy as np
import pytest

import mervane

F32 = np.float32
DEG = F32(0.017453292)

COLINEAR = "up vector must not be colinear with view direction"
FINITE = "eye/target/up components must be finite"
FOVY = "fovy_deg must be finite and in (0, 180)"
ASPECT = "aspect must be finite and > 0"
ZNEAR = "znear must be finite and > 0"
ZFAR = "zfar must be finite and > znear"
LEFT = "left must be finite and < right"
BOTTOM = "bottom must be finite and < top"
CLIP = "clip_space must be 'wgpu' or 'gl'"
NAN = float("nan")
INF = float("inf")


def f32(*values):
    return np.array(values, dtype=np.float32)


def normalize(v):
    return v / np.sqrt(np.dot(v, v), dtype=np.float32)


def assert_matrix(m, expected, rtol=2e-5, atol=2e-6):
    """A (4, 4) float32 C-contiguous array close to `expected`."""
    assert m.dtype == np.float32 and m.shape == (4, 4) and m.flags.c_contiguous
    np.testing.assert_allclose(m, np.asarray(expected, dtype=np.float32), rtol=rtol, atol=atol)


def view_closed_form(eye, target, up):
    eye, target, up = f32(*eye), f32(*target), f32(*up)
    f = normalize(target - eye)
    s = normalize(np.cross(f, up))
    u = np.cross(s, f)
    return np.array(
        [[*s, -np.dot(s, eye)], [*u, -np.dot(u, eye)], [*-f, np.dot(f, eye)], [0, 0, 0, 1]], dtype=np.float32
    )


def perspective_closed_form(fovy, aspect, n, f, clip):
    fovy, aspect, n, f = F32(fovy), F32(aspect), F32(n), F32(f)
    F = F32(1) / np.tan(fovy * DEG * F32(0.5))
    m = np.zeros((4, 4), dtype=np.float32)
    m[0, 0], m[1, 1], m[3, 2] = F / aspect, F, -1
    if clip == "gl":
        m[2, 2], m[2, 3] = (n + f) / (n - f), 2 * n * f / (n - f)
    else:
        m[2, 2], m[2, 3] = f / (n - f), n * f / (n - f)
    return m


def ortho_closed_form(l, r, b, t, n, f, clip):
    l, r, b, t, n, f = (F32(x) for x in (l, r, b, t, n, f))
    m = np.eye(4, dtype=np.float32)
    m[0, 0], m[0, 3] = 2 / (r - l), -(l + r) / (r - l)
    m[1, 1], m[1, 3] = 2 / (t - b), -(b + t) / (t - b)
    if clip == "gl":
        m[2, 2], m[2, 3] = -2 / (f - n), -(n + f) / (f - n)
    else:
        m[2, 2], m[2, 3] = -1 / (f - n), -n / (f - n)
    return m


def test_reference_values_of_the_projections():
    """The documented elements of the perspective and orthographic matrices in both clip spaces."""
    gl = mervane.camera_perspective(60, 1.5, 0.1, 100, "gl")
    assert gl[1, 1] == pytest.approx(1.7320508, rel=1e-7)
    assert gl[0, 0] == F32(gl[1, 1] / F32(1.5))
    assert gl[2, 2] == F32(-1.002002) and gl[2, 3] == F32(-0.2002002) and gl[3, 2] == -1
    wgpu = mervane.camera_perspective(60, 1.5, 0.1, 100)
    assert wgpu[2, 2] == F32(-1.001001) and wgpu[2, 3] == F32(-0.1001001)
    np.testing.assert_array_equal(wgpu[[0, 1, 3]], gl[[0, 1, 3]])

    o = mervane.camera_orthographic(-2, 6, -1, 3, 0.5, 100, "gl")
    assert (o[0, 0], o[0, 3], o[1, 1], o[1, 3]) == (0.25, -0.5, 0.5, -0.5)
    assert o[2, 2] == F32(-2 / 99.5) and o[2, 3] == F32(-100.5 / 99.5)
    o = mervane.camera_orthographic(-2, 6, -1, 3, 0.5, 100, None)
    assert o[2, 2] == pytest.approx(-1 / 99.5, rel=1e-6) and o[2, 3] == pytest.approx(-0.0050251, rel=1e-4)
    assert list(o[2, :2]) == [0, 0] and list(o[3]) == [0, 0, 0, 1]


def test_look_at_down_negative_z_is_a_translation_in_the_last_column():
    """eye (0, 0, 5) looking at the origin gives the identity with [2][3] = -5."""
    m = mervane.camera_look_at((0, 0, 5), (0, 0, 0), (0, 1, 0))
    expected = np.eye(4, dtype=np.float32)
    expected[2, 3] = -5
    np.testing.assert_array_equal(m, expected)
    assert m.dtype == np.float32 and m.flags.c_contiguous


def test_up_length_does_not_matter():
    """An up of (0, 10, 0) gives the same view matrix as (0, 1, 0)."""
    a = mervane.camera_look_at((1, 2, 3), (-4, 0.5, 2), (0, 1, 0))
    b = mervane.camera_look_at((1, 2, 3), (-4, 0.5, 2), (0, 10, 0))
    np.testing.assert_allclose(a, b, rtol=1e-6, atol=1e-6)


def random_camera(rng):
    while True:
        eye = rng.uniform(-50, 50, 3)
        target = rng.uniform(-50, 50, 3)
        up = rng.uniform(-1, 1, 3)
        d = target - eye
        if np.linalg.norm(np.cross(d / np.linalg.norm(d), up / np.linalg.norm(up))) > 0.2:
            return tuple(eye), tuple(target), tuple(up)


def test_matrices_match_closed_forms_for_random_cameras(rng):
    """View, projection and view-projection matrices equal the closed forms (float32)."""
    for _ in range(50):
        eye, target, up = random_camera(rng)
        fovy = rng.uniform(1, 179)
        aspect = rng.uniform(0.2, 5)
        n = rng.uniform(0.01, 10)
        f = n + rng.uniform(0.5, 1000)
        view = mervane.camera_look_at(eye, target, up)
        assert_matrix(view, view_closed_form(eye, target, up), atol=5e-5)
        for clip in ("gl", "wgpu"):
            proj = mervane.camera_perspective(fovy, aspect, n, f, clip)
            assert_matrix(proj, perspective_closed_form(fovy, aspect, n, f, clip), rtol=5e-5)
            vp = mervane.camera_view_proj(eye, target, up, fovy, aspect, n, f, clip)
            np.testing.assert_allclose(vp, proj @ view, rtol=1e-5, atol=1e-3 * np.abs(proj).max())
            l, b = rng.uniform(-100, 0, 2)
            r, t = l + rng.uniform(0.1, 100), b + rng.uniform(0.1, 100)
            o = mervane.camera_orthographic(l, r, b, t, n, f, clip)
            assert_matrix(o, ortho_closed_form(l, r, b, t, n, f, clip), rtol=5e-5, atol=1e-6)


def test_view_matrix_maps_eye_to_origin_and_target_onto_negative_z(rng):
    """Right-handed, -Z forward: the target lands on the negative Z axis at its distance."""
    for _ in range(20):
        eye, target, up = random_camera(rng)
        m = mervane.camera_look_at(eye, target, up).astype(np.float64)
        np.testing.assert_allclose(m @ [*eye, 1], [0, 0, 0, 1], atol=1e-4)
        dist = np.linalg.norm(np.subtract(target, eye))
        np.testing.assert_allclose(m @ [*target, 1], [0, 0, -dist, 1], atol=1e-3)


def test_default_clip_space_maps_near_and_far_to_zero_and_one():
    """Default projections put znear at depth 0 and zfar at depth 1; 'gl' at -1 and 1."""
    for clip, lo in (("wgpu", 0), ("gl", -1)):
        p = mervane.camera_perspective(45, 1, 0.5, 20, clip).astype(np.float64)
        for z, want in ((-0.5, lo), (-20, 1)):
            c = p @ [0, 0, z, 1]
            assert c[2] / c[3] == pytest.approx(want, abs=1e-5)
        o = mervane.camera_orthographic(-1, 1, -1, 1, 0.5, 20, clip).astype(np.float64)
        assert (o @ [0, 0, -0.5, 1])[2] == pytest.approx(lo, abs=1e-6)
        assert (o @ [0, 0, -20, 1])[2] == pytest.approx(1, abs=1e-6)


LOOK = ((0, 0, 5), (0, 0, 0), (0, 1, 0))


@pytest.mark.parametrize(
    "func, args, text",
    [
        # look-at: finiteness before colinearity
        ("camera_look_at", ((NAN, 0, 5), (0, 0, 0), (0, 0, 0)), FINITE),
        ("camera_look_at", ((0, 0, 5), (0, INF, 0), (0, 1, 0)), FINITE),
        ("camera_look_at", ((0, 0, 5), (0, 0, 0), (0, 1, -INF)), FINITE),
        ("camera_look_at", ((1, 2, 3), (1, 2, 3), (0, 1, 0)), COLINEAR),
        ("camera_look_at", ((0, 0, 5), (0, 0, 0), (0, 0, 0)), COLINEAR),
        ("camera_look_at", ((0, 0, 5), (0, 0, 0), (0, 0, -3)), COLINEAR),
        ("camera_look_at", ((0, 0, 5), (0, 0, 0), (0.0005, 0, 1)), COLINEAR),
        # squared length of the view direction overflows: treated as zero
        ("camera_look_at", ((0, 0, 3e38), (0, 0, -3e38), (0, 1, 0)), COLINEAR),
        # numbers are narrowed to float32 before the checks
        ("camera_look_at", ((1e39, 0, 5), (0, 0, 0), (0, 1, 0)), FINITE),
        ("camera_look_at", ((0, 0, 5), (0, 0, 0), (0, 1e-46, 0)), COLINEAR),
        # perspective: fovy, aspect, znear, zfar, clip_space
        ("camera_perspective", (180, 1, 0.1, 10), FOVY),
        ("camera_perspective", (0, 1, 0.1, 10), FOVY),
        ("camera_perspective", (-10, 1, 0.1, 10), FOVY),
        ("camera_perspective", (NAN, 1, 0.1, 10), FOVY),
        ("camera_perspective", (179.99999999, 1, 0.1, 10), FOVY),  # rounds to 180 in float32
        ("camera_perspective", (180, 0, 0, 0, "GL"), FOVY),
        ("camera_perspective", (60, 0, 0, 0, "GL"), ASPECT),
        ("camera_perspective", (60, -0.0, 0.1, 10), ASPECT),
        ("camera_perspective", (60, INF, 0.1, 10), ASPECT),
        ("camera_perspective", (60, 1, 0, 10), ZNEAR),
        ("camera_perspective", (60, 1, -0.0, 10), ZNEAR),
        ("camera_perspective", (60, 1, NAN, 10, "x"), ZNEAR),
        ("camera_perspective", (60, 1, 0.1, 0.1), ZFAR),
        ("camera_perspective", (60, 1, 0.1, INF), ZFAR),
        ("camera_perspective", (60, 1e-46, 0.1, 10), ASPECT),
        ("camera_perspective", (60, 1, 0.1, 0.10000000001), ZFAR),
        ("camera_perspective", (60, 1, 0.1, 1e39), ZFAR),
        ("camera_perspective", (60, 1, 0.1, 10, "GL"), CLIP),
        ("camera_perspective", (60, 1, 0.1, 10, ""), CLIP),
        ("camera_perspective", (60, 1, 0.1, 10, "gl "), CLIP),
        # orthographic: left/right, bottom/top, znear, zfar, clip_space
        ("camera_orthographic", (1, 1, 5, 0, 0, 0, "x"), LEFT),
        ("camera_orthographic", (NAN, 1, -1, 1, 0.1, 10), LEFT),
        ("camera_orthographic", (-1, INF, -1, 1, 0.1, 10), LEFT),
        ("camera_orthographic", (1, 1.00000001, -1, 1, 0.1, 10), LEFT),
        ("camera_orthographic", (-1, 1, 1, -1, 0, 0, "x"), BOTTOM),
        ("camera_orthographic", (-1, 1, -1, NAN, 0.1, 10), BOTTOM),
        ("camera_orthographic", (-1, 1, -1, 1, 0, 0, "x"), ZNEAR),
        ("camera_orthographic", (-1, 1, -1, 1, 1, 0.5, "x"), ZFAR),
        ("camera_orthographic", (-1, 1, -1, 1, 1, 2, "Wgpu"), CLIP),
        # view-projection: vectors, colinearity, then the perspective checks
        ("camera_view_proj", ((0, 0, NAN), (0, 0, 0), (0, 0, 0), 0, 0, 0, 0, "x"), FINITE),
        ("camera_view_proj", ((0, 0, 1), (0, 0, 0), (0, 0, 1), 0, 0, 0, 0, "x"), COLINEAR),
        ("camera_view_proj", (*LOOK, 180, 0, 0, 0, "x"), FOVY),
        ("camera_view_proj", (*LOOK, 60, 0, 0, 0, "x"), ASPECT),
        ("camera_view_proj", (*LOOK, 60, 1, 0, 0, "x"), ZNEAR),
        ("camera_view_proj", (*LOOK, 60, 1, 1, 1, "x"), ZFAR),
        ("camera_view_proj", (*LOOK, 60, 1, 1, 2, "x"), CLIP),
    ],
)
def test_first_failed_check_raises_its_text(func, args, text):
    """Each function raises RuntimeError with the text of its first failing check."""
    with pytest.raises(RuntimeError) as e:
        getattr(mervane, func)(*args)
    assert str(e.value) == text


@pytest.mark.parametrize(
    "call",
    [
        lambda: mervane.camera_perspective(179.9, 1, 0.1, 10),
        lambda: mervane.camera_perspective(60, 1, 0.1, 10, None),
        lambda: mervane.camera_perspective(60, 1, 0.1, 10, clip_space="wgpu"),
        lambda: mervane.camera_look_at((0, 0, 5), (0, 0, 0), (0.01, 1, 0)),
        lambda: mervane.camera_orthographic(-1, 1, -1, 1, 1e-30, 1e-29),
    ],
)
def test_valid_edge_values_are_accepted(call):
    """Values just inside the ranges pass (179.9 degrees, None clip space, nearly vertical up)."""
    assert np.isfinite(call()).all()


def test_none_clip_space_is_the_default():
    """clip_space None, omitted and 'wgpu' give the same matrix."""
    a = mervane.camera_view_proj((3, 4, 5), (0, 0, 0), (0, 1, 0), 50, 1.3, 0.2, 300)
    b = mervane.camera_view_proj((3, 4, 5), (0, 0, 0), (0, 1, 0), 50, 1.3, 0.2, 300, None)
    c = mervane.camera_view_proj((3, 4, 5), (0, 0, 0), (0, 1, 0), 50, 1.3, 0.2, 300, clip_space="wgpu")
    np.testing.assert_array_equal(a, b)
    np.testing.assert_array_equal(a, c)


@pytest.mark.parametrize(
    "call, exc, text",
    [
        (lambda: mervane.camera_look_at([0, 0, 5], (0, 0, 0), (0, 1, 0)), TypeError,
         "argument 'eye': 'list' object cannot be converted to 'tuple'"),
        (lambda: mervane.camera_look_at((0, 0, 5), (0, 0), (0, 1, 0)), ValueError,
         "expected tuple of length 3, but got tuple of length 2"),
        (lambda: mervane.camera_look_at((NAN, 0, 5), (0, 0, 0), (0, 1, "a")), TypeError, "argument 'up': "),
        (lambda: mervane.camera_perspective("60", 1, 0.1, 10), TypeError, "argument 'fovy_deg': "),
        (lambda: mervane.camera_perspective(180, 1, 0.1, 10, 1), TypeError,
         "argument 'clip_space': 'int' object cannot be converted to 'str'"),
        (lambda: mervane.camera_view_proj((NAN, 0, 0), (0, 0, 0), (0, 1, 0), 60, 1, 0.1, 10, b"gl"), TypeError,
         "argument 'clip_space': "),
        (lambda: mervane.camera_perspective(60, 1, 0.1), TypeError, "zfar"),
    ],
)
def test_argument_conversion_fails_before_any_check(call, exc, text):
    """Wrong argument types are refused by the conversion, naming the argument, before the checks run."""
    with pytest.raises(exc) as e:
        call()
    assert type(e.value) is exc
    assert text in str(e.value)


def test_numbers_accept_anything_convertible_to_float():
    """Integers and objects with __float__ are numbers; values are taken to float32."""

    class Half:
        def __float__(self):
            return 0.5

    m = mervane.camera_orthographic(-1, 1, Half(), 3, 1, 2, "gl")
    assert m[1, 1] == 2 / 2.5


@pytest.mark.parametrize(
    "name, signature, doc",
    [
        ("camera_look_at", "(eye, target, up)", "Compute view matrix using right-handed, Y-up, -Z forward convention"),
        ("camera_perspective", "(fovy_deg, aspect, znear, zfar, clip_space='wgpu')",
         "Compute perspective projection matrix"),
        ("camera_orthographic", "(left, right, bottom, top, znear, zfar, clip_space='wgpu')",
         "Compute orthographic projection matrix"),
        ("camera_view_proj", "(eye, target, up, fovy_deg, aspect, znear, zfar, clip_space='wgpu')",
         "Compute combined view-projection matrix"),
    ],
)
def test_signatures_and_documentation(name, signature, doc):
    """Each function carries its text signature and documentation text."""
    f = getattr(mervane, name)
    assert f.__text_signature__ == signature
    assert f.__doc__ == doc
