"""Model transforms: elementary matrices, composites, products, inverses and matrix input checks."""

import numpy as np
import pytest

import mervane

F32 = np.float32
DEG = F32(0.017453292)


def rx(a):
    c, s = np.cos(F32(a) * DEG), np.sin(F32(a) * DEG)
    return np.array([[1, 0, 0, 0], [0, c, -s, 0], [0, s, c, 0], [0, 0, 0, 1]], dtype=np.float32)


def ry(a):
    c, s = np.cos(F32(a) * DEG), np.sin(F32(a) * DEG)
    return np.array([[c, 0, s, 0], [0, 1, 0, 0], [-s, 0, c, 0], [0, 0, 0, 1]], dtype=np.float32)


def rz(a):
    c, s = np.cos(F32(a) * DEG), np.sin(F32(a) * DEG)
    return np.array([[c, -s, 0, 0], [s, c, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]], dtype=np.float32)


def translation(t):
    m = np.eye(4, dtype=np.float32)
    m[:3, 3] = t
    return m


def diag(s):
    return np.diag([*s, 1]).astype(np.float32)


def is_matrix(m):
    return isinstance(m, np.ndarray) and m.dtype == np.float32 and m.shape == (4, 4) and m.flags.c_contiguous


def random_matrix(rng):
    return rng.uniform(-3, 3, (4, 4)).astype(np.float32)


def test_reference_values():
    """Documented examples of translate, rotate_z, compose_trs and look_at_transform."""
    np.testing.assert_array_equal(
        mervane.translate(1, 2, 3), [[1, 0, 0, 1], [0, 1, 0, 2], [0, 0, 1, 3], [0, 0, 0, 1]]
    )
    np.testing.assert_allclose(mervane.rotate_z(90) @ [1, 0, 0, 1], [0, 1, 0, 1], atol=1e-7)
    m = mervane.compose_trs((0, 0, 0), (90, 90, 0), (1, 1, 1))
    np.testing.assert_allclose(m[:3, :3], [[0, 1, 0], [0, 0, -1], [-1, 0, 0]], atol=1e-6)
    np.testing.assert_array_equal(
        mervane.look_at_transform((1, 2, 3), (1, 2, -7), (0, 1, 0)), translation((1, 2, 3))
    )
    m = mervane.look_at_transform((0, 0, 0), (1, 0, 0), (0, 1, 0))
    np.testing.assert_allclose(m[:3, :3].T, [[0, 0, 1], [0, 1, 0], [-1, 0, 0]], atol=1e-7)


def test_elementary_matrices_match_closed_forms(rng):
    """translate, rotate_x/y/z, scale and scale_uniform equal their float32 closed forms."""
    for _ in range(50):
        t = rng.uniform(-100, 100, 3)
        a = rng.uniform(-720, 720)
        s = rng.uniform(-5, 5, 3)
        for m in (mervane.translate(*t), mervane.rotate_x(a), mervane.scale(*s), mervane.scale_uniform(s[0])):
            assert is_matrix(m)
        np.testing.assert_array_equal(mervane.translate(*t), translation(t.astype(np.float32)))
        np.testing.assert_allclose(mervane.rotate_x(a), rx(a), atol=1e-6)
        np.testing.assert_allclose(mervane.rotate_y(a), ry(a), atol=1e-6)
        np.testing.assert_allclose(mervane.rotate_z(a), rz(a), atol=1e-6)
        np.testing.assert_array_equal(mervane.scale(*s), diag(s.astype(np.float32)))
        np.testing.assert_array_equal(mervane.scale_uniform(s[0]), diag([F32(s[0])] * 3))


def test_rotations_are_right_handed():
    """A positive angle turns counter-clockwise seen from the positive axis: y->z, z->x, x->y."""
    np.testing.assert_allclose(mervane.rotate_x(90) @ [0, 1, 0, 1], [0, 0, 1, 1], atol=1e-7)
    np.testing.assert_allclose(mervane.rotate_y(90) @ [0, 0, 1, 1], [1, 0, 0, 1], atol=1e-7)
    np.testing.assert_allclose(mervane.rotate_z(90) @ [1, 0, 0, 1], [0, 1, 0, 1], atol=1e-7)


def test_compose_trs_is_t_rz_ry_rx_s(rng):
    """compose_trs equals T x Rz x Ry x Rx x S for random components."""
    for _ in range(50):
        t, r = rng.uniform(-50, 50, 3), rng.uniform(-360, 360, 3)
        s = rng.uniform(0.1, 4, 3) * rng.choice([-1, 1], 3)
        expected = translation(t) @ rz(r[2]) @ ry(r[1]) @ rx(r[0]) @ diag(s)
        m = mervane.compose_trs(tuple(t), tuple(r), tuple(s))
        assert is_matrix(m)
        np.testing.assert_allclose(m, expected, rtol=1e-5, atol=5e-6 * np.abs(s).max())


