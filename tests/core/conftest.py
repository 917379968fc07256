"""Shared fixtures of the GPU-context, frame and image-writer tests."""

import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import mervane


def srgb_bytes(linear):
    """The exact sRGB encoding of linear values in [0, 1], as rounded bytes."""
    c = np.asarray(linear, dtype=np.float64)
    s = np.where(c <= 0.0031308, 12.92 * c, 1.055 * np.power(c, 1 / 2.4) - 0.055)
    return np.round(s * 255).astype(np.int64)


def debug_pattern_reference(width, height):
    """The bytes the debug pattern stores: (height, width, 4) uint8."""
    red = srgb_bytes((np.arange(width) & 255) / 255.0)
    green = srgb_bytes((np.arange(height) & 255) / 255.0)
    ref = np.empty((height, width, 4), dtype=np.int64)
    ref[:, :, 0] = red[None, :]
    ref[:, :, 1] = green[:, None]
    ref[:, :, 2] = srgb_bytes(64 / 255)
    ref[:, :, 3] = 255
    return ref


@pytest.fixture
def pattern_reference():
    """debug_pattern_reference(width, height)."""
    return debug_pattern_reference


@pytest.fixture
def pattern():
    """A debug-pattern frame of the given size."""
    return mervane.render_debug_pattern_frame


@pytest.fixture
def run_python(tmp_path):
    """Runs a snippet in a fresh interpreter with the given environment
    changes (None removes a variable); returns the CompletedProcess."""

    def run(code, **env_changes):
        env = dict(os.environ)
        for key in ("MERVANE_BACKENDS", "MERVANE_BACKEND"):
            env.pop(key, None)
        for key, value in env_changes.items():
            if value is None:
                env.pop(key, None)
            else:
                env[key] = value
        script = tmp_path / "snippet.py"
        script.write_text(textwrap.dedent(code))
        return subprocess.run(
            [sys.executable, str(script)], env=env, capture_output=True, text=True, timeout=300
        )

    return run
