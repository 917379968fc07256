"""CameraAnimation keyframes, frame counts, evaluation and CameraState values."""

import math

import numpy as np
import pytest

from mervane import _mervane as m


def anim(*keys):
    """An animation with (time, phi) keys; theta 30, radius 10 and fov 60 throughout."""
    a = m.CameraAnimation()
    for t, phi in keys:
        a.add_keyframe(t, phi, 30.0, 10.0, 60.0)
    return a


def test_new_animation_is_empty():
    """No keys: count 0, duration 0.0, no frames, no state, and the matching repr."""
    a = m.CameraAnimation()
    assert a.keyframe_count == 0
    assert a.duration == 0.0
    assert a.get_frame_count(30) == 0
    assert a.evaluate(1.0) is None
    assert repr(a) == "CameraAnimation(keyframes=0, duration=0.00s)"


def test_class_texts():
    """Documentation, text signatures and the missing CameraState constructor."""
    assert m.CameraAnimation.__doc__ == "Camera animation with keyframe storage and interpolation"
    assert m.CameraAnimation.__text_signature__ == "()"
    assert m.CameraState.__doc__ == "Interpolated camera state at a given time"
    assert getattr(m.CameraState, "__text_signature__", None) is None
    assert m.CameraAnimation.add_keyframe.__doc__ == "Add a keyframe to the animation"
    assert m.CameraAnimation.add_keyframe.__text_signature__ == "($self, time, phi, theta, radius, fov)"
    assert m.CameraAnimation.get_frame_count.__doc__ == "Get total frame count for given fps"
    assert m.CameraAnimation.evaluate.__doc__ == "Evaluate camera state at given time"
    assert m.CameraAnimation.duration.__doc__ == "Get animation duration in seconds"
    assert m.CameraAnimation.keyframe_count.__doc__ == "Get number of keyframes"
    assert m.CameraAnimation.__module__ == "mervane._mervane"
    with pytest.raises(TypeError, match="^No constructor defined$"):
        m.CameraState()


def test_keys_are_sorted_stably_by_time():
    """Keys added at 2, 0, 1, 1 are evaluated in time order; the later of two equal times comes second."""
    a = anim((2, 20), (0, 0), (1, 5), (1, 9))
    assert a.keyframe_count == 4
    assert a.duration == 2.0
    assert repr(a) == "CameraAnimation(keyframes=4, duration=2.00s)"
    assert a.evaluate(0).phi_deg == 0.0
    # At t = 1 the segment is the zero-length one from the key added first to the one added later.
    assert a.evaluate(1).phi_deg == 9.0
    assert a.evaluate(2).phi_deg == 20.0


@pytest.mark.parametrize(
    "keys, fps, frames",
    [
        ([(0, 0), (10, 1)], 30, 301),
        ([(0, 0), (0.5, 1)], 24, 13),
        ([(0, 0)], 30, 0),
        ([(-2, 0), (-1, 1)], 30, 0),
        ([(0, 0), (10, 1)], 0, 0),
        ([(0, 0), (1e30, 1)], 60, 2**32 - 1),
    ],
)
def test_frame_count(keys, fps, frames):
    """ceil(duration x fps) + 1, 0 without a positive duration or for fps 0, saturating at 2^32 - 1."""
    assert anim(*keys).get_frame_count(fps) == frames
    assert anim(*keys).get_frame_count(fps=fps) == frames


@pytest.mark.parametrize(
    "keys, time, phi",
    [
        ([(0, 0), (1, 10)], 0.5, 5.0),
        ([(0, 0), (1, 10)], 0.25, 2.03125),
        ([(0, 0), (1, 10)], -3, 0.0),
        ([(0, 0), (1, 10)], 7, 10.0),
        ([(0, 0), (1, 10), (2, 0)], 1, 10.0),
        ([(0, 0), (1, 10), (2, 0)], 0.5, 5.625),
        ([(4, 7)], -100, 7.0),
        ([(0, 0), (1, 5), (1, 9)], 1, 5.0),
        ([(0, 0), (1, 5), (1, 9), (2, 20)], 1, 9.0),
    ],
)
def test_evaluate(keys, time, phi):
    """Catmull-Rom through the keys, clamped to the key range, repeated ends, u = 0 on zero-length segments."""
    s = anim(*keys).evaluate(time)
    assert isinstance(s, m.CameraState)
    assert s.phi_deg == phi
    assert (s.theta_deg, s.radius, s.fov_deg) == (30.0, 10.0, 60.0)


def test_evaluate_just_before_a_repeated_time_uses_the_earlier_segment():
    """0.999 lies on the segment from the first to the second key, close to the second key's value."""
    s = anim((0, 0), (1, 5), (1, 9)).evaluate(0.999)
    assert 4.9 < s.phi_deg < 5.0