def test_look_at_transform_points_local_negative_z_at_the_target(rng):
    """Columns r, u, -f and the position, with f the unit direction to the target."""
    for _ in range(50):
        p, t = rng.uniform(-20, 20, 3), rng.uniform(-20, 20, 3)
        up = rng.uniform(-1, 1, 3)
        p32, t32, up32 = (v.astype(np.float32) for v in (p, t, up))
        f = (t32 - p32) / np.linalg.norm(t32 - p32)
        r = np.cross(f, up32)
        r /= np.linalg.norm(r)
        expected = np.eye(4, dtype=np.float32)
        expected[:3, 0], expected[:3, 1], expected[:3, 2], expected[:3, 3] = r, np.cross(r, f), -f, p32
        m = mervane.look_at_transform(tuple(p), tuple(t), tuple(up))
        np.testing.assert_allclose(m, expected, rtol=1e-5, atol=1e-5)


@pytest.mark.parametrize(
    "position, target, up",
    [((1, 1, 1), (1, 1, 1), (0, 1, 0)), ((0, 0, 0), (0, 5, 0), (0, 1, 0)), ((0, 0, 0), (1, 0, 0), (0, 0, 0))],
)
def test_degenerate_look_at_gives_nan_columns_without_error(position, target, up):
    """target == position, or up parallel to or zero: NaN columns, no exception."""
    m = mervane.look_at_transform(position, target, up)
    assert np.isnan(m[:3, 0]).all()
    np.testing.assert_array_equal(m[:, 3], [*position, 1])


def test_products_inverses_and_normal_matrices_match_numpy(rng):
    """multiply_matrices is left @ right; invert_matrix and compute_normal_matrix match NumPy."""
    for _ in range(50):
        a, b = random_matrix(rng), random_matrix(rng)
        m = mervane.multiply_matrices(a, b)
        assert is_matrix(m)
        np.testing.assert_allclose(m, a @ b, rtol=1e-5, atol=1e-5)
        if abs(np.linalg.det(a.astype(np.float64))) < 0.5:
            continue
        inv = mervane.invert_matrix(a)
        np.testing.assert_allclose(inv, np.linalg.inv(a.astype(np.float64)), rtol=1e-4, atol=1e-4)
        a3 = a[:3, :3].astype(np.float64)
        if abs(np.linalg.det(a3)) < 0.5:
            continue
        n = mervane.compute_normal_matrix(a)
        expected = np.eye(4)
        expected[:3, :3] = np.linalg.inv(a3).T
        np.testing.assert_allclose(n, expected, rtol=1e-4, atol=1e-4)
        assert list(n[3]) == [0, 0, 0, 1] and list(n[:, 3]) == [0, 0, 0, 1]


def test_inverse_of_a_composed_transform_undoes_it():
    """invert_matrix(T R S) x (T R S) is the identity to single precision."""
    m = mervane.compose_trs((3, -2, 7), (10, 20, 30), (2, 0.5, 1.5))
    np.testing.assert_allclose(mervane.multiply_matrices(mervane.invert_matrix(m), m), np.eye(4), atol=1e-5)


@pytest.mark.parametrize(
    "func, matrix",
    [
        ("invert_matrix", [[1, 2, 3, 4], [2, 4, 6, 8], [0, 0, 1, 0], [0, 0, 0, 1]]),
        ("invert_matrix", np.zeros((4, 4))),
        ("compute_normal_matrix", np.diag([1, 0, 1, 1])),
    ],
)
def test_singular_matrices_give_non_finite_elements(func, matrix):
    """No singularity test: infinities and NaN come back, no exception."""
    out = getattr(mervane, func)(np.ascontiguousarray(matrix, dtype=np.float32))
    assert not np.isfinite(out).all()
    if func == "invert_matrix" and not np.any(matrix):
        assert np.isnan(out).all()


GOOD = np.eye(4, dtype=np.float32)


