"""Scene bloom, SSGI and SSR: switches, settings checks, and the effects on
the read-back frame against a NumPy model of their formulas."""

import math

import numpy as np
import pytest

import mervane

F32 = np.float32


def f32(v):
    return float(F32(v))


@pytest.fixture(scope="module")
def scene():
    s = mervane.Scene(96, 64, grid=48)
    s.set_camera_look_at((3.0, 2.0, 3.0), (0.0, 0.0, 0.0), (0.0, 1.0, 0.0), 45.0, 0.1, 100.0)
    return s


@pytest.fixture
def clean(scene):
    """Every effect off and the settings at their defaults after the test."""
    yield scene
    scene.disable_ssgi()
    scene.disable_ssr()
    scene.disable_bloom()
    scene.enable_terrain()
    scene.set_ssgi_settings(mervane.SSGISettings())
    scene.set_ssr_settings(mervane.SSRSettings())
    scene.set_bloom_settings(threshold=1.5, softness=0.5, strength=0.3, radius=1.0)


def to_bytes(v):
    return np.floor(np.clip(np.clip(v, 0, 1) * F32(255), 0, 255)).astype(np.uint8)


def model_ssgi(img, g):
    c = img[..., :3].astype(F32) / F32(255)
    steps = min(max(F32(g["ray_steps"]) / F32(96), F32(0.2)), F32(1))
    amount = F32(0.24) * min(max(F32(g["intensity"]) / F32(8), F32(0)), F32(1))
    reach = min(max(F32(g["ray_radius"]) / F32(16), F32(0.1)), F32(1))
    k = amount * steps * reach
    fb = min(max(F32(g["ibl_fallback"]), F32(0)), F32(1))
    t = (F32(1) - c.sum(axis=-1, dtype=F32) / F32(3)) * k
    out = img.copy()
    w = np.array([F32(1) - F32(0.15) * fb, 1, F32(0.9) + F32(0.1) * fb], dtype=F32)
    out[..., :3] = to_bytes(c + w * t[..., None])
    return out


def model_ssr(img, r):
    h = img.shape[0]
    c = img[..., :3].astype(F32) / F32(255)
    d = F32(max(h - 1, 1))
    p = F32(1) + F32(2) * min(max(F32(r["edge_fade"]), F32(0)), F32(1))
    w = F32(0.45) * min(max(F32(r["intensity"]) / F32(8), F32(0)), F32(1))
    fade = F32(1) - F32(0.5) * min(max(F32(r["roughness_fade"]), F32(0)), F32(1))
    out = img.copy()
    weights = np.array([0.85, 0.9, 1.0], dtype=F32)
    for i in range(h):
        f = (F32(i) / d) ** p * w * fade
        if f <= 0:
            continue
        out[i, :, :3] = to_bytes(c[i] * (F32(1) - f) + weights * f * c[h - 1 - i])
    return out


def model_bloom(img, b):
    c = img[..., :3].astype(F32) / F32(255)
    t = max(F32(b["threshold"]), F32(0))
    s = min(max(F32(b["softness"]), F32(0)), F32(1))
    knee = max(t * s, F32(1e-5))
    lum = c @ np.array([0.2126, 0.7152, 0.0722], dtype=F32)
    q = np.clip((lum - t + knee) / (F32(2) * knee), 0, 1) ** 2
    q = np.where(lum < t - knee, 0, np.where(lum < t + knee, q, 1)).astype(F32)
    bright = c * q[..., None]
    r = int(min(max(math.floor(b["radius"] + 0.5), 1), 6))
    taps = np.array([1 / (abs(m) + 1) for m in range(-r, r + 1)], dtype=F32)
    taps /= taps.sum()
    hh, ww = c.shape[:2]
    hor = sum(taps[m + r] * bright[:, np.clip(np.arange(ww) + m, 0, ww - 1)] for m in range(-r, r + 1))
    ver = sum(taps[m + r] * hor[np.clip(np.arange(hh) + m, 0, hh - 1)] for m in range(-r, r + 1))
    k = (F32(0.2) + F32(0.8) * s) * min(max(F32(b["strength"]), F32(0)), F32(4))
    out = img.copy()
    out[..., :3] = to_bytes(c + k * ver)
    return out


