"""render_debug_pattern_frame: the pixels of the fixed pattern and the
refusal of sizes it cannot render."""

import numpy as np
import pytest

import mervane


@pytest.mark.parametrize("width, height", [(1, 1), (300, 2), (64, 257)])
def test_pattern_pixels_are_the_srgb_encodings_of_the_ramp(pattern, pattern_reference, width, height):
    """Red counts x and green counts y modulo 256 (sRGB-encoded), blue is the
    encoding of 64/255 and alpha 255; the GPU's sRGB rounding may differ from
    the exact encoding by one step."""
    pixels = pattern(width, height).to_numpy()
    assert pixels.shape == (height, width, 4) and pixels.dtype == np.uint8
    diff = np.abs(pixels.astype(np.int64) - pattern_reference(width, height))
    assert diff.max() <= 1
    assert (pixels[:, :, 3] == 255).all()


def test_pattern_landmarks(pattern):
    """Red restarts at x = 256, pixel (0, 1) has green about 13 and blue is
    about 137 everywhere."""
    pixels = pattern(300, 2).to_numpy()
    assert tuple(pixels[0, 0]) == (0, 0, 137, 255)
    assert pixels[0, 255, 0] == 255 and pixels[0, 256, 0] == 0
    assert pixels[1, 0, 1] == 13
    assert (pixels[:, :, 2] == 137).all()


def test_pattern_frame_describes_its_texture(pattern):
    """The frame is sRGB RGBA8 of the asked size."""
    frame = pattern(7, 5)
    assert frame.size == (7, 5)
    assert frame.format() == "Rgba8UnormSrgb"
    assert repr(frame) == "Frame(width=7, height=5, format=Rgba8UnormSrgb)"


@pytest.mark.parametrize("width, height", [(0, 4), (4, 0), (0, 0)])
def test_zero_size_is_refused(pattern, width, height):
    """A zero side raises the pattern's RuntimeError."""
    with pytest.raises(RuntimeError) as err:
        pattern(width, height)
    assert str(err.value) == "failed to render debug pattern: pattern size must be positive"


def test_size_above_the_device_limit_is_refused_before_rendering(pattern):
    """A side beyond the device's 2-D texture limit is a RuntimeError naming
    the texture, its size and the limit, not a GPU validation abort."""
    with pytest.raises(RuntimeError) as err:
        pattern(70000, 4)
    assert str(err.value).startswith(
        'failed to render debug pattern: texture "mervane.debug-pattern.texture" 70000x4 exceeds the device limit '
    )


@pytest.mark.parametrize(
    "args, exc, text",
    [
        ((-1, 4), OverflowError, None),
        ((2**32, 4), OverflowError, None),
        ((1.5, 4), TypeError, "argument 'width': 'float' object cannot be interpreted as an integer"),
        ((4, "4"), TypeError, None),
        ((4,), TypeError, None),
    ],
)
def test_arguments_must_be_unsigned_32_bit_integers(pattern, args, exc, text):
    """Values outside 0..2**32-1 and non-integers fail in argument conversion."""
    with pytest.raises(exc) as err:
        pattern(*args)
    if text:
        assert str(err.value) == text
    assert not isinstance(err.value, mervane.PanicException)


def test_keywords_are_accepted(pattern):
    """Both parameters can be given by name."""
    assert pattern(height=3, width=2).size == (2, 3)
