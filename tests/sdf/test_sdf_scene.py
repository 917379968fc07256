"""SdfPrimitive, SdfScene and SdfSceneBuilder: primitive distances, the CSG
operations with their material rules, malformed trees, bounds, copies, the
builder's life cycle, argument errors and borrow conflicts."""

import inspect
import math

import numpy as np
import pytest

f32 = np.float32
NAN = float("nan")
INF = float("inf")


def single(mv, kind, *args):
    return mv.SdfScene.single_primitive(getattr(mv.SdfPrimitive, kind)(*args))


def same(actual, expected):
    """Equal as float32 values widened to float, NaN equal to NaN."""
    if math.isnan(expected):
        return math.isnan(actual)
    return actual == float(f32(expected))


@pytest.mark.parametrize(
    "kind,args,point,distance",
    [
        ("sphere", ((0.0, 0.0, 0.0), 1.0), (2.0, 0.0, 0.0), 1.0),
        ("sphere", ((0.0, 0.0, 0.0), 1.0), (0.0, 0.0, 0.0), -1.0),
        ("box", ((0.0, 0.0, 0.0), (1.0, 1.0, 1.0)), (2.0, 0.0, 0.0), 1.0),
        ("box", ((0.0, 0.0, 0.0), (1.0, 1.0, 1.0)), (2.0, 2.0, 0.0), math.sqrt(2.0)),
        ("box", ((0.0, 0.0, 0.0), (1.0, 1.0, 1.0)), (0.0, 0.0, 0.0), -1.0),
        ("cylinder", ((0.0, 0.0, 0.0), 1.0, 2.0), (2.0, 0.0, 0.0), 1.0),
        ("cylinder", ((0.0, 0.0, 0.0), 1.0, 2.0), (0.0, 3.0, 0.0), 2.0),
        ("cylinder", ((0.0, 0.0, 0.0), 1.0, 2.0), (0.0, 0.0, 0.0), -1.0),
        ("plane", ((0.0, 1.0, 0.0), 1.0), (5.0, -1.0, 3.0), 0.0),
        ("plane", ((0.0, 1.0, 0.0), 1.0), (0.0, 0.0, 0.0), 1.0),
        ("plane", ((0.0, 2.0, 0.0), 1.0), (0.0, 2.0, 0.0), 3.0),  # normal stored as (0, 1, 0)
        ("plane", ((0.0, 0.0, 0.0), 2.5), (7.0, -3.0, 1.0), 2.5),  # zero normal stays zero
        ("torus", ((0.0, 0.0, 0.0), 2.0, 0.5), (2.0, 0.0, 0.0), -0.5),
        ("torus", ((0.0, 0.0, 0.0), 2.0, 0.5), (0.0, 0.0, 0.0), 1.5),
        ("torus", ((1.0, 1.0, 0.0), 2.0, 0.5), (1.0, 1.0, 3.0), 0.5),
        ("capsule", ((0.0, 0.0, 0.0), (0.0, 2.0, 0.0), 0.5), (1.0, 1.0, 0.0), 0.5),
        ("capsule", ((0.0, 0.0, 0.0), (0.0, 2.0, 0.0), 0.5), (0.0, 3.0, 0.0), 0.5),
        ("capsule", ((0.0, 0.0, 0.0), (0.0, 2.0, 0.0), 0.5), (0.0, -1.0, 0.0), 0.5),
        ("capsule", ((1.0, 0.0, 0.0), (1.0, 0.0, 0.0), 1.0), (3.0, 0.0, 0.0), 1.0),  # equal ends: a sphere
        ("sphere", ((0.0, 0.0, 0.0), 1.0), (NAN, 0.0, 0.0), NAN),
    ],
)
def test_primitive_distance(mv, kind, args, point, distance):
    """Each kind's distance (negative inside) with the leaf's material id;
    degenerate planes and capsules and NaN points give no crash."""
    d, m = single(mv, kind, *args, 4).evaluate(point)
    assert same(d, distance) and m == 4


