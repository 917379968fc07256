"""ScreenSpaceGI on the shared GPU context: enabling, disabling, resizing and
recording the effects, with its argument checks and texts."""

import pytest

import mervane

_mervane = mervane._mervane


@pytest.fixture(scope="module")
def gi():
    """One small object shared by the module's tests (GPU objects are slow on lavapipe)."""
    return mervane.ScreenSpaceGI(64, 48)


def test_construction_with_defaults_and_keywords():
    """The defaults make a 1280x720 manager; keywords are accepted."""
    assert mervane.ScreenSpaceGI().execute() is None
    assert mervane.ScreenSpaceGI(height=32, width=16).execute() is None


def test_texts_and_signatures():
    """Docstrings and text signatures as the class publishes them."""
    cls = mervane.ScreenSpaceGI
    assert cls.__text_signature__ == "(width=1280, height=720)"
    docs = {
        "enable_ssao": "Enable SSAO",
        "enable_ssgi": "Enable SSGI",
        "enable_ssr": "Enable SSR",
        "disable": 'Disable an effect by name: "ssao", "ssgi", or "ssr"',
        "resize": "Resize underlying GBuffer to a new size",
        "execute": "Execute enabled GI passes for the current frame",
    }
    for name, doc in docs.items():
        assert getattr(cls, name).__doc__ == doc, name
    assert cls.disable.__text_signature__ == "($self, effect)"
    assert cls.resize.__text_signature__ == "($self, width, height)"
    assert cls.execute.__text_signature__ == "($self)"


def test_enable_and_disable_in_any_order_then_execute(gi):
    """Every order of enabling and disabling works; execute records and returns None."""
    gi.disable("ssr")  # before any enable
    gi.enable_ssgi()
    gi.enable_ssao()
    gi.enable_ssr()
    gi.enable_ssgi()
    assert gi.execute() is None
    gi.disable("SSGI")
    gi.disable("Ssao")
    assert gi.execute() is None
    gi.enable_ssao()
    gi.enable_ssgi()
    assert gi.execute() is None


def test_unknown_effect_name_is_reported_as_passed(gi):
    with pytest.raises(ValueError, match=r"^unknown effect: Foo$"):
        gi.disable("Foo")


def test_resize_then_execute_repeatedly(gi):
    """The renderers follow the new size: repeated frames after a resize neither raise nor abort."""
    gi.enable_ssgi()
    gi.enable_ssao()
    gi.resize(32, 32)
    for _ in range(3):
        assert gi.execute() is None
    gi.resize(40, 24)
    assert gi.execute() is None


@pytest.mark.parametrize("size", [(0, 16), (16, 0), (0, 0), (70000, 4)])
def test_sizes_outside_the_device_limit_are_refused(gi, size):
    """Zero sizes and sizes above the 2-D texture limit raise ValueError before any GPU work."""
    pattern = r"^width and height must be between 1 and \d+, got %dx%d$" % size
    with pytest.raises(ValueError, match=pattern):
        mervane.ScreenSpaceGI(*size)
    with pytest.raises(ValueError, match=pattern):
        gi.resize(*size)
    assert gi.execute() is None  # the refused resize left the object usable


@pytest.mark.parametrize(
    "call, error, text",
    [
        (lambda: mervane.ScreenSpaceGI("a"), TypeError, "argument 'width'"),
        (lambda: mervane.ScreenSpaceGI(16, -1), OverflowError, "out of range"),
        (lambda: mervane.ScreenSpaceGI(2**32), OverflowError, "out of range"),
    ],
)
def test_wrong_arguments_fail_in_conversion(call, error, text):
    """Type errors name the argument; values outside u32 overflow."""
    with pytest.raises(error, match=text):
        call()


def test_method_argument_conversion_names_the_argument(gi):
    with pytest.raises(TypeError, match="argument 'effect'"):
        gi.disable(3)
    with pytest.raises(TypeError, match="argument 'height'"):
        gi.resize(16, 1.5)
