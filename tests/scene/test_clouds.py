"""Scene clouds: cloud shadows, realtime clouds and the shared cloud controls
(with either renderer, both, or neither), and their effect on frames."""

import numpy as np
import pytest
from PIL import Image

import mervane

SIZE = 64
CLEAR = np.array([5, 5, 8, 255])
MSG_A = "Cloud shadows not enabled. Call enable_cloud_shadows() first."
MSG_B = "Clouds not enabled. Call enable_clouds() or enable_cloud_shadows() first."
MSG_C = "Clouds not enabled. Call enable_clouds() first."
F32 = lambda v: float(np.float32(v))  # noqa: E731


@pytest.fixture(params=["shadows", "clouds", "both"])
def present(request, scene):
    if request.param in ("shadows", "both"):
        scene.enable_cloud_shadows("low")
    if request.param in ("clouds", "both"):
        scene.enable_clouds("low")
    return request.param


def png(scene, tmp_path):
    path = tmp_path / "frame.png"
    scene.render_png(str(path))
    return np.asarray(Image.open(path).convert("RGBA"))


SHADOW_ONLY = [
    ("set_cloud_speed", (0.1, 0.2)),
    ("set_cloud_shadow_intensity", (0.5,)),
    ("set_cloud_shadow_softness", (0.5,)),
    ("set_cloud_noise_params", (1.0, 1.0)),
    ("set_cloud_debug_mode", (1,)),
    ("set_cloud_show_clouds_only", (True,)),
    ("get_cloud_params", ()),
]
SHARED = [
    ("set_cloud_scale", (1.0,)),
    ("set_cloud_density", (1.0,)),
    ("set_cloud_coverage", (1.0,)),
    ("set_cloud_wind", (1.0, 1.0)),
    ("set_cloud_wind_vector", (1.0, 1.0, 1.0)),
    ("set_cloud_animation_preset", ("gentle",)),
    ("update_cloud_animation", (0.5,)),
    ("get_clouds_params", ()),
]
CLOUDS_ONLY = [
    ("set_realtime_cloud_density", (1.0,)),
    ("set_realtime_cloud_coverage", (1.0,)),
    ("set_realtime_cloud_scale", (1.0,)),
    ("set_realtime_cloud_wind", (1.0, 0.0, 1.0)),
    ("set_realtime_cloud_animation_preset", ("static",)),
    ("set_cloud_render_mode", ("billboard",)),
    ("update_realtime_cloud_animation", (0.5,)),
]


@pytest.mark.parametrize(
    "name, args, message",
    [(n, a, MSG_A) for n, a in SHADOW_ONLY] + [(n, a, MSG_B) for n, a in SHARED] + [(n, a, MSG_C) for n, a in CLOUDS_ONLY],
)
def test_methods_without_renderers(scene, name, args, message):
    with pytest.raises(RuntimeError) as e:
        getattr(scene, name)(*args)
    assert str(e.value) == message
    assert scene.is_cloud_shadows_enabled() is False and scene.is_clouds_enabled() is False


@pytest.mark.parametrize("name, args", SHARED)
def test_shared_controls_accept_either_renderer(scene, present, name, args):
    getattr(scene, name)(*args)
    if present == "clouds":
        for n, a in SHADOW_ONLY:
            with pytest.raises(RuntimeError, match="Cloud shadows not enabled"):
                getattr(scene, n)(*a)
    if present == "shadows":
        for n, a in CLOUDS_ONLY:
            with pytest.raises(RuntimeError, match=r"^Clouds not enabled\. Call enable_clouds\(\) first\.$"):
                getattr(scene, n)(*a)


@pytest.mark.parametrize(
    "method, quality, message",
    [
        ("enable_cloud_shadows", "Medium", "Invalid quality 'Medium'. Use 'low', 'medium', 'high', or 'ultra'"),
        ("enable_cloud_shadows", "", "Invalid quality ''. Use 'low', 'medium', 'high', or 'ultra'"),
        ("enable_clouds", "ULTRA", "Quality must be one of: 'low', 'medium', 'high', 'ultra'"),
    ],
)
def test_bad_quality(scene, method, quality, message):
    with pytest.raises(ValueError) as e:
        getattr(scene, method)(quality)
    assert str(e.value) == message
    assert scene.get_stats()["passes_enabled"] == []


def test_cloud_shadow_defaults_clamps_and_lifecycle(scene):
    scene.enable_cloud_shadows(None)
    assert scene.get_cloud_params() == (F32(0.6), F32(0.4), F32(0.7), F32(0.3))
    assert scene.get_clouds_params() == scene.get_cloud_params()
    scene.set_cloud_density(3.0)
    scene.set_cloud_coverage(-1.0)
    scene.set_cloud_shadow_intensity(2.0)
    scene.set_cloud_shadow_softness(-0.5)
    assert scene.get_cloud_params() == (1.0, 0.0, 1.0, 0.0)
    scene.set_cloud_density(float("nan"))  # NaN gives the lower bound
    assert scene.get_cloud_params()[0] == 0.0
    scene.disable_cloud_shadows()
    assert scene.is_cloud_shadows_enabled() is False
    assert scene.get_cloud_params()[1] == 0.0  # the renderer stays
    scene.enable_cloud_shadows("ultra")
    assert scene.is_cloud_shadows_enabled() is True
    assert scene.get_cloud_params() == (F32(0.6), F32(0.4), F32(0.7), F32(0.3))
    with pytest.raises(TypeError):
        scene.set_cloud_show_clouds_only(1)
    with pytest.raises(OverflowError):
        scene.set_cloud_debug_mode(-1)


