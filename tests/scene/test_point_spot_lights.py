"""Scene point and spot lights: ids, capacity, presets, setter clamps, the
range query and the errors of every method."""

import math

import numpy as np
import pytest

NOT_ENABLED = "Point/spot lights not enabled. Call enable_point_spot_lights() first."
RAD = np.float32(0.017453292)


@pytest.fixture
def scene(shared):
    shared.enable_point_spot_lights()
    yield shared
    shared.disable_point_spot_lights()


def add_point(scene, x=0.0, rng=10.0):
    return scene.add_point_light(x, 0.0, 0.0, 1.0, 1.0, 1.0, 1.0, rng)


def test_ids_are_stable_and_never_reused(scene):
    """Ids count up from 0 and survive removals and clears without reuse."""
    assert [add_point(scene, x) for x in (0, 1, 2)] == [0, 1, 2]
    assert scene.remove_light(1) is True
    assert scene.remove_light(1) is False
    assert scene.get_light_count() == 2
    assert add_point(scene) == 3
    # Lights 0 and 2 keep their ids after the middle one went.
    assert scene.check_light_affects_point(2, 2.0, 0.0, 0.0)
    assert not scene.check_light_affects_point(0, 11.0, 0.0, 0.0)
    scene.clear_all_lights()
    assert scene.get_light_count() == 0
    assert add_point(scene) == 4
    scene.enable_point_spot_lights()
    assert add_point(scene) == 0


@pytest.mark.parametrize("capacity, accepted", [(0, 0), (1, 1), (3, 3), (1000, 64), (None, 32)])
def test_capacity_is_clamped_and_a_failed_add_consumes_no_id(shared, capacity, accepted):
    shared.enable_point_spot_lights(capacity)
    try:
        ids = [add_point(shared) for _ in range(accepted)]
        assert ids == list(range(accepted))
        with pytest.raises(RuntimeError, match="^Maximum number of lights exceeded$"):
            add_point(shared)
        with pytest.raises(RuntimeError, match="^Maximum number of lights exceeded$"):
            shared.add_light_preset("candle", 0.0, 0.0, 0.0)
        assert shared.get_light_count() == accepted
        if accepted:
            shared.remove_light(0)
            assert add_point(shared) == accepted
    finally:
        shared.disable_point_spot_lights()


@pytest.mark.parametrize("preset, rng", [
    ("room_light", 15), ("desk_lamp", 8), ("street_light", 30), ("spotlight", 20),
    ("headlight", 50), ("flashlight", 25), ("candle", 3), ("warm_lamp", 12),
])
def test_presets_place_a_light_of_their_range(scene, preset, rng):
    light = scene.add_light_preset(preset, 1.0, 2.0, 3.0)
    assert scene.check_light_affects_point(light, 1.0, 2.0 + rng, 3.0)
    assert not scene.check_light_affects_point(light, 1.0, 2.0 + rng * 1.01, 3.0)


@pytest.mark.parametrize("bad", ["Candle", "lamp", ""])
def test_unknown_preset_changes_nothing(scene, bad):
    with pytest.raises(ValueError, match="^Preset must be one of: 'room_light', 'desk_lamp', 'street_light', "
                                         "'spotlight', 'headlight', 'flashlight', 'candle', 'warm_lamp'$"):
        scene.add_light_preset(bad, 0.0, 0.0, 0.0)
    assert scene.get_light_count() == 0
    assert add_point(scene) == 0


@pytest.mark.parametrize("value, stored", [(0.0, 0.1), (-5.0, 0.1), (math.nan, 0.1), (7.5, 7.5)])
def test_range_setter_clamps_at_a_tenth(scene, value, stored):
    light = add_point(scene)
    scene.set_light_range(light, value)
    assert scene.check_light_affects_point(light, float(np.float32(stored)), 0.0, 0.0)
    assert not scene.check_light_affects_point(light, stored * 1.001 + 1e-6, 0.0, 0.0)


def test_range_query_ignores_the_cone_and_includes_the_boundary(scene):
    spot = scene.add_spot_light(0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 5.0, 10, 20, 1.0)
    assert scene.check_light_affects_point(spot, 0.0, -5.0, 0.0)
    assert not scene.check_light_affects_point(spot, 0.0, -5.001, 0.0)


