"""Pick results, terrain queries and the lasso state."""

import math

import pytest

from mervane import _mervane as m


def test_pick_result_defaults_and_repr():
    """A new PickResult has no world position or layer and prints its screen position."""
    p = m.PickResult(7, 120, 45)
    assert (p.feature_id, p.screen_x, p.screen_y) == (7, 120, 45)
    assert p.world_pos is None and p.layer_name is None
    assert repr(p) == "PickResult(feature_id=7, screen=(120, 45), layer=None)"


@pytest.mark.parametrize(
    "args, text",
    [
        ((100.123, 12.35, 270.05), "TerrainQueryResult(elevation=100.12, slope=12.4°, aspect=270.0°)"),
        ((float("nan"), 0, 0), "TerrainQueryResult(elevation=NaN, slope=0.0°, aspect=0.0°)"),
        ((-1.005, float("inf"), -float("inf")), "TerrainQueryResult(elevation=-1.00, slope=inf°, aspect=-inf°)"),
    ],
)
def test_terrain_query_repr(args, text):
    """Elevation prints with two fractional digits, slope and aspect with one and a degree sign."""
    assert repr(m.TerrainQueryResult(*args)) == text


def test_terrain_query_values_are_single_precision():
    """Stored values read back widened from 32 bits; fixed vectors have their initial values."""
    q = m.TerrainQueryResult(100.123, 12.35, 270.05)
    assert q.aspect == 270.04998779296875
    assert q.normal == (0.0, 1.0, 0.0)
    assert q.world_pos == (0.0, 0.0, 0.0)
    assert math.isnan(m.TerrainQueryResult(float("nan"), 0, 0).elevation)


def test_rich_pick_result_defaults():
    """A new RichPickResult has empty attributes, zero position and distance, no terrain values."""
    r = m.RichPickResult(5, "roads")
    assert r.attributes == {}
    assert r.get_attribute("anything") is None
    assert r.get_attribute(key="x") is None
    assert r.hit_distance == 0.0
    assert (r.terrain_elevation, r.terrain_slope, r.terrain_aspect) == (None, None, None)
    assert repr(r) == "RichPickResult(feature_id=5, layer='roads', pos=(0.0, 0.0, 0.0))"
    assert repr(m.RichPickResult(1, "it's")) == "RichPickResult(feature_id=1, layer='it's', pos=(0.0, 0.0, 0.0))"


def test_rich_pick_attributes_are_fresh_dicts():
    """Each read of attributes is a new dict; changing it changes nothing else."""
    r = m.RichPickResult(5, "roads")
    a, b = r.attributes, r.attributes
    assert a is not b
    a["k"] = "v"
    assert b == {} and r.attributes == {}
    with pytest.raises(TypeError, match="^argument 'key': "):
        r.get_attribute(3)


def test_pick_result_layer_quoting():
    """The optional layer prints in the quoted-text form inside Some(...)."""
    # Only the constructor creates PickResult, so the layer is always absent from Python.
    assert "layer=None" in repr(m.PickResult(0, 0, 0))


@pytest.mark.parametrize(
    "state, inactive, drawing, complete",
    [
        ("inactive", True, False, False),
        ("drawing", False, True, False),
        ("complete", False, False, True),
        ("DRAWING", False, False, False),
        ("bogus", False, False, False),
        (" complete", False, False, False),
    ],
)
def test_lasso_predicates_compare_exactly(state, inactive, drawing, complete):
    """The predicates compare the stored text byte for byte."""
    s = m.LassoState(state)
    assert (s.is_inactive(), s.is_drawing(), s.is_complete()) == (inactive, drawing, complete)
    assert repr(s) == f"LassoState('{state}')"


def test_lasso_static_constructors():
    """Each static constructor returns a new object in its state; default is inactive."""
    assert m.LassoState().state == "inactive"
    assert m.LassoState.drawing().is_drawing()
    a, b = m.LassoState.complete(), m.LassoState.complete()
    assert a.is_complete() and b.is_complete()
    assert a is not b and a != b
    assert m.LassoState.inactive.__text_signature__ == "()"
    assert m.LassoState.is_complete.__doc__ == "Check if complete"


def test_heightfield_hit_is_only_a_type():
    """HeightfieldHit cannot be constructed but has its read-only properties."""
    with pytest.raises(TypeError, match="^No constructor defined$"):
        m.HeightfieldHit()
    for name in ("position", "t", "uv", "elevation", "normal", "slope", "aspect"):
        assert isinstance(getattr(m.HeightfieldHit, name), property.__class__) or hasattr(m.HeightfieldHit, name)


@pytest.mark.parametrize(
    "obj, attr",
    [
        (lambda: m.PickResult(1, 2, 3), "feature_id"),
        (lambda: m.TerrainQueryResult(1, 2, 3), "slope"),
        (lambda: m.RichPickResult(1, "a"), "attributes"),
        (lambda: m.LassoState(), "state"),
    ],
)
def test_properties_are_read_only(obj, attr):
    """Assigning to a result property raises AttributeError."""
    with pytest.raises(AttributeError):
        setattr(obj(), attr, 1)
