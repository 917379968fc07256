"""Scene setters that store a float a frame reads: NaN, the infinities and
doubles beyond the 32-bit range are refused with ValueError naming the
argument, before anything changes, so the scene draws as it did."""

import math

import numpy as np
import pytest

import mervane

BAD = [(math.nan, "NaN"), (math.inf, "inf"), (-math.inf, "-inf"), (1e300, "inf")]

# (method, valid arguments, index of the argument spoiled, its name)
SETTERS = [
    ("set_ground_plane_height", (1.0,), 0, "height"),
    ("set_ground_plane_size", (10.0,), 0, "size"),
    ("set_ground_plane_z_bias", (0.001,), 0, "z_bias"),
    ("set_ground_plane_grid_spacing", (5.0, 0.5), 1, "minor_spacing"),
    ("set_ground_plane_grid_width", (2.0, 1.0), 0, "major_width"),
    ("set_ground_plane_color", (1.0, 0.0, 0.0, 1.0), 3, "alpha"),
    ("set_ground_plane_grid_colors", (0.6, 0.6, 0.6, 0.8, 0.4, 0.4, 0.4, 0.4), 4, "minor_r"),
    ("update_water_animation", (0.5,), 0, "delta_time"),
    ("set_bloom_settings", (1.0, 0.5, 0.3, 1.0), 2, "strength"),
]


def make_scene():
    """Ground plane, animated water and bloom in view of a camera looking down at them."""
    s = mervane.Scene(48, 48, grid=8)
    s.disable_terrain()
    s.set_camera_look_at((0.0, 6.0, 8.0), (0.0, 0.0, 0.0), (0.0, 1.0, 0.0), 45.0, 0.1, 100.0)
    s.enable_ground_plane()
    s.set_ground_plane_mode("grid")
    s.enable_water_surface()
    s.set_water_surface_height(0.2)
    s.set_water_wave_params(0.5, 8.0, 3.0)
    s.enable_bloom()
    s.set_bloom_settings(threshold=0.2)
    return s


@pytest.fixture(scope="module")
def clean_frame():
    return make_scene().render_rgba()


@pytest.mark.parametrize("method, args, index, name", SETTERS)
def test_non_finite_argument_is_refused_and_the_frame_stays(clean_frame, method, args, index, name):
    s = make_scene()
    for bad, shown in BAD:
        spoiled = list(args)
        spoiled[index] = bad
        with pytest.raises(ValueError, match=rf"^{name} must be finite as a 32-bit float \(got {shown}\)$"):
            getattr(s, method)(*spoiled)
    assert np.array_equal(s.render_rgba(), clean_frame)


def test_water_time_that_would_overflow_is_refused():
    s = make_scene()
    s.update_water_animation(3e38)
    before = s.render_rgba()
    with pytest.raises(ValueError, match=r"^water time must be finite as a 32-bit float \(got inf\)$"):
        s.update_water_animation(3e38)
    assert np.array_equal(s.render_rgba(), before)


def test_settings_records_cannot_carry_non_finite_values_into_the_scene():
    s = mervane.Scene(16, 16, grid=4)
    ssgi, ssr = mervane.SSGISettings(), mervane.SSRSettings()
    with pytest.raises(ValueError, match=r"^ibl_fallback must be finite"):
        ssgi.ibl_fallback = math.nan
    with pytest.raises(ValueError, match=r"^stride must be finite"):
        ssr.stride = -math.inf
    s.set_ssgi_settings(ssgi)
    s.set_ssr_settings(ssr)
    assert s.get_ssgi_settings()["ibl_fallback"] == 0.30000001192092896
    assert s.get_ssr_settings()["stride"] == 1.0
