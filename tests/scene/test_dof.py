"""Scene depth of field: renderer checks, camera record, the one-sample
error, the near/in-focus/far debug view and the blur of far terrain."""

import math

import numpy as np
import pytest

import mervane

NO_RENDERER = r"^DOF not enabled\. Call enable_dof\(\) first\.$"
NEEDS_DEPTH = (r"^Depth-of-field rendering failed: DOF requires depth buffer\. "
               r"Enable MSAA \(samples > 1\) for depth buffer\.$")


@pytest.fixture(scope="module")
def scene():
    s = mervane.Scene(128, 96, grid=128)
    s.set_camera_look_at((2.0, 1.6, 2.0), (0.0, 0.0, 0.0), (0.0, 1.0, 0.0), 45.0, 0.1, 100.0)
    rng = np.random.default_rng(3)
    s.set_height_from_r32f(rng.uniform(-0.5, 0.5, (128, 128)).astype(np.float32))
    return s


@pytest.fixture
def msaa(scene):
    scene.set_msaa_samples(4)
    yield scene
    scene.disable_dof()
    scene.set_msaa_samples(1)


RENDERER_SETTERS = [
    lambda s: s.set_dof_bokeh_rotation(0.5),
    lambda s: s.set_dof_transition_ranges(0.0, -1.0),
    lambda s: s.set_dof_coc_bias(0.2),
    lambda s: s.set_dof_method("separable"),
    lambda s: s.set_dof_debug_mode(7),
    lambda s: s.set_dof_show_coc(np.bool_(True)),
]


@pytest.mark.parametrize("call", RENDERER_SETTERS)
def test_renderer_setters_need_a_renderer_not_the_switch(call):
    s = mervane.Scene(32, 32, grid=8)
    with pytest.raises(RuntimeError, match=NO_RENDERER):
        call(s)
    s.enable_dof()
    s.disable_dof()
    assert s.dof_enabled() is False
    assert call(s) is None


@pytest.mark.parametrize("call, error, message", [
    (lambda s: s.enable_dof("ULTRA"), ValueError,
     r"^Invalid quality 'ULTRA'\. Use 'low', 'medium', 'high', or 'ultra'$"),
    (lambda s: s.set_dof_method("box"), ValueError, r"^Invalid method 'box'\. Use 'gather' or 'separable'$"),
    (lambda s: s.set_dof_debug_mode(-1), OverflowError, "out of range"),
    (lambda s: s.set_dof_show_coc(1), TypeError, "show"),
    (lambda s: s.set_dof_camera_params(0.0, 5.0, 50.0), RuntimeError, r"^aperture must be finite and > 0$"),
    (lambda s: s.set_dof_camera_params(0.1, math.inf, 50.0), RuntimeError,
     r"^focus_distance must be finite and > 0$"),
    (lambda s: s.set_dof_camera_params(0.1, 5.0, math.nan), RuntimeError, r"^focal_length must be finite and > 0$"),
    (lambda s: s.set_dof_f_stop(-2.0), RuntimeError, r"^f_stop must be finite and > 0$"),
    (lambda s: s.set_dof_focus_distance(0.0), RuntimeError, r"^focus_distance must be finite and > 0$"),
    (lambda s: s.set_dof_focal_length(math.inf), RuntimeError, r"^focal_length must be finite and > 0$"),
])
def test_bad_values_raise_without_a_renderer_and_change_nothing(call, error, message):
    s = mervane.Scene(32, 32, grid=8)
    with pytest.raises(error, match=message):
        call(s)
    assert s.get_dof_params() == pytest.approx((0.1, 10.0, 50.0))
    assert s.dof_enabled() is False


def test_camera_record_without_a_renderer():
    s = mervane.Scene(32, 32, grid=8)
    s.set_dof_camera_params(0.2, 4.0, 35.0)
    assert s.get_dof_params() == pytest.approx((0.2, 4.0, 35.0))
    s.set_dof_f_stop(2.0)
    s.set_dof_focus_distance(0.05)
    s.set_dof_focal_length(5.0)
    assert s.get_dof_params() == pytest.approx((0.5, 0.05, 5.0))
    s.set_dof_f_stop(2000.0)
    assert s.get_dof_params()[0] == pytest.approx(0.0005)
    s.enable_dof(None)
    assert s.dof_enabled() is True
    assert s.get_dof_params() == pytest.approx((0.0005, 0.05, 5.0))


def test_one_sample_frame_fails_and_the_next_succeeds(scene, tmp_path):
    scene.enable_dof("low")
    try:
        with pytest.raises(RuntimeError, match=NEEDS_DEPTH):
            scene.render_rgba()
        with pytest.raises(RuntimeError, match=NEEDS_DEPTH):
            scene.render_png(tmp_path / "dof.png")
        assert not (tmp_path / "dof.png").exists()
        # The renderer follows the sample count both ways.
        scene.set_msaa_samples(4)
        assert scene.render_rgba().shape == (96, 128, 4)
        scene.set_msaa_samples(1)
        with pytest.raises(RuntimeError, match=NEEDS_DEPTH):
            scene.render_rgba()
    finally:
        scene.disable_dof()
        scene.set_msaa_samples(1)
    assert scene.render_rgba().shape == (96, 128, 4)


@pytest.mark.parametrize("quality", ["low", "high"])
def test_debug_fields_are_pure_red_green_or_blue(msaa, quality):
    msaa.enable_dof(quality)
    msaa.set_dof_camera_params(0.1, 3.0, 50.0)
    msaa.set_dof_transition_ranges(0.3, 0.3)
    msaa.set_dof_debug_mode(2)
    img = msaa.render_rgba().reshape(-1, 4)
    pure = {(255, 0, 0, 255), (0, 255, 0, 255), (0, 0, 255, 255)}
    seen = {tuple(int(c) for c in p) for p in np.unique(img, axis=0)}
    assert seen <= pure
    # Background (depth 0) is near; the terrain spans in-focus and far.
    assert len(seen) >= 2


def roughness(img, mask):
    """Mean absolute horizontal difference of luminance inside `mask`."""
    lum = img[..., :3].astype(float).sum(-1)
    d = np.abs(np.diff(lum, axis=1))
    return d[mask[:, 1:] & mask[:, :-1]].mean()


@pytest.mark.parametrize("method", ["gather", "separable"])
def test_near_focus_smooths_far_terrain(msaa, method):
    sharp = msaa.render_rgba()
    terrain = (sharp != np.array([5, 5, 8, 255], np.uint8)).any(-1)
    # Inside the terrain, away from its silhouette.
    inner = terrain.copy()
    for axis in (0, 1):
        for shift in (-3, 3):
            inner &= np.roll(terrain, shift, axis=axis)
    msaa.enable_dof("medium")
    msaa.set_dof_method(method)
    msaa.set_dof_camera_params(0.3, 0.5, 50.0)
    blurred = msaa.render_rgba()
    assert roughness(blurred, inner) < 0.6 * roughness(sharp, inner)
    # A small aperture focused at the terrain's distance keeps it nearly sharp.
    msaa.set_dof_camera_params(0.05, 3.2, 50.0)
    focused = msaa.render_rgba()
    assert roughness(focused, inner) > 0.75 * roughness(sharp, inner)