@pytest.mark.parametrize("kind", ["sphere", "box", "cylinder", "torus"])
def test_primitive_distance_matches_the_float32_model(mv, ref, kind):
    """At random points each kind agrees with the float32 model to the last
    bits, off-centre and with uneven sizes."""
    args = {
        "sphere": ((0.3, -0.2, 0.1), 0.8),
        "box": ((0.3, -0.2, 0.1), (0.5, 1.25, 0.75)),
        "cylinder": ((0.3, -0.2, 0.1), 0.6, 1.7),
        "torus": ((0.3, -0.2, 0.1), 1.1, 0.3),
    }[kind]
    scene = single(mv, kind, *args, 0)
    model = ref.RefBuilder()
    getattr(model, "add_" + kind)(*args, 0)
    points = np.random.default_rng(1).uniform(-3, 3, (200, 3)).astype(f32)
    expected, _ = model.evaluate(points)
    got = np.array([scene.evaluate(tuple(map(float, p)))[0] for p in points], dtype=f32)
    np.testing.assert_allclose(got, expected, rtol=2e-7, atol=2e-7)


@pytest.mark.parametrize("builder", [False, True])
def test_plane_normal_is_divided_by_its_float32_length(mv, builder):
    """The stored normal is n / |n| in float32 to the last bit (read back as
    the distance at the unit axes); tiny and huge normals keep their
    direction."""
    normals = np.random.default_rng(3).uniform(-3, 3, (60, 3)).astype(f32)
    length = np.sqrt((normals[:, 0] * normals[:, 0] + normals[:, 1] * normals[:, 1]) + normals[:, 2] * normals[:, 2])
    expected = (normals / length[:, None]).tolist()
    extremes = [((1e-30, 0.0, -1e-30), (0.70710677, 0.0, -0.70710677)),
                ((1e30, 0.0, 0.0), (1.0, 0.0, 0.0)),
                ((3e20, 0.0, 4e20), (0.6, 0.0, 0.8))]
    for n, e in list(zip(normals.tolist(), expected)) + extremes:
        if builder:
            b = mv.SdfSceneBuilder()
            b.add_plane(tuple(n), 0.0, 0)
            scene = b.build()
        else:
            scene = single(mv, "plane", tuple(n), 0.0, 0)
        axes = ((1.0, 0.0, 0.0), (0.0, 1.0, 0.0), (0.0, 0.0, 1.0))
        assert [scene.evaluate(p)[0] for p in axes] == [float(f32(c)) for c in e], n


def leaves(mv, a, b):
    """A builder with two leaves whose distances at the origin are a and b
    (planes through offset a and b), materials 1 and 2."""
    builder = mv.SdfSceneBuilder()
    builder.add_plane((1.0, 0.0, 0.0), a, 1)
    builder.add_plane((1.0, 0.0, 0.0), b, 2)
    return builder


