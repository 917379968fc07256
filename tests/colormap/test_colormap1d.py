"""Colormap1D: creation from stops, validation order and texts, domain and representation."""

import math

import pytest

import mervane

Colormap1D = mervane.Colormap1D
NAN = float("nan")
INF = float("inf")
GOOD = [(0.0, "#000000"), (1.0, "#ffffff")]


def test_from_stops_builds_a_ramp_with_one_lookup_texture_holder():
    """A new ramp reports its stop count, its domain to three decimals and one texture holder."""
    c = Colormap1D.from_stops([(0.0, "#000000"), (0.5, "#ff8800"), (1.0, "#ffffff")], (0.0, 1.0))
    assert type(c) is Colormap1D
    assert repr(c) == "Colormap1D(stops=3, domain=(0.000, 1.000), lut_refs=1)"
    other = Colormap1D.from_stops(GOOD, (-2.5, 1234.56789))
    assert repr(other) == "Colormap1D(stops=2, domain=(-2.500, 1234.568), lut_refs=1)"


def test_domain_reads_back_the_single_precision_values():
    """domain is a tuple of Python floats holding the float32 values."""
    c = Colormap1D.from_stops(GOOD, (0.1, 0.2))
    assert c.domain == (0.10000000149011612, 0.20000000298023224)
    assert type(c.domain) is tuple


@pytest.mark.parametrize(
    "stops",
    [
        [(1, "#ff0000"), (0, "#0000ff")],  # unsorted
        [(5, "ff8800"), (-5, " ##FF8800 "), (0, "#+f+f+f")],  # outside the domain, loose colour texts
        [(0, "#000000"), (0.2, "#ff0000"), (0.2, "#00ff00"), (1, "#0000ff")],  # duplicate values
        ((0, "#000000"), (1, "#ffffff")),  # a tuple of stops
    ],
)
def test_valid_stop_lists_are_accepted(stops):
    """Unsorted, duplicate, out-of-domain stops and any non-text sequence are accepted."""
    c = Colormap1D.from_stops(stops, (0, 1))
    assert repr(c).startswith(f"Colormap1D(stops={len(stops)}, ")


@pytest.mark.parametrize(
    "stops, domain, text",
    [
        ([], (NAN, NAN), "stops must not be empty"),
        ([(NAN, "bad")], (1, 0), "stops must contain at least two entries"),
        ([(0, "bad"), (INF, "bad")], (NAN, 0), "stop values must be finite numbers"),
        ([(0, "#000000"), (NAN, "#ffffff")], (0, 1), "stop values must be finite numbers"),
        # values are narrowed to float32 before the checks
        ([(0, "#000000"), (1e39, "#ffffff")], (0, 1), "stop values must be finite numbers"),
        ([(0, "bad"), (1, "bad")], (-1e39, 1), "domain values must be finite"),
        ([(0, "bad"), (1, "bad")], (0, INF), "domain values must be finite"),
        ([(0, "bad"), (1, "bad")], (NAN, 1), "domain values must be finite"),
        ([(0, "bad"), (1, "bad")], (1, 1), "domain min must be < max"),
        ([(0, "bad"), (1, "bad")], (2, -2), "domain min must be < max"),
        # float32 rounding makes the two domain values equal
        ([(0, "bad"), (1, "bad")], (1.0, 1.00000001), "domain min must be < max"),
        ([(0, "#000000"), (1, "#fff")], (0, 1), "HTML color must be #RRGGBB, got: #fff"),
        ([(0, "#000000"), (1, "  ## ")], (0, 1), "HTML color must be #RRGGBB, got: #"),
        ([(0, "#000000"), (1, "#gg0000")], (0, 1), "Invalid hex color: invalid digit found in string"),
        # colours are parsed in sorted order: the stop at 0 fails first
        ([(1, "#gg0000"), (0, "#12345")], (0, 1), "HTML color must be #RRGGBB, got: #12345"),
        ([(0, "#000000"), (0.5, "#ffffff"), (1, "#ff-000")], (0, 1),
         "Invalid hex color: invalid digit found in string"),
    ],
)
def test_checks_raise_value_error_in_order(stops, domain, text):
    """Count, stop values, domain, then colours: the first failure raises its ValueError text."""
    with pytest.raises(ValueError) as e:
        Colormap1D.from_stops(stops, domain)
    assert type(e.value) is ValueError
    assert str(e.value) == text


@pytest.mark.parametrize(
    "stops, domain, exc, text",
    [
        ("#000000", (0, 1), TypeError, "argument 'stops': Can't extract `str` to `Vec`"),
        (5, (0, 1), TypeError, "argument 'stops': "),
        ([[0, "#000000"], [1, "#ffffff"]], (0, 1), TypeError, "argument 'stops': "),
        ([(0, "#000000", 1), (1, "#ffffff")], (0, 1), ValueError,
         "expected tuple of length 2, but got tuple of length 3"),
        ([(0, 0x000000), (1, "#ffffff")], (0, 1), TypeError, "argument 'stops': "),
        ([("zero", "#000000"), (1, "#ffffff")], (0, 1), TypeError, "argument 'stops': "),
        ([], [0, 1], TypeError, "argument 'domain': "),
        ([], (0, 1, 2), ValueError, "expected tuple of length 2, but got tuple of length 3"),
        ("x", "y", TypeError, "argument 'stops': "),
    ],
)
def test_argument_conversion_errors_come_before_the_checks(stops, domain, exc, text):
    """Shape and type mismatches are the binding layer's errors naming stops or domain."""
    with pytest.raises(exc) as e:
        Colormap1D.from_stops(stops, domain)
    assert type(e.value) is exc
    assert str(e.value).startswith(text)


def test_class_surface():
    """No constructor, no class documentation, the documented static method and property."""
    with pytest.raises(TypeError, match="No constructor defined"):
        Colormap1D()
    assert Colormap1D.__module__ == "mervane._mervane"
    assert Colormap1D.__doc__ is None
    assert Colormap1D.from_stops.__text_signature__ == "(stops, domain)"
    assert Colormap1D.from_stops.__doc__ == (
        "Create a colormap from color stops.\n\nArgs:\n"
        '    stops: List of (value, color) tuples, color as "#RRGGBB"\n'
        "    domain: (min, max) value range"
    )
    assert Colormap1D.domain.__doc__ == "Get the domain (min, max)."
    c = Colormap1D.from_stops(GOOD, (0, 1))
    with pytest.raises(AttributeError):
        c.domain = (0, 2)
    with pytest.raises(AttributeError):
        c.extra = 1
    with pytest.raises(TypeError):

        class Sub(Colormap1D):
            pass


def test_many_ramps_can_be_created_and_released():
    """Creating and dropping ramps releases their textures; each new one has a single holder."""
    for i in range(32):
        c = Colormap1D.from_stops([(0, "#000000"), (i + 1, "#ffffff")], (0, i + 1))
        assert repr(c).endswith("lut_refs=1)")
        assert math.isclose(c.domain[1], i + 1)
