"""Scene image-based lighting: enabling by quality, texture descriptions,
environment upload, regeneration and the two analytic formulas."""

import math

import numpy as np
import pytest

import mervane

NOT_ENABLED = r"^IBL not enabled\. Call enable_ibl\(\) first\.$"
BAD_QUALITY = "Quality must be one of: 'low', 'medium', 'high', 'ultra'"
f32 = np.float32


@pytest.fixture(scope="module")
def scene():
    s = mervane.Scene(64, 64, grid=8)
    s.enable_ibl("low")
    return s


def test_low_quality_textures_are_described(scene):
    assert scene.is_ibl_enabled() is True
    assert scene.get_ibl_quality() == "low"
    assert scene.is_ibl_initialized() is True
    assert scene.get_ibl_texture_info() == ("64x64 (6 faces)", "128x128 (6 faces, 5 mips)", "512x512")
    assert "ibl" in scene.get_stats()["passes_enabled"]


def test_environment_upload_and_regeneration_keep_the_state(scene):
    w, h = 8, 4
    rgb = np.linspace(0.0, 2.0, w * h * 3, dtype=np.float32)
    scene.load_environment_map(rgb.tolist(), w, h)
    scene.load_environment_map(np.ones(w * h * 4, np.float32), w, h)
    scene.generate_ibl_textures()
    assert scene.is_ibl_initialized() is True
    assert scene.get_ibl_texture_info()[1] == "128x128 (6 faces, 5 mips)"


@pytest.mark.parametrize("data, width, height, error, text", [
    ([1.0] * 10, 2, 2, RuntimeError, None),
    ([1.0] * 12, 0, 2, RuntimeError, "HDR image dimensions must be positive"),
    ("abc", 1, 1, TypeError, "argument 'hdr_data'"),
    ([1.0] * 12, -2, 2, OverflowError, None),
])
def test_bad_environments_raise(scene, data, width, height, error, text):
    with pytest.raises(error) as e:
        scene.load_environment_map(data, width, height)
    if text:
        assert text in str(e.value)
    assert scene.is_ibl_enabled() is True


@pytest.mark.parametrize("metallic, roughness, colour, want", [
    (0.0, 0.3, (1.0, 0.5, 0.25), (0.04, 0.04, 0.04)),
    (0.0, math.nan, (1.0, 0.5, 0.25), (0.04, 0.04, 0.04)),
    (1.0, 0.0, (1.0, 0.5, 0.25), (1.0, 0.5, 0.25)),
    (2.0, 0.0, (1.0, 0.5, 0.25), (1.0, 0.5, 0.25)),
    (0.5, 0.0, (3.0, -1.0, 0.0), (f32(0.04) * f32(0.5) + f32(1.5), f32(0.02) - f32(0.5), f32(0.02))),
])
def test_material_reflectance_at_normal_incidence(scene, metallic, roughness, colour, want):
    got = scene.test_ibl_material(metallic, roughness, *colour)
    assert got == pytest.approx([float(f32(v)) for v in want], rel=1e-6)
    assert all(v == float(f32(v)) for v in got)


@pytest.mark.parametrize("n_dot_v, roughness, want", [
    (1.0, 0.0, (0.0, 0.0)), (0.0, 0.0, (1.0, 0.0)), (0.5, 1.0, (0.0, 0.5)),
    (-3.0, 7.0, (0.0, 0.0)), (0.5, 0.5, (0.015625, 0.25)),
])
def test_brdf_formula(scene, n_dot_v, roughness, want):
    assert scene.sample_brdf_lut(n_dot_v, roughness) == want


def test_quality_change_rebuilds_for_the_new_level():
    s = mervane.Scene(64, 64, grid=8)
    s.enable_ibl(None)
    assert s.get_ibl_quality() == "medium"
    assert s.get_ibl_texture_info() == ("128x128 (6 faces)", "256x256 (6 faces, 6 mips)", "512x512")
    s.set_ibl_quality("low")
    assert (s.get_ibl_quality(), s.is_ibl_initialized()) == ("low", True)
    assert s.get_ibl_texture_info()[0] == "64x64 (6 faces)"
    s.set_ibl_quality("low")
    with pytest.raises(ValueError) as e:
        s.set_ibl_quality("Low")
    assert str(e.value) == BAD_QUALITY
    assert s.get_ibl_quality() == "low"


@pytest.mark.parametrize("quality, error", [("Medium", ValueError), ("best", ValueError), (2, TypeError)])
def test_enable_refuses_bad_qualities_and_changes_nothing(quality, error):
    s = mervane.Scene(64, 64, grid=8)
    with pytest.raises(error) as e:
        s.enable_ibl(quality)
    if error is ValueError:
        assert str(e.value) == BAD_QUALITY
    assert s.is_ibl_enabled() is False


@pytest.mark.parametrize("method, args", [
    ("set_ibl_quality", ("low",)), ("set_ibl_quality", ("bogus",)), ("load_environment_map", ([1.0] * 3, 1, 1)),
    ("generate_ibl_textures", ()), ("get_ibl_quality", ()), ("is_ibl_initialized", ()),
    ("get_ibl_texture_info", ()), ("test_ibl_material", (0, 0, 1, 1, 1)), ("sample_brdf_lut", (0.5, 0.5)),
])
def test_methods_need_the_feature(method, args):
    s = mervane.Scene(64, 64, grid=8)
    s.disable_ibl()
    assert s.is_ibl_enabled() is False
    with pytest.raises(RuntimeError, match=NOT_ENABLED):
        getattr(s, method)(*args)
    with pytest.raises(TypeError, match="argument 'n_dot_v'"):
        s.sample_brdf_lut("x", 0.5)
