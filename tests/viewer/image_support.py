"""Reading the viewer's PNGs and the sRGB transfer, for image checks."""

import numpy as np
import pytest

PIL_Image = pytest.importorskip("PIL.Image")


def rgb(path):
    """The picture at `path` as an (H, W, 3) int32 array."""
    with PIL_Image.open(path) as img:
        return np.asarray(img.convert("RGB")).astype(np.int32)


def srgb_to_linear(byte):
    c = np.asarray(byte, float) / 255.0
    return np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)


def linear_to_srgb8(lin):
    """Linear values, clamped to [0, 1], as rounded sRGB bytes (int32)."""
    lin = np.clip(lin, 0.0, 1.0)
    c = np.where(lin <= 0.0031308, lin * 12.92, 1.055 * lin ** (1 / 2.4) - 0.055)
    return np.round(c * 255).astype(np.int32)
