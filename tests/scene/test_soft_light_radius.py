"""Scene soft light radius: construction values, clamps, falloff modes,
presets, the range queries and the not-enabled errors."""

import math

import pytest

NOT_ENABLED = r"^Soft light radius not enabled\. Call enable_soft_light_radius\(\) first\.$"


@pytest.fixture
def scene(shared):
    shared.enable_soft_light_radius()
    yield shared
    shared.disable_soft_light_radius()


def test_fresh_light_reaches_twenty_one_units(scene):
    assert scene.is_soft_light_radius_enabled() is True
    assert scene.get_light_effective_range() == 21.0
    assert scene.light_affects_point(0, 31, 0) is True
    assert scene.light_affects_point(0, 31.5, 0) is False


@pytest.mark.parametrize("setter, value, effective", [
    # Range = outer + edge; each row changes one of them from (20, 1).
    ("set_light_outer_radius", 3.0, 5.1 + 1.0),      # raised to inner + 0.1
    ("set_light_outer_radius", math.nan, 5.1 + 1.0),
    ("set_light_outer_radius", 40.0, 41.0),
    ("set_light_edge_softness", -2.0, 20.0),
    ("set_light_edge_softness", math.nan, 20.0),
    ("set_light_edge_softness", 4.0, 24.0),
])
def test_range_setters_clamp(scene, setter, value, effective):
    getattr(scene, setter)(value)
    assert scene.get_light_effective_range() == pytest.approx(effective, rel=1e-6)


def test_inner_radius_clamps_at_zero_and_may_exceed_outer(scene):
    scene.set_light_inner_radius(30.0)
    assert scene.get_light_effective_range() == 21.0
    scene.set_light_outer_radius(3.0)  # raised to 30.1
    assert scene.get_light_effective_range() == pytest.approx(31.1, rel=1e-6)
    scene.set_light_inner_radius(-1.0)
    scene.set_light_outer_radius(-1.0)  # inner 0: raised to 0.1
    assert scene.get_light_effective_range() == pytest.approx(1.1, rel=1e-6)


@pytest.mark.parametrize("setter, args", [
    ("set_light_falloff_exponent", (0.0,)),
    ("set_light_falloff_exponent", (math.nan,)),
    ("set_light_shadow_softness", (5.0,)),
    ("set_light_shadow_softness", (-1.0,)),
    ("set_soft_light_intensity", (-3.0,)),
    ("set_soft_light_color", (2.0, -1.0, 0.0)),
])
def test_other_setters_accept_any_value_and_leave_the_range(scene, setter, args):
    getattr(scene, setter)(*args)
    assert scene.get_light_effective_range() == 21.0


@pytest.mark.parametrize("preset, height, effective", [
    ("spotlight", 15, 15.2), ("area_light", 8, 28.0), ("ambient_light", 20, 55.0),
    ("candle", 2, 8.5), ("street_lamp", 12, 32.0),
])
def test_presets_move_and_resize_the_light(scene, preset, height, effective):
    scene.set_light_preset(preset)
    assert scene.get_light_effective_range() == pytest.approx(effective, rel=1e-6)
    assert scene.light_affects_point(0, height + effective * 0.999, 0)
    assert not scene.light_affects_point(0, height - effective * 1.001, 0)


def test_position_moves_the_range_centre(scene):
    scene.set_soft_light_position(100.0, 0.0, 0.0)
    assert scene.light_affects_point(121.0, 0.0, 0.0)
    assert not scene.light_affects_point(0.0, 10.0, 0.0)


@pytest.mark.parametrize("method, bad, message", [
    ("set_light_preset", "Candle",
     "Preset must be one of: 'spotlight', 'area_light', 'ambient_light', 'candle', 'street_lamp'"),
    ("set_light_falloff_mode", "smooth", "Mode must be one of: 'linear', 'quadratic', 'cubic', 'exponential'"),
])
def test_bad_names_change_nothing(scene, method, bad, message):
    for mode in ["linear", "quadratic", "cubic", "exponential"]:
        scene.set_light_falloff_mode(mode)
    with pytest.raises(ValueError) as e:
        getattr(scene, method)(bad)
    assert str(e.value) == message
    assert scene.get_light_effective_range() == 21.0


@pytest.mark.parametrize("method, args", [
    ("set_soft_light_position", (0, 0, 0)), ("set_soft_light_intensity", (1,)),
    ("set_soft_light_color", (1, 1, 1)), ("set_light_inner_radius", (1,)),
    ("set_light_outer_radius", (1,)), ("set_light_falloff_exponent", (1,)),
    ("set_light_edge_softness", (1,)), ("set_light_falloff_mode", ("nope",)),
    ("set_light_shadow_softness", (1,)), ("set_light_preset", ("nope",)),
    ("get_light_effective_range", ()), ("light_affects_point", (0, 0, 0)),
])
def test_methods_need_the_feature(shared, method, args):
    shared.enable_soft_light_radius()
    shared.disable_soft_light_radius()
    assert shared.is_soft_light_radius_enabled() is False
    with pytest.raises(RuntimeError, match=NOT_ENABLED):
        getattr(shared, method)(*args)


def test_enabling_again_restores_construction_values(scene):
    scene.set_light_preset("ambient_light")
    scene.enable_soft_light_radius()
    assert scene.get_light_effective_range() == 21.0
