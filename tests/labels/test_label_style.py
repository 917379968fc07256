"""LabelFlags and LabelStyle: label appearance records edited from Python."""

import math

import pytest

from mervane import _mervane as m

FLOAT_FIELDS = ["size", "halo_width", "min_depth", "max_depth", "depth_fade", "min_zoom", "max_zoom", "rotation",
                "horizon_fade_angle"]
STYLE_FIELDS = FLOAT_FIELDS + ["priority", "color", "halo_color", "offset", "flags"]
FLAG_FIELDS = ["underline", "small_caps", "leader"]


def snapshot(style):
    """Every property of a style, flags as their three switches."""
    values = {name: getattr(style, name) for name in STYLE_FIELDS if name != "flags"}
    values["flags"] = tuple(getattr(style.flags, f) for f in FLAG_FIELDS)
    return values


def test_defaults_read_back_widened_and_print_short():
    """Defaults are f32 values widened to double; the reprs use the short forms."""
    s = m.LabelStyle()
    assert repr(s) == "LabelStyle(size=14, color=(0.1, 0.1, 0.1, 1.0), priority=0, halo_width=1.5)"
    assert s.color == (0.10000000149011612, 0.10000000149011612, 0.10000000149011612, 1.0)
    assert s.halo_color == (1.0, 1.0, 1.0, 0.800000011920929)
    assert s.max_zoom == 3.4028234663852886e+38
    assert (s.size, s.halo_width, s.priority, s.min_depth, s.max_depth, s.depth_fade, s.min_zoom, s.rotation,
            s.offset, s.horizon_fade_angle) == (14.0, 1.5, 0, 0.0, 1.0, 0.0, 0.0, 0.0, (0.0, 0.0), 5.0)
    assert repr(m.LabelFlags()) == "LabelFlags(underline=false, small_caps=false, leader=false)"
    assert repr(s.flags) == "LabelFlags(underline=false, small_caps=false, leader=false)"


def test_constructor_arguments_positional_and_keyword():
    """All fourteen arguments are taken in field order or by name, stored unvalidated."""
    flags = m.LabelFlags(True, leader=True)
    s = m.LabelStyle(2.5, (0, 0.5, 1e-5, 2e16), (1, 1, 1, 1), 0, -3, 0.1, 2.0, 0.25, 5.0, 1.0, 90,
                     (3, -4), flags, horizon_fade_angle=-1)
    assert repr(s) == "LabelStyle(size=2.5, color=(0.0, 0.5, 1e-5, 2e16), priority=-3, halo_width=0)"
    assert (s.min_zoom, s.max_zoom) == (5.0, 1.0)
    assert s.min_depth == 0.10000000149011612
    assert (s.rotation, s.offset, s.horizon_fade_angle) == (90.0, (3.0, -4.0), -1.0)
    assert (s.flags.underline, s.flags.small_caps, s.flags.leader) == (True, False, True)
    assert repr(m.LabelFlags(small_caps=True)) == "LabelFlags(underline=false, small_caps=true, leader=false)"


@pytest.mark.parametrize(
    "field, value, expected",
    [
        ("size", 3.4028235e38, 3.4028234663852886e38),
        ("size", -3.4028235e38, -3.4028234663852886e38),
        ("rotation", 0.1, 0.10000000149011612),
        ("max_zoom", 7, 7.0),
        ("priority", 2**31 - 1, 2**31 - 1),
        ("priority", -2**31, -2**31),
        ("offset", (1, 2.5), (1.0, 2.5)),
        ("halo_color", (0.2, 0, 0, 1), (0.20000000298023224, 0.0, 0.0, 1.0)),
    ],
)
def test_assignment_narrows_like_the_constructor(field, value, expected):
    """Floats narrow to f32; integers and tuples convert."""
    s = m.LabelStyle(**{field: value})
    assert getattr(s, field) == expected
    t = m.LabelStyle()
    setattr(t, field, value)
    assert getattr(t, field) == expected