def test_fresh_settings_and_switches(scene):
    assert scene.get_ssgi_settings() == {
        "ray_steps": 24, "ray_radius": 5.0, "ray_thickness": 0.5, "intensity": 1.0, "temporal_alpha": 0.0,
        "use_half_res": True, "ibl_fallback": f32(0.3)}
    assert list(scene.get_ssgi_settings()) == ["ray_steps", "ray_radius", "ray_thickness", "intensity",
                                               "temporal_alpha", "use_half_res", "ibl_fallback"]
    assert scene.get_ssr_settings() == {
        "max_steps": 48, "max_distance": 50.0, "thickness": 0.5, "stride": 1.0, "intensity": 1.0,
        "roughness_fade": f32(0.8), "edge_fade": f32(0.1), "temporal_alpha": 0.0}
    assert list(scene.get_ssr_settings())[0] == "max_steps"
    bloom = scene.get_bloom_settings()
    assert list(bloom) == ["enabled", "threshold", "softness", "strength", "radius"]
    assert bloom == {"enabled": False, "threshold": 1.5, "softness": 0.5, "strength": f32(0.3), "radius": 1.0}
    assert (scene.is_ssgi_enabled(), scene.is_ssr_enabled(), scene.is_bloom_enabled()) == (False, False, False)


@pytest.mark.parametrize("effect", ["ssgi", "ssr", "bloom"])
def test_switches_leave_settings_alone(clean, effect):
    before = getattr(clean, f"get_{effect}_settings")()
    assert getattr(clean, f"enable_{effect}")() is None
    assert getattr(clean, f"is_{effect}_enabled")() is True
    getattr(clean, f"disable_{effect}")()
    assert getattr(clean, f"is_{effect}_enabled")() is False
    after = getattr(clean, f"get_{effect}_settings")()
    assert after == before


def test_bloom_switch_drives_the_settings_switch(clean):
    clean.enable_bloom()
    assert clean.get_bloom_settings()["enabled"] is True
    clean.disable_bloom()
    assert clean.get_bloom_settings()["enabled"] is False


def test_bloom_settings_check_in_order_and_keep_what_was_stored(clean):
    before = clean.get_bloom_settings()
    assert clean.set_bloom_settings() is None
    assert clean.get_bloom_settings() == before
    with pytest.raises(ValueError, match=r"^softness must be in \[0, 1\]$"):
        clean.set_bloom_settings(threshold=2.0, softness=2.0)
    assert clean.get_bloom_settings()["threshold"] == 2.0
    assert clean.get_bloom_settings()["softness"] == 0.5
    stored = clean.get_bloom_settings()
    with pytest.raises(ValueError, match=r"^strength must be finite as a 32-bit float \(got NaN\)$"):
        clean.set_bloom_settings(threshold=3.0, strength=math.nan)
    assert clean.get_bloom_settings() == stored  # converted before anything is stored
    with pytest.raises(TypeError, match="radius"):
        clean.set_bloom_settings(radius="wide")


@pytest.mark.parametrize("kwargs, message", [
    ({"threshold": -0.5}, "threshold must be >= 0"),
    ({"threshold": math.nan}, r"threshold must be finite as a 32-bit float \(got NaN\)"),
    ({"softness": math.nan}, r"softness must be finite as a 32-bit float \(got NaN\)"),
    ({"strength": math.inf}, r"strength must be finite as a 32-bit float \(got inf\)"),
    ({"radius": 1e300}, r"radius must be finite as a 32-bit float \(got inf\)"),
    ({"softness": -0.1}, r"softness must be in \[0, 1\]"),
    ({"strength": -1.0}, "strength must be >= 0"),
    ({"radius": 0.0}, "radius must be > 0"),
])
def test_bad_bloom_values(clean, kwargs, message):
    before = clean.get_bloom_settings()
    with pytest.raises(ValueError, match=f"^{message}$"):
        clean.set_bloom_settings(**kwargs)
    assert clean.get_bloom_settings() == before


@pytest.mark.parametrize("setter, cls, kwargs, message", [
    ("set_ssgi_settings", mervane.SSGISettings, {"ray_steps": 0}, r"ray_steps must be in \[1, 128\]"),
    ("set_ssgi_settings", mervane.SSGISettings, {"ray_steps": 129}, r"ray_steps must be in \[1, 128\]"),
    ("set_ssgi_settings", mervane.SSGISettings, {"ray_radius": 0.0, "intensity": 20.0},
     r"ray_radius must be in \(0, 1000\]"),
    ("set_ssgi_settings", mervane.SSGISettings, {"intensity": 10.5}, r"intensity must be in \[0, 10\]"),
    ("set_ssr_settings", mervane.SSRSettings, {"max_steps": 257}, r"max_steps must be in \[1, 256\]"),
    ("set_ssr_settings", mervane.SSRSettings, {"max_distance": 1000.5}, r"max_distance must be in \(0, 1000\]"),
    ("set_ssr_settings", mervane.SSRSettings, {"intensity": -1.0}, r"intensity must be in \[0, 10\]"),
])
def test_bad_ssgi_and_ssr_settings_change_nothing(clean, setter, cls, kwargs, message):
    getter = setter.replace("set_", "get_")
    before = getattr(clean, getter)()
    with pytest.raises(ValueError, match=f"^{message}$"):
        getattr(clean, setter)(cls(**kwargs))
    assert getattr(clean, getter)() == before


