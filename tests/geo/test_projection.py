"""Optional capabilities this build does not carry: reprojection and GPU instancing."""

import pytest

import mervane


def test_availability_functions_report_false():
    """Both availability functions return False and take no arguments."""
    assert mervane.proj_available() is False
    assert mervane.gpu_instancing_available_py() is False
    with pytest.raises(TypeError):
        mervane.proj_available(1)
    assert mervane.proj_available.__text_signature__ == "()"
    assert mervane.proj_available.__doc__ == "Check if PROJ feature is available (for Python)."
    assert mervane.gpu_instancing_available_py.__text_signature__ == "()"
    assert mervane.gpu_instancing_available_py.__doc__ == "Return whether GPU instancing path is available in this build."


@pytest.mark.parametrize("coords", [[], [(1, 2)], [[1.5, -2]], ((0, 0), [3, 4.5]), [range(2)]])
def test_reproject_with_valid_arguments_reports_the_missing_feature(coords):
    """Valid coordinates and CRS names always end in the fixed RuntimeError."""
    assert mervane.reproject_coords.__text_signature__ == "(coords, from_crs, to_crs)"
    assert mervane.reproject_coords.__doc__ == "Reproject coordinates from one CRS to another (Python binding)."
    with pytest.raises(RuntimeError, match="^PROJ feature not enabled$"):
        mervane.reproject_coords(coords, "EPSG:4326", "EPSG:3857")


@pytest.mark.parametrize(
    "args, exc, text",
    [
        (("ab", 1, 2), TypeError, "argument 'coords': "),
        ((5, "a", "b"), TypeError, "argument 'coords': "),
        (([1], "a", "b"), TypeError, "argument 'coords': "),
        (([(1, "x")], 1, 2), TypeError, "argument 'coords': "),
        (([(1, 2, 3)], 1, 2), ValueError, "expected a sequence of length 2 (got 3)"),
        (([(1, 2)], 4326, "b"), TypeError, "argument 'from_crs': "),
        (([(1, 2)], "a", None), TypeError, "argument 'to_crs': "),
    ],
)
def test_argument_errors_come_in_signature_order(args, exc, text):
    """coords, then from_crs, then to_crs are converted; the first failure is raised."""
    with pytest.raises(exc) as e:
        mervane.reproject_coords(*args)
    assert type(e.value) is exc
    assert str(e.value).startswith(text)
