"""Scene order-independent transparency: modes, qualities, the short forms,
their docstrings and the errors."""

import pytest

import mervane

NOT_ENABLED = r"^Dual-source OIT not enabled\. Call enable_dual_source_oit\(\) first\.$"
BAD_QUALITY = r"^Invalid quality\. Use 'low', 'medium', 'high', or 'ultra'\.$"


@pytest.fixture(scope="module")
def scene():
    s = mervane.Scene(64, 64, grid=8)
    yield s
    s.disable_oit()


@pytest.mark.parametrize("enable, oit_mode, dual_mode", [
    (lambda s: s.enable_oit(), "dual_source", "dual_source"),
    (lambda s: s.enable_oit(None), "dual_source", "dual_source"),
    (lambda s: s.enable_oit("auto"), "dual_source", "dual_source"),
    (lambda s: s.enable_oit("dual_source"), "dual_source", "dual_source"),
    (lambda s: s.enable_oit("wboit"), "wboit", "wboit_fallback"),
    (lambda s: s.enable_dual_source_oit(), "dual_source", "dual_source"),
    (lambda s: s.enable_dual_source_oit("wboit_fallback", "high"), "wboit", "wboit_fallback"),
    (lambda s: s.enable_dual_source_oit(quality="low"), "dual_source", "dual_source"),
])
def test_enable_sets_the_reported_modes(scene, enable, oit_mode, dual_mode):
    enable(scene)
    assert scene.is_oit_enabled() is scene.is_dual_source_oit_enabled() is True
    assert scene.get_oit_mode() == oit_mode
    assert scene.get_dual_source_oit_mode() == dual_mode
    assert scene.get_dual_source_oit_stats() == (0, 0, 0, 0.0, 0.0, 0.0)
    assert "dual_source_oit" in scene.get_stats()["passes_enabled"]


@pytest.mark.parametrize("quality", ["low", "medium", "high", "ultra"])
def test_quality_round_trips(scene, quality):
    scene.enable_oit()
    assert scene.get_dual_source_oit_quality() == "medium"
    scene.set_dual_source_oit_quality(quality)
    assert scene.get_dual_source_oit_quality() == quality
    scene.enable_dual_source_oit("automatic", quality)
    assert scene.get_dual_source_oit_quality() == quality


def test_mode_disabled_keeps_the_renderer(scene):
    scene.enable_oit()
    scene.set_dual_source_oit_mode("disabled")
    assert scene.is_dual_source_oit_enabled() is True
    assert scene.get_oit_mode() == scene.get_dual_source_oit_mode() == "disabled"
    scene.set_dual_source_oit_mode("wboit_fallback")
    assert (scene.get_oit_mode(), scene.get_dual_source_oit_mode()) == ("wboit", "wboit_fallback")
    scene.set_dual_source_oit_mode("automatic")
    assert scene.get_dual_source_oit_mode() == "dual_source"


@pytest.mark.parametrize("off", [lambda s: s.disable_oit(), lambda s: s.disable_dual_source_oit(),
                                 lambda s: s.enable_oit("standard"), lambda s: s.enable_oit("disabled")])
def test_switching_off_releases_the_renderer(scene, off):
    scene.enable_oit()
    off(scene)
    off(scene)
    assert scene.is_oit_enabled() is False
    assert scene.get_oit_mode() == "disabled"
    assert "dual_source_oit" not in scene.get_stats()["passes_enabled"]
    with pytest.raises(RuntimeError, match=NOT_ENABLED):
        scene.get_dual_source_oit_mode()


def test_dual_source_support_is_asked_of_the_device(scene):
    scene.disable_oit()
    assert scene.is_dual_source_supported() is True
    scene.enable_oit("wboit")
    assert scene.is_dual_source_supported() is True


@pytest.mark.parametrize("call, error, message", [
    (lambda s: s.enable_oit("Auto"), ValueError,
     r"^Invalid OIT mode 'Auto'\. Use 'standard', 'wboit', 'dual_source', or 'auto'\.$"),
    (lambda s: s.enable_dual_source_oit("wboit", "Ultra"), ValueError,
     r"^Invalid mode\. Use 'dual_source', 'wboit_fallback', or 'automatic'\.$"),
    (lambda s: s.enable_dual_source_oit("disabled"), ValueError,
     r"^Invalid mode\. Use 'dual_source', 'wboit_fallback', or 'automatic'\.$"),
    (lambda s: s.enable_dual_source_oit("automatic", "Ultra"), ValueError, BAD_QUALITY),
    (lambda s: s.set_dual_source_oit_quality("Ultra"), ValueError, BAD_QUALITY),
    (lambda s: s.set_dual_source_oit_mode("auto"), ValueError,
     r"^Invalid mode\. Use 'dual_source', 'wboit_fallback', 'automatic', or 'disabled'\.$"),
    (lambda s: s.set_dual_source_oit_params(alpha_correction=1.0, _depth_weight_scale=1.0, _max_fragments=8.0,
                                            _premultiply_factor=1.0), TypeError, "alpha_correction"),
])
def test_bad_values_leave_the_state(scene, call, error, message):
    scene.enable_dual_source_oit("wboit_fallback", "high")
    with pytest.raises(error, match=message):
        call(scene)
    assert scene.get_dual_source_oit_mode() == "wboit_fallback"
    assert scene.get_dual_source_oit_quality() == "high"
    scene.set_dual_source_oit_params(_alpha_correction=2.0, _depth_weight_scale=1.0, _max_fragments=8.0,
                                     _premultiply_factor=1.0)
    scene.set_dual_source_oit_params(1.0, 2.0, 3.0, 4.0)
    assert scene.get_dual_source_oit_quality() == "high"


@pytest.mark.parametrize("call", [
    lambda s: s.set_dual_source_oit_mode("bogus"), lambda s: s.get_dual_source_oit_mode(),
    lambda s: s.set_dual_source_oit_quality("ultra"), lambda s: s.set_dual_source_oit_quality("Ultra"),
    lambda s: s.get_dual_source_oit_quality(), lambda s: s.get_dual_source_oit_stats(),
    lambda s: s.set_dual_source_oit_params(1.0, 1.0, 1.0, 1.0),
])
def test_renderer_check_comes_before_value_checks(scene, call):
    scene.disable_oit()
    with pytest.raises(RuntimeError, match=NOT_ENABLED):
        call(scene)


def test_short_forms_carry_their_docstrings():
    doc = mervane.Scene.enable_oit.__doc__
    assert doc.startswith("Enable Order-Independent Transparency for correct rendering of overlapping\n")
    assert doc.endswith("    scene.enable_oit('wboit')  # force weighted-blended OIT")
    assert mervane.Scene.enable_oit.__text_signature__ == "($self, mode='auto')"
    assert mervane.Scene.disable_oit.__doc__ == (
        "Disable Order-Independent Transparency, reverting to standard alpha blending.")
    assert mervane.Scene.is_oit_enabled.__doc__ == "Check if Order-Independent Transparency is currently enabled."
    assert mervane.Scene.get_oit_mode.__doc__ == (
        "Get current OIT mode as a string ('auto', 'wboit', 'dual_source', or 'disabled').")
    assert mervane.Scene.set_dual_source_oit_params.__text_signature__ == (
        "($self, _alpha_correction, _depth_weight_scale, _max_fragments, _premultiply_factor)")
