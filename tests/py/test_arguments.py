"""Argument sorting, conversion and the "argument '<name>': " wrapping."""

import sys

import numpy as np
import pytest

from mervane import _mervane as m


@pytest.mark.parametrize(
    "call, exc, text",
    [
        (lambda: m.PickResult(1, 2), TypeError,
         "PickResult.__new__() missing 1 required positional argument: 'screen_y'"),
        (lambda: m.PickResult(), TypeError,
         "PickResult.__new__() missing 3 required positional arguments: 'feature_id', 'screen_x' and 'screen_y'"),
        (lambda: m.PickResult(1, 2, 3, 4), TypeError,
         "PickResult.__new__() takes 3 positional arguments but 4 were given"),
        (lambda: m.SelectionStyle((1, 0, 0, 1), False, 2.0, False, 0.5, 9), TypeError,
         "SelectionStyle.__new__() takes from 0 to 5 positional arguments but 6 were given"),
        (lambda: m.PickResult(1, 2, 3, layer="x"), TypeError,
         "PickResult.__new__() got an unexpected keyword argument 'layer'"),
        (lambda: m.PickResult(1, 2, 3, feature_id=1), TypeError,
         "PickResult.__new__() got multiple values for argument 'feature_id'"),
        (lambda: m.PickResult(-1, 0, 0), OverflowError, None),
        (lambda: m.PickResult(2**32, 0, 0), OverflowError, None),
        (lambda: m.PickResult(2**70, 0, 0), OverflowError, None),
        (lambda: m.PickResult(1.5, 0, 0), TypeError, "argument 'feature_id': "),
        (lambda: m.PickResult(0, "1", 0), TypeError, "argument 'screen_x': "),
        (lambda: m.TerrainQueryResult("a", 0, 0), TypeError, "argument 'elevation': "),
        (lambda: m.RichPickResult(1, 5), TypeError,
         "argument 'layer_name': 'int' object cannot be converted to 'str'"),
        (lambda: m.SelectionStyle(color=[1, 0, 0, 1]), TypeError,
         "argument 'color': 'list' object cannot be converted to 'tuple'"),
        (lambda: m.SelectionStyle(color=(1, 0, 0)), ValueError,
         "expected tuple of length 4, but got tuple of length 3"),
        (lambda: m.SelectionStyle(color=(1, 0, "x", 1)), TypeError, "argument 'color': "),
        (lambda: m.SelectionStyle(outline=1), TypeError,
         "argument 'outline': 'int' object cannot be converted to 'bool'"),
        (lambda: m.HighlightStyle(effect=None), TypeError, "argument 'effect': "),
    ],
)
def test_argument_errors(call, exc, text):
    """Each bad call raises the binding layer's exception and text."""
    with pytest.raises(exc) as info:
        call()
    if text is not None:
        assert str(info.value).startswith(text)
        assert type(info.value) is exc


def test_keywords_and_numpy_scalars_are_accepted():
    """Parameters by keyword; NumPy bools for flags, NumPy integers for unsigned fields."""
    p = m.PickResult(feature_id=np.uint32(1), screen_x=2, screen_y=np.int64(3))
    assert (p.feature_id, p.screen_x, p.screen_y) == (1, 2, 3)
    assert m.SelectionStyle(outline=np.bool_(True)).outline is True
    assert m.PickResult(4294967295, 0, 0).feature_id == 4294967295


def test_float_conversion_hooks_are_honoured():
    """A float parameter takes any object with __float__; a failing hook's error is wrapped."""

    class Half:
        def __float__(self):
            return 0.5

    class Broken:
        def __float__(self):
            raise TypeError("no float here")

    assert m.TerrainQueryResult(Half(), 0, 0).elevation == 0.5
    with pytest.raises(TypeError, match="^argument 'elevation': no float here$"):
        m.TerrainQueryResult(Broken(), 0, 0)


def test_wrapping_keeps_the_cause():
    """The wrapped TypeError carries the cause of the original error."""

    class Chained:
        def __float__(self):
            try:
                raise KeyError("inner")
            except KeyError as e:
                raise TypeError("outer") from e

    with pytest.raises(TypeError) as info:
        m.TerrainQueryResult(Chained(), 0, 0)
    assert str(info.value) == "argument 'elevation': outer"
    assert isinstance(info.value.__cause__, KeyError)


def test_non_type_errors_pass_unchanged():
    """An error other than TypeError raised in a conversion hook is not wrapped."""

    class Bad:
        def __float__(self):
            raise ZeroDivisionError("boom")

    with pytest.raises(ZeroDivisionError, match="^boom$"):
        m.TerrainQueryResult(Bad(), 0, 0)


def test_setter_converts_before_borrowing():
    """A setter's conversion hook may read and write the same object; the setter's value wins."""
    style = m.SelectionStyle()

    class Sneaky:
        def __float__(self):
            style.glow_intensity = 9.0  # re-enters the same object during conversion
            return float(style.outline_width)

    style.glow_intensity = Sneaky()
    assert style.glow_intensity == 2.0


def test_failed_setter_leaves_the_value():
    """A failed assignment leaves the stored value unchanged."""
    style = m.SelectionStyle()
    style.glow_intensity = 0.3
    with pytest.raises(TypeError, match="^argument 'glow_intensity': "):
        style.glow_intensity = "bright"
    assert style.glow_intensity == pytest.approx(0.30000001192092896, abs=0)


class ClaimsMoreThanItHolds:
    """A sequence whose __len__ promises far more items than it yields."""

    def __init__(self, claimed):
        self.claimed = claimed

    def __len__(self):
        return self.claimed

    def __getitem__(self, i):
        if i >= 2:
            raise IndexError(i)
        return float(i)


@pytest.mark.parametrize("claimed", [3, 2**40, sys.maxsize])
def test_list_parameter_trusts_items_not_claimed_length(claimed):
    """A list parameter converts the items a sequence yields; a huge claimed
    length reserves nothing (no MemoryError, no panic)."""
    light = m.Light()
    light.color = ClaimsMoreThanItHolds(claimed)
    assert light.color == [0.0, 1.0]


def test_error_text_keeps_what_follows_a_nul():
    """An error text that quotes an argument keeps all of it, a NUL included."""
    with pytest.raises(ValueError) as err:
        m.MaterialShading(brdf="x\0y")
    assert str(err.value).endswith("x\0y")
