"""Scene water surface, shoreline foam and water mask: methods, presets and
errors, the debug views and the mask split, at 1 and 4 samples."""

import math

import numpy as np
import pytest

CLEAR = np.array([5, 5, 8, 255])
BLUE = [0, 51, 255, 255]
RED = [255, 0, 0, 255]
GREY100 = [20, 20, 20, 255]
GREY101 = [13, 13, 13, 255]
MASK_TEXT = "mask must be a 2D numpy array of dtype uint8 or bool"


@pytest.fixture
def water(scene):
    scene.enable_water_surface()
    return scene


def top_down(s):
    # Screen right is +X, screen up is -Z: the left image half sees x < 0.
    s.set_camera_look_at((0.0, 10.0, 0.0), (0.0, 0.0, 0.0), (0.0, 0.0, -1.0), 45.0, 0.1, 100.0)


SETTERS = [
    ("set_water_surface_mode", ("animated",)),
    ("set_water_surface_height", (1.0,)),
    ("set_water_surface_size", (1.0,)),
    ("set_water_base_color", (1.0, 1.0, 1.0)),
    ("set_water_hue_shift", (1.0,)),
    ("set_water_tint", (1.0, 1.0, 1.0, 1.0)),
    ("set_water_alpha", (1.0,)),
    ("set_water_wave_params", (1.0, 1.0, 1.0)),
    ("set_water_flow_direction", (1.0, 0.0)),
    ("set_water_lighting_params", (1.0, 1.0, 1.0, 1.0)),
    ("set_water_preset", ("lake",)),
    ("update_water_animation", (0.5,)),
    ("get_water_surface_params", ()),
    ("enable_shoreline_foam", ()),
    ("disable_shoreline_foam", ()),
    ("set_shoreline_foam_params", (1.0, 1.0, 1.0)),
    ("set_water_surface_debug_mode", (100,)),
    ("set_water_mask", (np.zeros((2, 2), np.uint8),)),
]


@pytest.mark.parametrize("name, args", SETTERS)
def test_methods_before_enable_raise_not_enabled(scene, name, args):
    assert scene.is_water_surface_enabled() is False
    with pytest.raises(RuntimeError, match=r"^Water surface not enabled\. Call enable_water_surface\(\) first\.$"):
        getattr(scene, name)(*args)


def test_defaults_clamps_and_reenable(water):
    assert water.is_water_surface_enabled() is True
    assert water.get_water_surface_params() == (0.0, 0.699999988079071, 0.0, 0.20000000298023224)
    water.set_water_alpha(1.5)
    assert water.get_water_surface_params()[1] == 1.0
    water.set_water_alpha(-2.0)
    assert water.get_water_surface_params()[1] == 0.0
    water.set_water_surface_height(3.0)
    water.set_water_hue_shift(-7.0)  # unclamped
    water.set_water_tint(0.1, 0.2, 0.3, 4.0)
    assert water.get_water_surface_params() == (3.0, 0.0, -7.0, 4.0)
    water.set_water_flow_direction(0.0, 0.0)  # a zero vector is accepted
    water.set_water_preset("lake")
    assert water.get_water_surface_params() == (0.0, 0.699999988079071, 0.0, 0.20000000298023224)
    water.enable_water_surface()
    water.disable_water_surface()
    assert water.is_water_surface_enabled() is False


@pytest.mark.parametrize(
    "method, name, message",
    [
        ("set_water_surface_mode", "Animated", "Mode must be one of: 'disabled', 'transparent', 'reflective', 'animated'"),
        ("set_water_preset", "Ocean", "Preset must be one of: 'ocean', 'lake', 'river'"),
    ],
)
def test_unknown_names_raise(water, method, name, message):
    with pytest.raises(ValueError) as e:
        getattr(water, method)(name)
    assert str(e.value) == message


@pytest.mark.parametrize("mode, pixel", [(100, BLUE), (101, RED)])
@pytest.mark.parametrize("samples", [1, 4])
def test_debug_views_without_mask(water, mode, pixel, samples):
    water.set_msaa_samples(samples)
    water.set_water_surface_debug_mode(mode)
    assert (water.render_rgba()[32, 32] == pixel).all()


def test_other_debug_values_draw_normally(water):
    normal = water.render_rgba()
    water.set_water_surface_debug_mode(7)
    assert (water.render_rgba() == normal).all()
    with pytest.raises(OverflowError):
        water.set_water_surface_debug_mode(-1)


def test_mode_disabled_hides_and_preset_keeps_it_hidden(water):
    clear = CLEAR
    water.set_water_surface_mode("disabled")
    assert (water.render_rgba() == clear).all()
    water.set_water_preset("ocean")
    assert (water.render_rgba() == clear).all()
    water.set_water_surface_mode("transparent")
    assert not (water.render_rgba() == clear).all()


def half_mask():
    m = np.zeros((4, 8), np.uint8)
    m[:, 4:] = 255
    return m