def test_settings_at_the_edges_are_stored_whole(clean):
    clean.set_ssgi_settings(mervane.SSGISettings(ray_steps=128, ray_radius=1000.0, ray_thickness=2.0,
                                                 intensity=10.0, temporal_alpha=0.5, use_half_res=False,
                                                 ibl_fallback=7.0))
    assert clean.get_ssgi_settings() == {
        "ray_steps": 128, "ray_radius": 1000.0, "ray_thickness": 2.0, "intensity": 10.0,
        "temporal_alpha": 0.5, "use_half_res": False, "ibl_fallback": 7.0}
    clean.set_ssr_settings(mervane.SSRSettings(max_steps=256, max_distance=1000.0, intensity=0.0))
    assert clean.get_ssr_settings()["max_steps"] == 256
    assert clean.is_ssgi_enabled() is False


@pytest.mark.parametrize("setter, wrong", [("set_ssgi_settings", mervane.SSRSettings()),
                                           ("set_ssr_settings", mervane.SSGISettings()),
                                           ("set_ssr_settings", {"max_steps": 4})])
def test_wrong_settings_class_names_the_argument(clean, setter, wrong):
    with pytest.raises(TypeError, match="settings"):
        getattr(clean, setter)(wrong)


STRONG_SSGI = dict(ray_steps=96, ray_radius=16.0, intensity=8.0, ibl_fallback=0.3)


def test_strong_ssgi_over_the_clear_colour(clean):
    """Terrain off: the clear colour (5, 5, 8) lifted by k = 0.24."""
    clean.disable_terrain()
    clean.set_ssgi_settings(mervane.SSGISettings(**STRONG_SSGI))
    clean.enable_ssgi()
    img = clean.render_rgba()
    assert (img == np.array([62, 64, 63, 255], np.uint8)).all()


EFFECTS = [
    ("ssgi", lambda s: s.set_ssgi_settings(mervane.SSGISettings(**STRONG_SSGI)), model_ssgi,
     lambda s: s.get_ssgi_settings()),
    ("ssr", lambda s: s.set_ssr_settings(mervane.SSRSettings(intensity=6.0, roughness_fade=0.3, edge_fade=0.5)),
     model_ssr, lambda s: s.get_ssr_settings()),
    ("bloom", lambda s: s.set_bloom_settings(threshold=0.3, softness=0.6, strength=2.0, radius=2.6), model_bloom,
     lambda s: s.get_bloom_settings()),
]


@pytest.mark.parametrize("name, configure, model, settings", EFFECTS, ids=[e[0] for e in EFFECTS])
def test_each_effect_matches_its_model_over_the_terrain(clean, name, configure, model, settings):
    base = clean.render_rgba()
    configure(clean)
    getattr(clean, f"enable_{name}")()
    got = clean.render_rgba()
    want = model(base, settings(clean))
    assert not np.array_equal(got, base)
    assert np.abs(got.astype(int) - want.astype(int)).max() <= 1
    assert (got[..., 3] == base[..., 3]).all()


def test_effects_chain_in_order(clean):
    base = clean.render_rgba()
    for name, configure, _, _ in EFFECTS:
        configure(clean)
        getattr(clean, f"enable_{name}")()
    got = clean.render_rgba()
    want = base
    for _, _, model, settings in EFFECTS:
        want = model(want, settings(clean))
    # A one-step truncation difference can carry through the later effects.
    assert np.abs(got.astype(int) - want.astype(int)).max() <= 2


def test_png_carries_the_effects(clean, tmp_path):
    from PIL import Image
    clean.set_ssgi_settings(mervane.SSGISettings(**STRONG_SSGI))
    clean.enable_ssgi()
    path = tmp_path / "fx.png"
    clean.render_png(path)
    assert np.array_equal(np.asarray(Image.open(path).convert("RGBA")), clean.render_rgba())


@pytest.mark.parametrize("name, configure", [
    ("ssgi", lambda s: s.set_ssgi_settings(mervane.SSGISettings(intensity=math.nan))),
    ("ssr", lambda s: s.set_ssr_settings(mervane.SSRSettings(edge_fade=math.inf))),
    ("bloom", lambda s: s.set_bloom_settings(threshold=0.0, strength=math.nan)),
])
def test_non_finite_gain_is_refused_and_the_frame_stays(clean, name, configure):
    """A NaN or infinite gain never reaches the scene: the effect draws with the settings it had."""
    clean.set_bloom_settings(threshold=0.0, strength=0.0)
    clean.set_ssgi_settings(mervane.SSGISettings(intensity=0.0))
    clean.set_ssr_settings(mervane.SSRSettings(intensity=0.0))
    base = clean.render_rgba()
    with pytest.raises(ValueError, match="must be finite as a 32-bit float"):
        configure(clean)
    getattr(clean, f"enable_{name}")()
    assert np.array_equal(clean.render_rgba(), base)