def test_setters_accept_every_clamped_and_degenerate_value(scene):
    """Degenerate directions, NaN cones and out-of-range values never fail (a NaN direction is
    refused: test_finite_setters)."""
    spot = scene.add_spot_light(0, 0, 0, 0, 0, 0, 1, 1, 1, 2, 10, 400, 500, 0.0)
    for args in [(0.0, 0.0, 0.0), (3.0, 0.0, 4.0)]:
        scene.set_light_direction(spot, *args)
    for inner, outer in [(60, 30), (400, 500), (math.nan, 10), (-10, math.nan)]:
        scene.set_spot_light_cone(spot, inner, outer)
    scene.set_spot_light_penumbra(spot, 9.0)
    scene.set_light_intensity(spot, -2.0)
    scene.set_light_color(spot, 2.0, -1.0, 0.0)
    scene.set_light_position(spot, 1.0, 1.0, 1.0)
    scene.set_light_shadows(spot, np.bool_(False))
    scene.set_ambient_lighting(0.1, 0.2, 0.3, -1.0)
    assert scene.check_light_affects_point(spot, 1.0, 11.0, 1.0)


@pytest.mark.parametrize("method, good, message", [
    ("set_shadow_quality", ["off", "low", "medium", "high"],
     "Quality must be one of: 'off', 'low', 'medium', 'high'"),
    ("set_lighting_debug_mode", ["normal", "show_light_bounds", "show_shadows"],
     "Mode must be one of: 'normal', 'show_light_bounds', 'show_shadows'"),
])
def test_names_are_exact(scene, method, good, message):
    for name in good:
        getattr(scene, method)(name)
    for bad in [good[1].title(), good[0] + " ", "ultra"]:
        with pytest.raises(ValueError, match="^" + message.replace("(", r"\(") + "$"):
            getattr(scene, method)(bad)


@pytest.mark.parametrize("method, args", [
    ("check_light_affects_point", (7, 0.0, 0.0, 0.0)),
    ("set_light_position", (7, 0.0, 0.0, 0.0)),
    ("set_light_direction", (7, 0.0, 1.0, 0.0)),
    ("set_light_color", (7, 1.0, 1.0, 1.0)),
    ("set_light_intensity", (7, 1.0)),
    ("set_light_range", (7, 1.0)),
    ("set_spot_light_cone", (7, 10.0, 20.0)),
    ("set_spot_light_penumbra", (7, 1.0)),
    ("set_light_shadows", (7, True)),
])
def test_missing_id_is_a_value_error(scene, method, args):
    add_point(scene)
    with pytest.raises(ValueError, match="^Light with ID 7 not found$"):
        getattr(scene, method)(*args)


@pytest.mark.parametrize("method, args", [
    ("add_point_light", (0, 0, 0, 1, 1, 1, 1, 1)),
    ("add_spot_light", (0, 0, 0, 0, -1, 0, 1, 1, 1, 1, 1, 10, 20, 1)),
    ("add_light_preset", ("nonsense", 0, 0, 0)),
    ("remove_light", (0,)),
    ("clear_all_lights", ()),
    ("get_light_count", ()),
    ("check_light_affects_point", (0, 0, 0, 0)),
    ("set_light_intensity", (0, 1.0)),
    ("set_ambient_lighting", (1, 1, 1, 1)),
    ("set_shadow_quality", ("bogus",)),
    ("set_lighting_debug_mode", ("bogus",)),
])
def test_methods_need_the_feature(shared, method, args):
    shared.enable_point_spot_lights()
    shared.disable_point_spot_lights()
    assert shared.is_point_spot_lights_enabled() is False
    with pytest.raises(RuntimeError, match="^" + NOT_ENABLED.replace("(", r"\(").replace(")", r"\)") + "$"):
        getattr(shared, method)(*args)


def test_argument_errors_come_before_the_feature_check(shared):
    with pytest.raises(TypeError, match="argument 'enabled'"):
        shared.set_light_shadows(0, 1)
    with pytest.raises(OverflowError):
        shared.remove_light(-1)
    with pytest.raises(TypeError, match="argument 'x'"):
        shared.add_point_light("a", 0, 0, 1, 1, 1, 1, 1)
