"""Scene rectangular area lights: ids as list positions, capacity,
validation order, the parameter block and the not-enabled errors."""

import math

import pytest

NOT_ENABLED = r"^LTC rect area lights not enabled\. Call enable_ltc_rect_area_lights\(\) first\.$"


@pytest.fixture
def scene(shared):
    shared.enable_ltc_rect_area_lights()
    yield shared
    shared.disable_ltc_rect_area_lights()


def add(scene, width=1.0, height=1.0, intensity=2.0):
    return scene.add_rect_area_light(0.0, 5.0, 0.0, width, height, 1.0, 1.0, 1.0, intensity)


def test_ids_are_list_positions(scene):
    assert [add(scene), add(scene)] == [0, 1]
    scene.remove_rect_area_light(0)
    assert scene.get_rect_area_light_count() == 1
    scene.update_rect_area_light(0, 1, 2, 3, 1, 1, 1, 1, 1, 1)  # the former light 1
    with pytest.raises(RuntimeError, match="^Light index out of bounds$"):
        scene.update_rect_area_light(1, 1, 2, 3, 1, 1, 1, 1, 1, 1)
    assert add(scene) == 1
    assert scene.get_ltc_uniforms() == (2, 1.0, True)


@pytest.mark.parametrize("capacity, accepted", [(0, 0), (2, 2), (None, 16)])
def test_full_list_fails_before_validation(shared, capacity, accepted):
    shared.enable_ltc_rect_area_lights(capacity)
    try:
        for _ in range(accepted):
            add(shared)
        message = rf"^Maximum number of lights \({accepted}\) exceeded$"
        with pytest.raises(RuntimeError, match=message):
            add(shared)
        with pytest.raises(RuntimeError, match=message):
            add(shared, intensity=-1.0)
        assert shared.get_rect_area_light_count() == accepted
    finally:
        shared.disable_ltc_rect_area_lights()


@pytest.mark.parametrize("call, message", [
    (lambda s: add(s, intensity=0.0), "Light intensity must be positive"),
    (lambda s: add(s, intensity=-2.0), "Light intensity must be positive"),
    (lambda s: s.update_rect_area_light(0, 0, 0, 0, 1, 1, 1, 1, 1, 0.0), "Light intensity must be positive"),
    (lambda s: s.add_custom_rect_area_light((0, 0, 0), (1, 0, 0), (1, 0.0005, 0), 1, 1, 1, 1, 1, 1),
     "Right and up vectors cannot be parallel"),
    (lambda s: s.add_custom_rect_area_light((0, 0, 0), (0, 0, 0), (0, 1, 0), 1, 1, 1, 1, 1, 1),
     "Right and up vectors cannot be parallel"),
    (lambda s: s.remove_rect_area_light(1), "Light index out of bounds"),
])
def test_invalid_lights_change_nothing(scene, call, message):
    add(scene)
    with pytest.raises(RuntimeError) as e:
        call(scene)
    assert str(e.value) == message
    assert scene.get_ltc_uniforms()[0] == scene.get_rect_area_light_count() == 1


@pytest.mark.parametrize("call", [
    lambda s: add(s, width=0.0, height=-3.0),
    lambda s: add(s, width=math.nan, height=math.nan),
    lambda s: s.add_custom_rect_area_light((0, 0, 0), (2, 0, 0), (0, 3, 0), 1, 1, 1, 1, 1, 1, two_sided=True),
    lambda s: s.add_custom_rect_area_light((0, 0, 0), (1, 0, 0), (0, 0, 1), 0, 0, -1, 2, 0, 0.5),
])
def test_clamped_or_unusual_lights_are_accepted(scene, call):
    assert call(scene) == 0
    assert scene.get_rect_area_light_count() == 1


@pytest.mark.parametrize("value, stored", [(-2.0, 0.0), (math.nan, 0.0), (0.0, 0.0), (2.5, 2.5)])
def test_global_intensity_and_approximation(scene, value, stored):
    assert scene.get_ltc_uniforms() == (0, 1.0, True)
    scene.set_ltc_global_intensity(value)
    scene.set_ltc_approximation_enabled(False)
    assert scene.get_ltc_uniforms() == (0, stored, False)


def test_enabling_again_discards_the_lights(scene):
    add(scene)
    scene.enable_ltc_rect_area_lights()
    assert scene.get_rect_area_light_count() == 0
    assert scene.is_ltc_rect_area_lights_enabled() is True


@pytest.mark.parametrize("method, args", [
    ("add_rect_area_light", (0, 0, 0, 1, 1, 1, 1, 1, 1)),
    ("add_custom_rect_area_light", ((0, 0, 0), (1, 0, 0), (0, 0, 1), 1, 1, 1, 1, 1, 1)),
    ("remove_rect_area_light", (0,)),
    ("update_rect_area_light", (0, 0, 0, 0, 1, 1, 1, 1, 1, 1)),
    ("get_rect_area_light_count", ()),
    ("set_ltc_global_intensity", (1.0,)),
    ("set_ltc_approximation_enabled", (True,)),
    ("get_ltc_uniforms", ()),
])
def test_methods_need_the_feature(shared, method, args):
    shared.enable_ltc_rect_area_lights()
    shared.disable_ltc_rect_area_lights()
    shared.disable_ltc_rect_area_lights()
    assert shared.is_ltc_rect_area_lights_enabled() is False
    with pytest.raises(RuntimeError, match=NOT_ENABLED):
        getattr(shared, method)(*args)


@pytest.mark.parametrize("call, name", [
    (lambda s: s.add_custom_rect_area_light([0, 0, 0], (1, 0, 0), (0, 0, 1), 1, 1, 1, 1, 1, 1), "position"),
    (lambda s: s.set_ltc_approximation_enabled(1), "enabled"),
    (lambda s: s.remove_rect_area_light("0"), "light_id"),
])
def test_argument_errors_name_the_argument(shared, call, name):
    with pytest.raises(TypeError, match=f"argument '{name}'"):
        call(shared)