@pytest.mark.parametrize(
    "op,a,b,k,distance,material",
    [
        ("union", 1.0, 1.0, None, 1.0, 1),  # equal: left
        ("union", 0.5, 2.0, None, 0.5, 1),
        ("union", 2.0, 0.5, None, 0.5, 2),
        ("union", NAN, 1.0, None, 1.0, 2),  # NaN: right child
        ("union", 1.0, NAN, None, NAN, 2),
        ("intersect", 1.0, 1.0, None, 1.0, 1),
        ("intersect", 0.5, 2.0, None, 2.0, 2),
        ("intersect", NAN, 1.0, None, 1.0, 2),
        ("subtract", 1.0, -1.0, None, 1.0, 1),  # a = -b: left
        ("subtract", 0.5, -2.0, None, 2.0, 2),
        ("subtract", 3.0, 1.0, None, 3.0, 1),
        ("subtract", 1.0, NAN, None, NAN, 2),
        ("smooth_union", 1.0, 3.0, 0.0, 1.0, 1),  # minimum, material of the nearer operand
        ("smooth_union", 3.0, 1.0, -1.0, 1.0, 2),
        ("smooth_union", 1.0, -1.0, 0.0, -1.0, 2),
        ("smooth_union", -3.0, 1.0, 0.0, -3.0, 1),  # deep inside the left, outside the right
        ("smooth_union", NAN, 2.0, 0.0, 2.0, 2),  # the other operand; NaN: right material
        ("smooth_union", 2.0, NAN, -1.0, 2.0, 2),
        ("smooth_union", 0.5, 0.5, 1.0, 0.25, 1),  # blended; equal: left
        ("smooth_union", 0.0, 2.0, 1.0, 0.0, 1),
        ("smooth_union", 3.0, 1.0, 1.0, 1.0, 2),
        ("smooth_intersection", 0.5, 0.5, 1.0, 0.75, 1),
        ("smooth_intersection", 0.5, 2.0, 0.0, 2.0, 2),
        ("smooth_intersection", 1.0, NAN, 0.0, 1.0, 2),
        ("smooth_subtraction", 0.5, -0.5, 1.0, 0.75, 1),
        ("smooth_subtraction", 0.5, -2.0, -2.0, 2.0, 2),
        ("smooth_subtraction", NAN, 1.0, 0.0, -1.0, 2),
    ],
)
def test_operation(mv, op, a, b, k, distance, material):
    """The six operations' distances and materials, equal and NaN operands
    included; the operation node's own material (9) never shows."""
    builder = leaves(mv, a, b)
    args = (0, 1, 9) if k is None else (0, 1, k, 9)
    assert getattr(builder, op)(*args) == 2
    d, m = builder.build().evaluate((0.0, 0.0, 0.0))
    assert same(d, distance) and m == material


def test_operations_match_the_float32_model(mv, ref):
    """A scene using every operation with smoothing agrees with the model at
    random points, materials included."""

    def recipe(b):
        s = b.add_sphere((0.0, 0.0, 0.0), 1.0, 1)
        x = b.add_box((0.5, 0.2, 0.0), (0.6, 0.4, 0.7), 2)
        c = b.add_cylinder((-0.3, 0.0, 0.2), 0.4, 1.5, 3)
        t = b.add_torus((0.0, -0.4, 0.0), 0.9, 0.25, 4)
        u = b.smooth_union(s, x, 0.3, 0)
        v = b.smooth_subtraction(u, c, 0.2, 0)
        w = b.smooth_intersection(v, b.union(t, s, 0), 0.15, 0)
        return b.subtract(b.intersect(w, u, 0), c, 0)

    builder, model = mv.SdfSceneBuilder(), ref.RefBuilder()
    recipe(builder), recipe(model)
    scene = builder.build()
    points = np.random.default_rng(2).uniform(-1.6, 1.6, (300, 3)).astype(f32)
    expected_d, expected_m = model.evaluate(points)
    got = [scene.evaluate(tuple(map(float, p))) for p in points]
    np.testing.assert_allclose([d for d, _ in got], expected_d, rtol=1e-6, atol=1e-6)
    assert [m for _, m in got] == expected_m.tolist()


def test_scene_without_nodes_and_out_of_range_children(mv):
    """No nodes: (inf, 0), also with primitives; an out-of-range child
    counts as (inf, 0); a leaf whose primitive is missing keeps its id."""
    assert mv.SdfScene().evaluate((0.0, 0.0, 0.0)) == (INF, 0)
    empty = mv.SdfSceneBuilder().build()
    assert (empty.primitive_count(), empty.node_count()) == (0, 0)
    assert empty.evaluate((0.0, 0.0, 0.0)) == (INF, 0)

    b = mv.SdfSceneBuilder()
    b.add_sphere((0.0, 0.0, 0.0), 1.0, 6)
    assert b.union(0, 5, 7) == 1
    assert b.build().evaluate((2.0, 0.0, 0.0)) == (1.0, 6)
    b.reset()
    b.add_sphere((0.0, 0.0, 0.0), 1.0, 6)
    b.intersect(7, 8, 3)
    assert b.build().evaluate((2.0, 0.0, 0.0)) == (INF, 0)


