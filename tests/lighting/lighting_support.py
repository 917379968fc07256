"""Helpers of the lighting tests."""

import numpy as np


def f32(x):
    """The Python float a single-precision field reads back for `x`."""
    return float(np.float32(x))


def f32_list(values):
    return [f32(v) for v in values]
