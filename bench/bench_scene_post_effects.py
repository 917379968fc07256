"""Scene CPU bloom at 1920x1080 against the same bloom written with NumPy and
scipy.ndimage.convolve1d, both timed in this run.

The Scene's bloom cost is render_rgba with bloom on minus render_rgba with
bloom off (best of several frames each); the NumPy version runs the same
bright pass, separable 1/(|m|+1) blur with clamped edges and composite over
the bloom-free frame. Prints both times and their ratio (below 1: the
Scene's bloom is faster).

    PYTHONPATH=/work/build/<name>/python .venv/bin/python bench/bench_scene_post_effects.py
"""

import pathlib
import sys

import numpy as np
from scipy.ndimage import convolve1d

import mervane

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from bench_common import best  # noqa: E402

W, H = 1920, 1080
THRESHOLD, SOFTNESS, STRENGTH, RADIUS = 0.4, 0.5, 1.0, 4.0


def numpy_bloom(img):
    c = img[..., :3].astype(np.float32) / np.float32(255)
    knee = max(THRESHOLD * SOFTNESS, 1e-5)
    lum = c @ np.array([0.2126, 0.7152, 0.0722], dtype=np.float32)
    q = np.clip((lum - THRESHOLD + knee) / (2 * knee), 0, 1) ** 2
    q = np.where(lum < THRESHOLD - knee, 0, np.where(lum < THRESHOLD + knee, q, 1)).astype(np.float32)
    r = int(min(max(np.floor(RADIUS + 0.5), 1), 6))
    taps = np.array([1 / (abs(m) + 1) for m in range(-r, r + 1)], dtype=np.float32)
    taps /= taps.sum()
    blur = convolve1d(convolve1d(c * q[..., None], taps, axis=1, mode="nearest"), taps, axis=0, mode="nearest")
    out = img.copy()
    k = (0.2 + 0.8 * SOFTNESS) * min(max(STRENGTH, 0), 4)
    out[..., :3] = (np.clip(c + np.float32(k) * blur, 0, 1) * 255).astype(np.uint8)
    return out


def main():
    scene = mervane.Scene(W, H, grid=256)
    y, x = np.mgrid[0:256, 0:256].astype(np.float32) / 255
    scene.set_height_from_r32f((0.3 * np.sin(7 * x) * np.cos(5 * y)).astype(np.float32))
    scene.set_bloom_settings(threshold=THRESHOLD, softness=SOFTNESS, strength=STRENGTH, radius=RADIUS)
    base = scene.render_rgba()
    plain = best(scene.render_rgba, repeat=5)
    scene.enable_bloom()
    with_bloom = best(scene.render_rgba, repeat=5)
    ours = max(with_bloom - plain, 1e-6)
    theirs = best(lambda: numpy_bloom(base), repeat=5, warmup=True)
    got = scene.render_rgba()
    diff = int(np.abs(got.astype(int) - numpy_bloom(base).astype(int)).max())
    print(f"bloom {W}x{H}: scene {ours * 1e3:.1f} ms, numpy/scipy {theirs * 1e3:.1f} ms, "
          f"ratio {ours / theirs:.2f} (max byte difference {diff})")


if __name__ == "__main__":
    main()