@pytest.mark.parametrize(
    "links,expected",
    [
        ([(1, 1)], (INF, 0)),  # the root names itself twice
        ([(0, 1)], (1.0, 3)),  # itself on the right
        ([(0, 2), (1, 0)], (1.0, 3)),  # node 1 names its parent, the root
        ([(2, 0), (0, 1)], (1.0, 3)),  # the root's left child leads back to the root
    ],
)
def test_cyclic_trees_count_ancestors_as_far(mv, links, expected):
    """Over a leaf (node 0), a child that is its own ancestor on the path
    counts as (inf, 0): union cycles yield the leaf or (inf, 0), never a
    hang, also at a NaN point."""
    b = mv.SdfSceneBuilder()
    b.add_sphere((0.0, 0.0, 0.0), 1.0, 3)
    for left, right in links:
        b.union(left, right, 0)
    scene = b.build()
    assert scene.evaluate((2.0, 0.0, 0.0)) == expected
    d, _ = scene.evaluate((NAN, 0.0, 0.0))
    assert math.isnan(d) or d == INF


@pytest.mark.parametrize("cyclic_root", [False, True])
def test_deep_and_shared_chains_evaluate_in_linear_time(mv, cyclic_root):
    """200,000 unions each naming the previous node twice: no stack overflow,
    and no doubling work per level (2^200000 visits without sharing), also
    when a root naming itself forces the cycle-safe walk."""
    b = mv.SdfSceneBuilder()
    b.add_sphere((0.0, 0.0, 0.0), 1.0, 2)
    for i in range(200_000):
        b.union(i, i, 0)
    if cyclic_root:
        b.union(200_000, 200_001, 0)
    scene = b.build()
    assert scene.node_count() == 200_001 + cyclic_root
    assert scene.evaluate((0.0, 3.0, 0.0)) == (2.0, 2)

    # The same chain built top-down: every root's left child is the next node.
    b.reset()
    for i in range(100_000):
        b.smooth_union(100_000 - i, 100_000 - i, 0.0, 0)
    b.add_box((0.0, 0.0, 0.0), (1.0, 1.0, 1.0), 4)
    top_down = b.build()
    assert top_down.evaluate((0.0, 0.0, 2.0)) == (1.0, 4)


def test_primitive_records(mv):
    """Every class method sets the kind code and material id."""
    P = mv.SdfPrimitive
    made = [
        P.sphere((0.0, 0.0, 0.0), 1.0, 10),
        P.box((0.0, 0.0, 0.0), (1.0, 1.0, 1.0), 11),
        P.cylinder((0.0, 0.0, 0.0), 1.0, 2.0, 12),
        P.plane((0.0, 2.0, 0.0), 1.0, 3),
        P.torus((0.0, 0.0, 0.0), 2.0, 0.5, 14),
        P.capsule((0.0, 0.0, 0.0), (0.0, 1.0, 0.0), 0.5, 2**32 - 1),
    ]
    assert [(p.primitive_type, p.material_id) for p in made] == [
        (0, 10), (1, 11), (2, 12), (3, 3), (4, 14), (5, 2**32 - 1)]
    assert type(made[0]) is P
    with pytest.raises(AttributeError):
        made[0].material_id = 1


