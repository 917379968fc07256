"""Depth-of-field functions: single-precision results, defaults, check order and texts."""

import numpy as np
import pytest

import mervane

F32 = np.float32
NAN = float("nan")
INF = float("inf")


def text(name):
    return f"{name} must be finite and > 0"


def test_reference_values():
    """The documented examples: reciprocals, hyperfocal distance, near/far limits, threshold."""
    assert mervane.camera_f_stop_to_aperture(2) == 0.5
    assert mervane.camera_aperture_to_f_stop(0.5) == 2.0
    assert mervane.camera_hyperfocal_distance(50, 2) == pytest.approx(2500 / 0.06 + 50, rel=1e-6)
    near, far = mervane.camera_depth_of_field_range(50, 2, 5000)
    assert near == pytest.approx(4469.64, abs=0.01) and far == pytest.approx(5673.16, abs=0.01)
    assert mervane.camera_depth_of_field_range(50, 2, 45000)[1] == INF
    assert mervane.camera_circle_of_confusion(10, 50, 0.5, 10) == 0.0
    assert mervane.camera_circle_of_confusion(0.001, 0.01, 0.5, 0.01) == 0.0
    assert mervane.camera_dof_params(0.1, 5, 50) == (0.10000000149011612, 5.0, 50.0, False, 2.0)


def test_results_match_float32_closed_forms(rng):
    """Every result equals the formula evaluated in float32 in the documented order."""
    for _ in range(200):
        f, n, c, s, d, a, w = (F32(x) for x in rng.uniform([1, 0.7, 0.005, 10, 1, 0.05, 10],
                                                              [200, 22, 0.1, 1e5, 1e5, 2, 60]))
        h = (f * f) / (c * n) + f
        assert mervane.camera_f_stop_to_aperture(n) == F32(1) / n
        assert mervane.camera_aperture_to_f_stop(a) == F32(1) / a
        assert mervane.camera_hyperfocal_distance(f, n, c) == h
        far = (h * s) / ((h - s) + f) if h - f > s else INF
        assert mervane.camera_depth_of_field_range(f, n, s, c) == ((h * s) / ((h + s) - f), far)
        v = (f + s) * d
        coc = F32(0) if v < F32(0.001) else ((f * a) * abs(d - s)) / v * w
        assert mervane.camera_circle_of_confusion(d, f, a, s, w) == coc


def test_omitted_and_none_defaults_are_the_same():
    """None, an omitted argument and the documented default give one result."""
    assert mervane.camera_hyperfocal_distance(35, 4) == mervane.camera_hyperfocal_distance(35, 4, None)
    assert mervane.camera_hyperfocal_distance(35, 4) == mervane.camera_hyperfocal_distance(35, 4, 0.03)
    assert mervane.camera_depth_of_field_range(35, 4, 900, None) == mervane.camera_depth_of_field_range(35, 4, 900)
    assert mervane.camera_circle_of_confusion(3, 1, 1, 2, None) == mervane.camera_circle_of_confusion(3, 1, 1, 2, 36)
    assert mervane.camera_dof_params(1, 2, 3, None, None) == (1.0, 2.0, 3.0, False, 2.0)
    assert mervane.camera_dof_params(1, 2, 3, np.bool_(True), 0.5) == (1.0, 2.0, 3.0, True, 0.5)


@pytest.mark.parametrize(
    "func, args, name",
    [
        ("camera_dof_params", (0, 0, 0, False, 0), "aperture"),
        ("camera_dof_params", (1, NAN, 0, False, 0), "focus_distance"),
        ("camera_dof_params", (1, 1, -0.0, False, 0), "focal_length"),
        ("camera_dof_params", (1, 1, 1, False, 0), "auto_focus_speed"),
        ("camera_dof_params", (1, 1, 1, True, INF), "auto_focus_speed"),
        ("camera_f_stop_to_aperture", (0,), "f_stop"),
        ("camera_f_stop_to_aperture", (1e-50,), "f_stop"),  # zero in float32
        ("camera_aperture_to_f_stop", (-1,), "aperture"),
        ("camera_hyperfocal_distance", (0, 0, 0), "focal_length"),
        ("camera_hyperfocal_distance", (50, INF, 0), "f_stop"),
        ("camera_hyperfocal_distance", (50, 2, 0), "circle_of_confusion"),
        ("camera_depth_of_field_range", (NAN, 0, 0, 0), "focal_length"),
        ("camera_depth_of_field_range", (50, 0, 0, 0), "focus_distance"),
        ("camera_depth_of_field_range", (50, 0, 100, 0), "f_stop"),
        ("camera_depth_of_field_range", (50, 2, 100, -1), "circle_of_confusion"),
        ("camera_circle_of_confusion", (0, 0, 0, 0, 0), "depth"),
        ("camera_circle_of_confusion", (1, 0, 0, 0, 0), "focal_length"),
        ("camera_circle_of_confusion", (1, 1, 0, 0, 0), "aperture"),
        ("camera_circle_of_confusion", (1, 1, 1, 0, 0), "focus_distance"),
        # the sensor check runs although the threshold would give 0.0
        ("camera_circle_of_confusion", (0.001, 0.01, 0.5, 0.01, 0), "sensor_size"),
    ],
)
def test_first_failed_check_raises_its_text(func, args, name):
    """Zero, negative zero, negatives, infinities and NaN fail in the documented order."""
    with pytest.raises(RuntimeError) as e:
        getattr(mervane, func)(*args)
    assert str(e.value) == text(name)


@pytest.mark.parametrize(
    "call, prefix",
    [
        (lambda: mervane.camera_dof_params(1, 2, 3, 1), "argument 'auto_focus': "),
        (lambda: mervane.camera_dof_params(0, 2, 3, "yes"), "argument 'auto_focus': "),
        (lambda: mervane.camera_dof_params(0, 2, 3, False, "fast"), "argument 'auto_focus_speed': "),
        (lambda: mervane.camera_circle_of_confusion(0, 1, 1, 1, []), "argument 'sensor_size': "),
        (lambda: mervane.camera_hyperfocal_distance(None, 2), "argument 'focal_length': "),
    ],
)
def test_conversion_errors_name_the_argument_before_checks(call, prefix):
    """A value of the wrong type is a TypeError naming its argument, raised before any range check."""
    with pytest.raises(TypeError) as e:
        call()
    assert str(e.value).startswith(prefix)


@pytest.mark.parametrize(
    "name, signature, doc",
    [
        ("camera_dof_params", "(aperture, focus_distance, focal_length, auto_focus=False, auto_focus_speed=2.0)",
         "Create DOF parameters with validation"),
        ("camera_f_stop_to_aperture", "(f_stop)", "Convert f-stop to aperture value (reciprocal)"),
        ("camera_aperture_to_f_stop", "(aperture)", "Convert aperture value to f-stop"),
        ("camera_hyperfocal_distance", "(focal_length, f_stop, circle_of_confusion=0.03)",
         "Calculate hyperfocal distance for DOF"),
        ("camera_depth_of_field_range", "(focal_length, f_stop, focus_distance, circle_of_confusion=0.03)",
         "Calculate depth of field range (near and far distances)"),
        ("camera_circle_of_confusion", "(depth, focal_length, aperture, focus_distance, sensor_size=36.0)",
         "Calculate circle of confusion for a given depth and camera parameters"),
    ],
)
def test_signatures_and_documentation(name, signature, doc):
    """Each function carries its text signature and documentation text."""
    f = getattr(mervane, name)
    assert (f.__text_signature__, f.__doc__) == (signature, doc)