def test_values_are_single_precision():
    """Arguments are stored rounded to 32 bits and leave widened from 32 bits."""
    a = m.CameraAnimation()
    a.add_keyframe(0.1, 0.1, 0.2, 0.3, 0.4)
    s = a.evaluate(123.0)
    assert (s.phi_deg, s.theta_deg, s.radius, s.fov_deg) == tuple(float(np.float32(v)) for v in (0.1, 0.2, 0.3, 0.4))
    assert a.duration == float(np.float32(0.1))


def test_nan_time_gives_nan_state():
    """A NaN evaluation time is not an error: all four values come out NaN."""
    s = anim((0, 0), (1, 10)).evaluate(float("nan"))
    assert all(math.isnan(v) for v in (s.phi_deg, s.theta_deg, s.radius, s.fov_deg))


def test_nan_keyframe_time_is_refused():
    """A NaN key time has no place in the time order: ValueError, and the keys stay as they were."""
    a = anim((0, 0), (1, 10))
    with pytest.raises(ValueError, match="^keyframe time must not be NaN$"):
        a.add_keyframe(float("nan"), 0, 0, 0, 0)
    assert a.keyframe_count == 2 and a.duration == 1.0


def test_state_repr_and_read_only_properties():
    """Two decimals from the exact 32-bit value (12.345f lies above 12.345); properties refuse writes and deletes."""
    a = m.CameraAnimation()
    a.add_keyframe(0, 45.5, 30, 12.345, 60)
    s = a.evaluate(0)
    assert repr(s) == "CameraState(phi=45.50, theta=30.00, radius=12.35, fov=60.00)"
    with pytest.raises(AttributeError):
        s.phi_deg = 1.0
    with pytest.raises(AttributeError):
        del a.duration
    with pytest.raises(AttributeError):
        a.keyframe_count = 3


class Float:
    """A number whose float conversion runs a callback first."""

    def __init__(self, value, hook):
        self.value, self.hook = value, hook

    def __float__(self):
        self.hook()
        return self.value


def test_fov_accepts_anything_with_a_float_conversion():
    """fov (like the other values) takes ints and objects with __float__."""
    a = m.CameraAnimation()
    a.add_keyframe(0, 1, 2, 3, Float(45.0, lambda: None))
    a.add_keyframe(time=1, phi=1, theta=2, radius=3, fov=50)
    assert a.evaluate(0).fov_deg == 45.0 and a.evaluate(1).fov_deg == 50.0


@pytest.mark.parametrize("name", ["time", "phi", "theta", "radius", "fov"])
def test_non_number_arguments_name_the_parameter(name):
    """A value Python cannot convert to float raises TypeError prefixed with the argument name."""
    args = dict(time=0, phi=0, theta=0, radius=1, fov=60)
    args[name] = "x"
    a = m.CameraAnimation()
    with pytest.raises(TypeError, match=f"^argument '{name}': "):
        a.add_keyframe(**args)
    assert a.keyframe_count == 0


def test_argument_errors_of_the_other_members():
    """fps is unsigned 32-bit (OverflowError, unprefixed), time must be a number, arguments are required."""
    a = anim((0, 0), (1, 1))
    with pytest.raises(OverflowError):
        a.get_frame_count(-1)
    with pytest.raises(OverflowError):
        a.get_frame_count(2**32)
    with pytest.raises(TypeError, match="^argument 'fps': "):
        a.get_frame_count(1.5)
    with pytest.raises(TypeError, match="^argument 'time': "):
        a.evaluate("now")
    with pytest.raises(TypeError):
        a.evaluate()
    with pytest.raises(TypeError):
        a.add_keyframe(0, 0, 0, 0)
    with pytest.raises(TypeError):
        m.CameraAnimation(1)


def test_add_keyframe_holds_the_animation_exclusively_while_converting():
    """A conversion hook that re-enters the animation is refused and the outer call adds nothing."""
    a = anim((0, 0))

    def add_again():
        a.add_keyframe(5, 0, 0, 0, 0)

    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        a.add_keyframe(1, 0, 0, 0, Float(60.0, add_again))
    assert a.keyframe_count == 1

    def read():
        return a.keyframe_count

    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        a.add_keyframe(1, Float(0.0, read), 0, 0, 0)
    # The borrow ended with the failed call.
    a.add_keyframe(1, 0, 0, 0, 0)
    assert a.keyframe_count == 2


def test_readers_share_the_animation():
    """evaluate holds a shared borrow: a hook may read the animation but not add to it."""
    a = anim((0, 0), (1, 10))
    assert a.evaluate(Float(0.5, lambda: a.keyframe_count)).phi_deg == 5.0
    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        a.evaluate(Float(0.5, lambda: a.add_keyframe(3, 0, 0, 0, 0)))
    assert a.keyframe_count == 2