def test_builder_life_cycle(mv):
    """Open -> consumed by build -> open again by reset; consumed methods
    raise "builder consumed" and change nothing."""
    b = mv.SdfSceneBuilder()
    assert b.add_sphere((0.0, 0.0, 0.0), 1.0, 1) == 0
    assert b.add_box((0.0, 0.0, 0.0), (1.0, 1.0, 1.0), 2) == 1
    assert b.union(0, 1, 7) == 2
    scene = b.build()
    assert (scene.primitive_count(), scene.node_count()) == (2, 3)
    calls = [
        lambda: b.add_sphere((0.0, 0.0, 0.0), 1.0, 1),
        lambda: b.add_cylinder((0.0, 0.0, 0.0), 1.0, 1.0, 1),
        lambda: b.add_plane((0.0, 1.0, 0.0), 1.0, 1),
        lambda: b.add_torus((0.0, 0.0, 0.0), 1.0, 1.0, 1),
        lambda: b.add_capsule((0.0, 0.0, 0.0), (1.0, 0.0, 0.0), 1.0, 1),
        lambda: b.intersect(0, 1, 0),
        lambda: b.subtract(0, 1, 0),
        lambda: b.smooth_union(0, 1, 0.5, 0),
        lambda: b.smooth_intersection(0, 1, 0.5, 0),
        lambda: b.smooth_subtraction(0, 1, 0.5, 0),
        b.build,
    ]
    for call in calls:
        with pytest.raises(RuntimeError, match="^builder consumed$"):
            call()
    # A bad argument is reported before the consumed state.
    with pytest.raises(TypeError, match="^argument 'center': 'list' object cannot be converted to 'PyTuple'$"):
        b.add_sphere([0.0, 0.0, 0.0], 1.0, 1)
    with pytest.raises(TypeError, match="missing"):
        b.union(0, 1)
    assert b.reset() is None
    assert b.add_torus((0.0, 0.0, 0.0), 1.0, 0.5, 1) == 0
    again = b.build()
    assert (again.primitive_count(), again.node_count()) == (1, 1)
    assert (scene.primitive_count(), scene.node_count()) == (2, 3)  # untouched
    b.reset()
    b.reset()
    assert b.build().node_count() == 0


def test_bounds_and_clone(mv):
    """in_bounds: True without bounds, inclusive, False for NaN and for
    unordered bounds; a clone is deep."""
    scene = single(mv, "sphere", (0.0, 0.0, 0.0), 1.0, 4)
    assert scene.in_bounds((1e30, -1e30, NAN))
    assert scene.set_bounds((0.0, 0.0, 0.0), (1.0, 1.0, 1.0)) is None
    assert scene.in_bounds((1.0, 1.0, 1.0)) and scene.in_bounds((0.0, 0.0, 0.0))
    assert not scene.in_bounds((1.0001, 0.5, 0.5))
    assert not scene.in_bounds((0.5, NAN, 0.5))
    copy = scene.clone_scene()
    copy.set_bounds((5.0, 5.0, 5.0), (-5.0, -5.0, -5.0))  # unordered: stored as given
    assert not copy.in_bounds((0.0, 0.0, 0.0))
    assert scene.in_bounds((0.5, 0.5, 0.5))
    assert copy.evaluate((2.0, 0.0, 0.0)) == (1.0, 4)
    assert (copy.primitive_count(), copy.node_count()) == (1, 1)


@pytest.mark.parametrize(
    "call,error,message",
    [
        (lambda mv: mv.SdfPrimitive(), TypeError, "No constructor defined"),
        (lambda mv: mv.SdfPrimitive.sphere([0, 0, 0], 1.0, 0), TypeError,
         "argument 'center': 'list' object cannot be converted to 'PyTuple'"),
        (lambda mv: mv.SdfPrimitive.box((0, 0, 0), (1, 1), 0), ValueError,
         "expected tuple of length 3, but got tuple of length 2"),
        (lambda mv: mv.SdfPrimitive.sphere((0, 0, 0), "1", 0), TypeError, "argument 'radius': "),
        (lambda mv: mv.SdfPrimitive.torus((0, 0, 0), 1.0, 0.5, 2**32), OverflowError,
         "out of range integral type conversion attempted"),
        (lambda mv: mv.SdfPrimitive.capsule((0, 0, 0), (1, 1, 1), 1.0, -1), OverflowError, ""),
        (lambda mv: mv.SdfScene.single_primitive("x"), TypeError,
         "argument 'primitive': 'str' object cannot be converted to 'SdfPrimitive'"),
        (lambda mv: mv.SdfScene.single_primitive(mv.SdfScene()), TypeError,
         "argument 'primitive': 'SdfScene' object cannot be converted to 'SdfPrimitive'"),
        (lambda mv: mv.SdfScene().evaluate((0.0, 0.0)), ValueError,
         "expected tuple of length 3, but got tuple of length 2"),
        (lambda mv: mv.SdfScene().in_bounds([0.0, 0.0, 0.0]), TypeError,
         "argument 'point': 'list' object cannot be converted to 'PyTuple'"),
        (lambda mv: mv.SdfScene().set_bounds((0, 0, 0), None), TypeError, "argument 'max_bounds': "),
        (lambda mv: mv.SdfSceneBuilder().union(0, -1, 0), OverflowError, ""),
        (lambda mv: mv.SdfSceneBuilder().smooth_union(0, 1, None, 0), TypeError, "argument 'smoothing': "),
        (lambda mv: mv.SdfSceneBuilder().add_box(center=(0, 0, 0), material_id=1), TypeError,
         "SdfSceneBuilder.add_box() missing 1 required positional argument: 'extents'"),
        (lambda mv: mv.SdfScene(1), TypeError, ""),
    ],
)
def test_argument_errors(mv, call, error, message):
    with pytest.raises(error) as info:
        call(mv)
    assert str(info.value).startswith(message)