@pytest.mark.parametrize(
    "args, exc, text",
    [
        ((np.eye(4),), TypeError, "'ndarray' object cannot be converted to"),
        ((np.eye(4, dtype=np.int32),), TypeError, "'ndarray' object cannot be converted to"),
        ((np.zeros(16, dtype=np.float32),), TypeError, "'ndarray' object cannot be converted to"),
        ((np.zeros((1, 4, 4), dtype=np.float32),), TypeError, "'ndarray' object cannot be converted to"),
        ((GOOD.tolist(),), TypeError, "'list' object cannot be converted to"),
        ((np.zeros((3, 3), dtype=np.float32),), RuntimeError, "Expected (4,4) matrix, got shape [3, 3]"),
        ((np.zeros((4, 8), dtype=np.float32)[:, ::2],), RuntimeError, "Matrix must be C-contiguous"),
        ((np.arange(16, dtype=np.float32).reshape(4, 4).T,), RuntimeError, "Matrix must be C-contiguous"),
    ],
)
@pytest.mark.parametrize("func", ["invert_matrix", "compute_normal_matrix"])
def test_matrix_arguments_are_checked_without_argument_name(func, args, exc, text):
    """Type, shape and contiguity errors of a matrix argument, not wrapped with the argument name."""
    with pytest.raises(exc) as e:
        getattr(mervane, func)(*args)
    assert type(e.value) is exc
    assert str(e.value).startswith(text)


def test_multiply_reports_left_before_right():
    """With both matrices bad, the error of `left` is raised."""
    with pytest.raises(RuntimeError, match=r"got shape \[2, 4\]"):
        mervane.multiply_matrices(np.zeros((2, 4), dtype=np.float32), np.zeros((3, 4), dtype=np.float32))
    with pytest.raises(RuntimeError, match=r"got shape \[3, 4\]"):
        mervane.multiply_matrices(GOOD, np.zeros((3, 4), dtype=np.float32))
    with pytest.raises(TypeError):
        mervane.multiply_matrices(np.eye(4), np.zeros((3, 4), dtype=np.float32))


def test_matrix_input_reads_element_r_c_as_row_r_column_c():
    """A translation built in NumPy reads back with its translation in column 3."""
    m = np.eye(4, dtype=np.float32)
    m[:3, 3] = (5, 6, 7)
    np.testing.assert_array_equal(mervane.invert_matrix(m), mervane.translate(-5, -6, -7))
    np.testing.assert_array_equal(mervane.multiply_matrices(m, GOOD), m)


@pytest.mark.parametrize(
    "call, exc, text",
    [
        (lambda: mervane.translate(1, "2", 3), TypeError, "argument 'ty': "),
        (lambda: mervane.rotate_x(None), TypeError, "argument 'degrees': "),
        (lambda: mervane.scale_uniform("s"), TypeError, "argument 's': "),
        (lambda: mervane.compose_trs([0, 0, 0], (0, 0, 0), (1, 1, 1)), TypeError, "argument 'translation': "),
        (lambda: mervane.compose_trs((0, 0, 0), (0, 0, 0, 0), [1]), ValueError,
         "expected tuple of length 3, but got tuple of length 4"),
        (lambda: mervane.compose_trs((0, 0, 0), (0, 0, 0), "abc"), TypeError, "argument 'scale': "),
        (lambda: mervane.look_at_transform((0, 0, 0), (1, 0, 0), [0, 1, 0]), TypeError, "argument 'up': "),
        (lambda: mervane.scale(1, 2), TypeError, "sz"),
    ],
)
def test_scalar_and_vector_argument_errors_name_the_argument(call, exc, text):
    """The argument conversion refuses wrong types in signature order, naming the argument."""
    with pytest.raises(exc) as e:
        call()
    assert text in str(e.value)


@pytest.mark.parametrize(
    "name, signature, doc",
    [
        ("translate", "(tx, ty, tz)", "Create a translation matrix"),
        ("rotate_x", "(degrees)", "Create a rotation matrix around X axis (in degrees)"),
        ("rotate_y", "(degrees)", "Create a rotation matrix around Y axis (in degrees)"),
        ("rotate_z", "(degrees)", "Create a rotation matrix around Z axis (in degrees)"),
        ("scale", "(sx, sy, sz)", "Create a scale matrix"),
        ("scale_uniform", "(s)", "Create a uniform scale matrix"),
        ("compose_trs", "(translation, rotation_degrees, scale)",
         "Compose a model matrix from separate T, R, S components\n"
         "Applies transformations in T * R * S order (scale first, then rotate, then translate)"),
        ("look_at_transform", "(position, target, up)",
         "Create a look-at transformation matrix (for objects, not cameras)\n"
         "This makes an object look towards a target from its position"),
        ("multiply_matrices", "(left, right)", "Multiply two 4x4 matrices (matrix multiplication: left * right)"),
        ("invert_matrix", "(matrix)", "Compute the inverse of a 4x4 matrix"),
        ("compute_normal_matrix", "(model_matrix)",
         "Compute the 3x3 normal matrix from a 4x4 model matrix (Python interface)"),
    ],
)
def test_signatures_and_documentation(name, signature, doc):
    """Each function carries its text signature and documentation text."""
    f = getattr(mervane, name)
    assert (f.__text_signature__, f.__doc__) == (signature, doc)