@pytest.mark.parametrize("field, bad", [
    ("size", math.nan), ("halo_width", math.inf), ("min_depth", -math.inf), ("max_depth", 1e300),
    ("depth_fade", math.nan), ("min_zoom", math.nan), ("max_zoom", math.inf), ("rotation", -1e39),
    ("horizon_fade_angle", math.nan), ("color", (0, math.nan, 0, 1)), ("halo_color", (1, 1, 1, math.inf)),
    ("offset", (1e300, 0)),
])
def test_non_finite_floats_are_refused(field, bad):
    """A float that is not finite as f32 is refused by the constructor and by assignment, naming the field;
    the style keeps its value."""
    message = rf"^{field} must be finite as a 32-bit float \(got -?(NaN|inf)\)$"
    with pytest.raises(ValueError, match=message):
        m.LabelStyle(**{field: bad})
    s = m.LabelStyle()
    before = getattr(s, field)
    with pytest.raises(ValueError, match=message):
        setattr(s, field, bad)
    assert getattr(s, field) == before


def test_flags_are_copied_in_and_out():
    """Reading flags gives a copy; only assigning it back changes the style."""
    s = m.LabelStyle()
    copy = s.flags
    copy.underline = True
    assert s.flags.underline is False
    s.flags = copy
    assert s.flags.underline is True
    copy.leader = True
    assert s.flags.leader is False

    source = m.LabelFlags(leader=True)
    built = m.LabelStyle(flags=source)
    source.leader = False
    assert built.flags.leader is True
    assert m.LabelStyle(flags=None).flags.leader is False


# Values each property and constructor argument refuses: (field, value, exception, start of its text).
REFUSED = [(f, "x", TypeError, f"argument '{f}': ") for f in FLOAT_FIELDS] + [
    ("min_zoom", None, TypeError, "argument 'min_zoom': "),
    ("priority", 2**31, OverflowError, None),
    ("priority", -2**31 - 1, OverflowError, None),
    ("priority", 1.5, TypeError, "argument 'priority': "),
    ("color", [1, 0, 0, 1], TypeError, "argument 'color': 'list' object cannot be converted to 'tuple'"),
    ("color", (1, 0, 0), ValueError, "expected tuple of length 4, but got tuple of length 3"),
    ("halo_color", [1, 1, 1, 1], TypeError, "argument 'halo_color': 'list' object cannot be converted to 'tuple'"),
    ("halo_color", (1, 0, 0, "a"), TypeError, "argument 'halo_color': "),
    ("offset", (1, 2, 3), ValueError, "expected tuple of length 2, but got tuple of length 3"),
    ("offset", "ab", TypeError, "argument 'offset': 'str' object cannot be converted to 'tuple'"),
    ("flags", m.LabelStyle(), TypeError, "argument 'flags': 'LabelStyle' object cannot be converted to 'LabelFlags'"),
    ("flags", (True, False, False), TypeError, "argument 'flags': "),
]


@pytest.mark.parametrize("field, value, exc, message", REFUSED + [
    ("flags", None, TypeError, "argument 'flags': 'NoneType' object cannot be converted to 'LabelFlags'"),
])
def test_refused_assignment_leaves_the_style_unchanged(field, value, exc, message):
    """A value the conversion refuses raises the named error; nothing changes."""
    s = m.LabelStyle(size=3, priority=4, color=(0.5, 0.5, 0.5, 0.5), flags=m.LabelFlags(leader=True))
    before = snapshot(s)
    with pytest.raises(exc) as info:
        setattr(s, field, value)
    if message:
        assert str(info.value).startswith(message)
    assert snapshot(s) == before


@pytest.mark.parametrize("field, value, exc, message", REFUSED + [("shadow", 1, TypeError, None)])
def test_style_constructor_refuses_what_assignment_refuses(field, value, exc, message):
    """The constructor converts each argument like the matching property."""
    with pytest.raises(exc) as info:
        m.LabelStyle(**{field: value})
    if message:
        assert str(info.value).startswith(message)


@pytest.mark.parametrize("value", [1, 0, None, "yes", 1.0])
def test_flags_require_bool(value):
    """Switches take a bool only, in the constructor and by assignment."""
    with pytest.raises(TypeError, match="argument 'underline': "):
        m.LabelFlags(underline=value)
    f = m.LabelFlags(underline=True)
    with pytest.raises(TypeError, match="argument 'underline': "):
        f.underline = value
    assert f.underline is True


@pytest.mark.parametrize("cls, field", [(m.LabelStyle, f) for f in STYLE_FIELDS] +
                         [(m.LabelFlags, f) for f in FLAG_FIELDS])
def test_properties_cannot_be_deleted(cls, field):
    """Deleting any property raises and keeps its value."""
    obj = cls()
    before = repr(getattr(obj, field))
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        delattr(obj, field)
    assert repr(getattr(obj, field)) == before