def test_keywords_and_text_signatures(mv):
    """Arguments go by keyword as named; signatures show them in order."""
    p = mv.SdfPrimitive.capsule(radius=0.5, point_b=(0.0, 1.0, 0.0), point_a=(0.0, 0.0, 0.0), material_id=2)
    assert mv.SdfScene.single_primitive(primitive=p).evaluate(point=(1.0, 0.5, 0.0)) == (0.5, 2)
    b = mv.SdfSceneBuilder()
    b.add_sphere(material_id=1, radius=1.0, center=(0.0, 0.0, 0.0))
    assert b.smooth_subtraction(material_id=0, smoothing=0.1, right=0, left=0) == 1
    expected = {
        mv.SdfPrimitive.cylinder: "(center, radius, height, material_id)",
        mv.SdfPrimitive.plane: "(normal, distance, material_id)",
        mv.SdfScene.single_primitive: "(primitive)",
        mv.SdfScene().set_bounds: "(min_bounds, max_bounds)",
        b.add_torus: "(center, major_radius, minor_radius, material_id)",
        b.smooth_union: "(left, right, smoothing, material_id)",
        b.subtract: "(left, right, material_id)",
        mv.hybrid_render: "(width, height, scene=None, camera=None)",
    }
    for fn, text in expected.items():
        assert str(inspect.signature(fn)) == text


class Hook:
    """A number whose float conversion first runs `action`."""

    def __init__(self, action):
        self.action = action

    def __float__(self):
        self.action()
        return 0.0


def capture(seen, call):
    def action():
        try:
            call()
        except RuntimeError as e:
            seen.append(str(e))

    return Hook(action)


def test_borrow_conflicts_through_conversion_hooks(mv):
    """While a method converts its arguments, the object is borrowed: a
    change from inside is "Already borrowed", a read during a change
    "Already mutably borrowed"; the outer call then completes."""
    seen = []
    b = mv.SdfSceneBuilder()
    hook = capture(seen, lambda: b.add_sphere((0.0, 0.0, 0.0), 1.0, 0))
    assert b.add_sphere((hook, 0.0, 0.0), 1.0, 0) == 0
    hook = capture(seen, b.build)
    assert b.smooth_union(0, 0, hook, 0) == 1

    scene = single(mv, "sphere", (0.0, 0.0, 0.0), 1.0, 4)
    hook = capture(seen, lambda: scene.set_bounds((0.0, 0.0, 0.0), (1.0, 1.0, 1.0)))
    assert scene.evaluate((hook, 0.0, 0.0)) == (-1.0, 4)
    hook = capture(seen, lambda: scene.evaluate((0.0, 0.0, 0.0)))
    scene.set_bounds((hook, 0.0, 0.0), (1.0, 1.0, 1.0))
    hook = capture(seen, lambda: mv.hybrid_render(2, 2, scene))
    scene.set_bounds((0.0, 0.0, 0.0), (hook, 1.0, 1.0))
    hook = capture(seen, scene.node_count)
    scene.set_bounds((0.0, 0.0, 0.0), (1.0, 1.0, hook))
    assert seen == ["Already borrowed"] * 3 + ["Already mutably borrowed"] * 3
    assert b.build().node_count() == 2