@pytest.mark.parametrize(
    "mask",
    [
        half_mask(),
        half_mask() > 0,
        np.ascontiguousarray(half_mask().T).T,  # a strided view
        np.repeat(np.repeat(half_mask(), 2, axis=0), 2, axis=1)[::2, ::2],
    ],
    ids=["uint8", "bool", "transposed", "sliced"],
)
@pytest.mark.parametrize("samples", [1, 4])
def test_half_mask_splits_views_100_and_101(water, mask, samples):
    water.set_msaa_samples(samples)
    top_down(water)
    water.set_water_mask(mask)
    for mode, land in [(100, GREY100), (101, GREY101)]:
        water.set_water_surface_debug_mode(mode)
        img = water.render_rgba()
        water_px = BLUE if mode == 100 else RED
        assert (img[:, 36:] == water_px).all(), mode
        assert (img[:, :28] == land).all(), mode


def test_first_mask_row_lies_along_the_minus_z_edge(water):
    top_down(water)
    water.set_water_mask(np.array([[0], [255]], np.uint8))
    water.set_water_surface_debug_mode(100)
    img = water.render_rgba()
    assert (img[:28] == GREY100).all()  # screen up is -Z: mask row 0, land
    assert (img[36:] == BLUE).all()


@pytest.mark.parametrize("value, pixel", [(128, BLUE), (127, GREY100)])
def test_mask_threshold(water, value, pixel):
    water.set_water_mask(np.full((3, 3), value, np.uint8))
    water.set_water_surface_debug_mode(100)
    assert (water.render_rgba()[32, 32] == pixel).all()


@pytest.mark.parametrize(
    "bad",
    [
        np.zeros((4, 4), np.float32),
        np.zeros((4, 4), np.int32),
        np.zeros((4, 4, 1), np.uint8),
        np.zeros(4, np.uint8),
        [[0, 255]],
    ],
    ids=["float", "int32", "3d", "1d", "list"],
)
def test_bad_masks_raise_type_error_even_before_enable(scene, bad):
    for s in (scene,):
        with pytest.raises(TypeError) as e:
            s.set_water_mask(bad)
        assert str(e.value) == MASK_TEXT
    scene.enable_water_surface()
    with pytest.raises(TypeError):
        scene.set_water_mask(bad)


@pytest.mark.parametrize("shape", [(0, 4), (4, 0), (1, 70000)])
def test_unusable_mask_sides_raise_value_error_and_keep_the_mask(water, shape):
    water.set_water_mask(np.full((2, 2), 255, np.uint8))
    water.set_water_surface_debug_mode(100)
    before = water.render_rgba()
    with pytest.raises(ValueError, match=r"^mask sides must be between 1 and \d+, got"):
        water.set_water_mask(np.zeros(shape, np.uint8))
    assert (water.render_rgba() == before).all()


def test_foam_ring_whitens_the_shoreline_only_when_on(water):
    top_down(water)
    water.set_water_alpha(1.0)
    # One mask texel per world unit, so the shoreline is sharp at this scale.
    mask = np.zeros((4, 1000), np.uint8)
    mask[:, 500:] = 255
    water.set_water_mask(mask)
    plain = water.render_rgba().astype(int)
    water.set_shoreline_foam_params(-3.0, 2.0, 0.5)  # width 0, intensity 1, noise scale 1
    assert (water.render_rgba() == plain).all()  # switch still off
    water.enable_shoreline_foam()
    foam = water.render_rgba().astype(int)
    brighter = foam[..., :3].sum(axis=2) > plain[..., :3].sum(axis=2) + 30
    assert brighter[:, 32:40].any()
    assert not brighter[:, 56:].any()
    water.disable_shoreline_foam()
    assert (water.render_rgba() == plain).all()


def test_nan_foam_params_take_their_lower_bounds(water):
    """A NaN width, intensity or noise scale is stored as 0, 0 or 1: the frame
    equals the one drawn with those values."""
    top_down(water)
    water.set_water_alpha(1.0)
    mask = np.zeros((4, 1000), np.uint8)
    mask[:, 500:] = 255
    water.set_water_mask(mask)
    water.enable_shoreline_foam()
    try:
        for nan_params, bounds in [((math.nan, 1.0, math.nan), (0.0, 1.0, 1.0)),
                                   ((4.0, math.nan, 2.0), (4.0, 0.0, 2.0))]:
            water.set_shoreline_foam_params(*bounds)
            want = water.render_rgba()
            water.set_shoreline_foam_params(*nan_params)
            assert (water.render_rgba() == want).all(), nan_params
    finally:
        water.disable_shoreline_foam()


def test_only_reflection_strength_changes_the_image(water):
    base = water.render_rgba()
    water.set_water_lighting_params(0.8, 0.9, 2.0, 0.7)
    assert (water.render_rgba() == base).all()
    water.set_water_lighting_params(0.0, 0.3, 5.0, 0.1)
    assert not (water.render_rgba() == base).all()


def test_animation_time_moves_the_waves(water):
    water.set_water_wave_params(0.5, 8.0, 3.0)
    before = water.render_rgba()
    assert (water.render_rgba() == before).all()  # frames do not advance time
    water.update_water_animation(0.5)
    water.set_water_surface_height(0.0)  # keeps the time
    assert not (water.render_rgba() == before).all()
