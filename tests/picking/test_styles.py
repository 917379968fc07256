"""SelectionStyle and HighlightStyle: editable records."""

import math

import pytest

from mervane import _mervane as m


def test_selection_style_defaults():
    """Defaults print in the short float form and read back widened from 32 bits."""
    s = m.SelectionStyle()
    assert repr(s) == "SelectionStyle(color=(1.0, 0.8, 0.0, 0.5), outline=false, glow=false)"
    assert s.color == (1.0, 0.800000011920929, 0.0, 0.5)
    assert (s.outline, s.outline_width, s.glow, s.glow_intensity) == (False, 2.0, False, 0.5)


def test_selection_style_arguments():
    """Integer colour components are accepted; flags and widths are stored."""
    s = m.SelectionStyle(color=(1, 0, 0, 1), outline=True, outline_width=3)
    assert s.color == (1.0, 0.0, 0.0, 1.0)
    assert s.outline is True and s.outline_width == 3.0
    assert repr(s) == "SelectionStyle(color=(1.0, 0.0, 0.0, 1.0), outline=true, glow=false)"


@pytest.mark.parametrize(
    "attr, value, expected",
    [
        ("glow_intensity", 0.3, 0.30000001192092896),
        ("outline", True, True),
        ("glow", False, False),
        ("color", (0.1, 0.2, 0.3, 0.4), (0.10000000149011612, 0.20000000298023224, 0.30000001192092896,
                                         0.4000000059604645)),
        ("outline_width", -4, -4.0),
    ],
)
def test_selection_style_assignment(attr, value, expected):
    """Assignment converts like the constructor and reads back in single precision."""
    s = m.SelectionStyle()
    setattr(s, attr, value)
    assert getattr(s, attr) == expected


@pytest.mark.parametrize(
    "attr, value, exc",
    [
        ("color", [1, 0, 0, 1], TypeError),
        ("color", (1, 0, 0), ValueError),
        ("outline", 1, TypeError),
        ("glow", None, TypeError),
        ("glow_intensity", "x", TypeError),
    ],
)
def test_selection_style_bad_assignment_keeps_value(attr, value, exc):
    """A refused assignment raises and leaves the object unchanged."""
    s = m.SelectionStyle()
    before = getattr(s, attr)
    with pytest.raises(exc):
        setattr(s, attr, value)
    assert getattr(s, attr) == before


@pytest.mark.parametrize("cls", [m.SelectionStyle, m.HighlightStyle])
def test_deleting_properties_is_refused(cls):
    """Deleting a property raises AttributeError "can't delete attribute"."""
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        del cls().color


def test_highlight_style_defaults_and_effect():
    """Any effect text is accepted, stored and printed unescaped."""
    h = m.HighlightStyle()
    assert repr(h) == "HighlightStyle(effect='color_tint', color=(1.0, 0.8, 0.0, 0.5))"
    assert (h.outline_width, h.glow_intensity, h.glow_radius, h.pulse_speed) == (2.0, 0.5, 8.0, 0.0)
    assert m.HighlightStyle(effect="sparkle").effect == "sparkle"
    h.effect = "it's"
    assert repr(h) == "HighlightStyle(effect='it's', color=(1.0, 0.8, 0.0, 0.5))"
    h.pulse_speed = -1
    assert h.pulse_speed == -1.0


def test_highlight_static_constructors():
    """outline() and glow() set their effect and fields, leaving the others at defaults."""
    o = m.HighlightStyle.outline((1, 0, 0, 1), 3)
    assert (o.effect, o.outline_width, o.glow_intensity, o.glow_radius, o.pulse_speed) == (
        "outline", 3.0, 0.5, 8.0, 0.0)
    g = m.HighlightStyle.glow((0, 1, 0, 1), 2, 12)
    assert (g.effect, g.outline_width, g.glow_intensity, g.glow_radius) == ("glow", 2.0, 2.0, 12.0)
    assert g.color == (0.0, 1.0, 0.0, 1.0)
    assert m.HighlightStyle.outline.__text_signature__ == "(color, width)"
    assert m.HighlightStyle.glow.__doc__ == "Create glow style"


@pytest.mark.parametrize(
    "call, exc, text",
    [
        (lambda: m.HighlightStyle.outline((1, 0, 0, 1)), TypeError, "missing 1 required positional argument: 'width'"),
        (lambda: m.HighlightStyle.glow((1, 0, 0), 1, 2), ValueError, "expected tuple of length 4"),
        (lambda: m.HighlightStyle.outline((1, 0, 0, 1), width="w"), TypeError, "argument 'width': "),
    ],
)
def test_highlight_static_constructor_errors(call, exc, text):
    """Bad arguments to the static constructors name the parameter."""
    with pytest.raises(exc, match=text.replace("(", r"\(").replace(")", r"\)")):
        call()


@pytest.mark.parametrize(
    "make, field",
    [
        (lambda bad: m.HighlightStyle(color=(1, bad, 0, 1)), "color"),
        (lambda bad: m.HighlightStyle(glow_radius=bad), "glow_radius"),
        (lambda bad: m.HighlightStyle(pulse_speed=bad), "pulse_speed"),
        (lambda bad: m.HighlightStyle.outline((1, 0, 0, 1), width=bad), "width"),
        (lambda bad: m.HighlightStyle.glow((0, 1, 0, 1), 2, radius=bad), "radius"),
        (lambda bad: setattr(m.HighlightStyle(), "outline_width", bad), "outline_width"),
        (lambda bad: setattr(m.HighlightStyle(), "glow_intensity", bad), "glow_intensity"),
        (lambda bad: m.SelectionStyle(outline_width=bad), "outline_width"),
        (lambda bad: setattr(m.SelectionStyle(), "color", (bad, 0, 0, 1)), "color"),
    ],
)
def test_non_finite_floats_are_refused(make, field):
    """NaN, infinities and doubles beyond the f32 range are refused with ValueError naming the argument."""
    for bad in (math.nan, math.inf, -math.inf, 1e300):
        with pytest.raises(ValueError, match=rf"^{field} must be finite as a 32-bit float \(got -?(NaN|inf)\)$"):
            make(bad)


def test_refused_assignment_keeps_the_style():
    h = m.HighlightStyle()
    with pytest.raises(ValueError):
        h.color = (math.nan, 0, 0, 1)
    with pytest.raises(ValueError):
        h.glow_radius = math.inf
    assert repr(h) == "HighlightStyle(effect='color_tint', color=(1.0, 0.8, 0.0, 0.5))"
    assert h.glow_radius == 8.0