def test_realtime_cloud_defaults_clamps_presets_and_modes(scene):
    scene.enable_clouds(None)
    assert scene.is_clouds_enabled() is True
    assert scene.get_clouds_params() == (F32(0.8), F32(0.6), 200.0, 0.5)
    scene.set_realtime_cloud_density(5.0)
    scene.set_realtime_cloud_coverage(-1.0)
    scene.set_realtime_cloud_scale(float("nan"))
    scene.set_realtime_cloud_wind(3.0, 4.0, 5.0)
    assert scene.get_clouds_params() == (2.0, 0.0, 10.0, 2.0)
    scene.set_realtime_cloud_wind(0.0, 0.0, 1.0)
    scene.set_realtime_cloud_animation_preset("stormy")
    assert scene.get_clouds_params()[3] == F32(1.2)
    for bad, method, text in [
        ("Stormy", "set_realtime_cloud_animation_preset", "Preset must be one of: 'static', 'gentle', 'moderate', 'stormy'"),
        ("Hybrid", "set_cloud_render_mode", "Mode must be one of: 'billboard', 'volumetric', 'hybrid'"),
    ]:
        with pytest.raises(ValueError) as e:
            getattr(scene, method)(bad)
        assert str(e.value) == text
    scene.set_cloud_render_mode("volumetric")
    scene.disable_clouds()
    assert scene.is_clouds_enabled() is False
    with pytest.raises(RuntimeError, match=MSG_C.replace("(", r"\(").replace(")", r"\)")):
        scene.set_realtime_cloud_density(1.0)


def test_shared_controls_clamp_each_side_to_its_own_bounds(scene):
    scene.enable_cloud_shadows("low")
    scene.enable_clouds("low")
    scene.set_cloud_scale(0.0)
    scene.set_cloud_density(1.5)
    assert scene.get_clouds_params()[:3] == (1.5, F32(0.6), 10.0)
    assert scene.get_cloud_params()[0] == 1.0
    scene.set_cloud_wind_vector(0.0, 1.0, 2.0)
    assert scene.get_clouds_params()[3] == 2.0
    scene.set_cloud_wind(0.0, 5.0)
    assert scene.get_clouds_params()[3] == 2.0


@pytest.mark.parametrize("name", ["STORMY", "Calm", "windy", "static"])
def test_shared_preset_lower_cases(scene, present, name):
    scene.set_cloud_animation_preset(name)
    if present != "shadows":
        strength = {"stormy": 1.2, "calm": 0.2, "windy": 1.2, "static": 0.0}[name.lower()]
        assert scene.get_clouds_params()[3] == F32(strength)


def test_unknown_shared_preset(scene, present):
    if present == "shadows":
        scene.set_cloud_animation_preset("foo")  # the default row, silently
        return
    before = scene.get_clouds_params()
    with pytest.raises(ValueError) as e:
        scene.set_cloud_animation_preset("FOO")
    assert str(e.value) == "Preset must be one of: static, gentle, moderate, stormy (got 'foo')"
    assert scene.get_clouds_params() == before


def test_failed_shared_preset_leaves_cloud_shadows_unchanged():
    # Shadows drive the terrain; compare frames before and after a refused preset.
    s = mervane.Scene(SIZE, SIZE, grid=8)
    s.enable_cloud_shadows("low")
    s.enable_clouds("low")
    s.set_cloud_density(1.0)
    s.set_cloud_coverage(0.9)
    s.set_cloud_shadow_intensity(1.0)
    s.update_cloud_animation(3.0)
    before = s.render_rgba()
    with pytest.raises(ValueError):
        s.set_cloud_animation_preset("hurricane")
    assert (s.render_rgba() == before).all()
    s.set_cloud_animation_preset("stormy")
    assert not (s.render_rgba() == before).all()


def test_clouds_change_render_png_only(scene, tmp_path):
    scene.enable_clouds()
    scene.set_realtime_cloud_coverage(1.0)
    scene.set_realtime_cloud_density(2.0)
    assert (scene.render_rgba() == CLEAR).all()
    img = png(scene, tmp_path)
    assert (img != CLEAR).any(axis=2).mean() > 0.5
    scene.set_realtime_cloud_density(0.0)  # below the threshold: the pixel is untouched
    assert (png(scene, tmp_path) == CLEAR).all()


def test_static_preset_freezes_the_clouds(scene, tmp_path):
    scene.enable_clouds()
    scene.set_realtime_cloud_coverage(1.0)
    scene.set_realtime_cloud_animation_preset("static")
    first = png(scene, tmp_path)
    scene.update_realtime_cloud_animation(10.0)
    assert (png(scene, tmp_path) == first).all()
    scene.set_realtime_cloud_animation_preset("stormy")
    still = png(scene, tmp_path)
    scene.update_cloud_animation(10.0)
    assert not (png(scene, tmp_path) == still).all()


def test_cloud_shadows_only_darken_the_terrain():
    s = mervane.Scene(SIZE, SIZE, grid=32)
    h = np.linspace(0.0, 0.3, 32 * 32, dtype=np.float32).reshape(32, 32)
    s.set_height_from_r32f(h)
    plain = s.render_rgba().astype(int)  # no cloud shadows: the terrain keeps its full sun term
    s.enable_cloud_shadows("low")
    s.set_cloud_shadow_intensity(0.0)  # multiplier 1 everywhere
    lit = s.render_rgba().astype(int)
    assert (lit == plain).all()
    s.set_cloud_density(1.0)
    s.set_cloud_coverage(1.0)
    s.set_cloud_shadow_intensity(1.0)
    shaded = s.render_rgba().astype(int)
    assert (shaded <= lit).all()
    assert (shaded[..., :3].sum(axis=2) < lit[..., :3].sum(axis=2)).mean() > 0.05
    s.disable_cloud_shadows()  # the last generated pattern stays bound
    assert (s.render_rgba() == shaded).all()

