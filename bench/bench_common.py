"""Helpers shared by the benchmark scripts."""

import os
import sys
import time

import numpy as np


def bench_program(name):
    """Path of the C++ benchmark program `name` in the build folder: the first
    command-line argument, else $MERVANE_BUILD, else ./build."""
    build = sys.argv[1] if len(sys.argv) > 1 else os.environ.get("MERVANE_BUILD", "build")
    return os.path.join(build, name)


def ms_figures(out):
    """The "<name>_ms <value>" lines of a benchmark program's output, {"<name>_ms": value}."""
    figures = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 2 and parts[0].endswith("_ms"):
            figures[parts[0]] = float(parts[1])
    return figures


def best(fn, repeat=3, warmup=False):
    """Best wall time of `repeat` calls of `fn`, after one untimed call when `warmup`."""
    if warmup:
        fn()
    times = []
    for _ in range(repeat):
        t = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t)
    return min(times)


def footprints(n, seed=5, dtype=np.float64):
    """Star-shaped rings around scattered centres: concave where the radius dips."""
    rng = np.random.default_rng(seed)
    rings = []
    for _ in range(n):
        k = rng.integers(5, 13)
        angles = np.sort(rng.uniform(0, 2 * np.pi, k))
        radius = rng.uniform(5, 20) * rng.uniform(0.6, 1.0, k)
        centre = rng.uniform(0, 5000, 2)
        rings.append((np.stack([np.cos(angles), np.sin(angles)], axis=1) * radius[:, None] + centre).astype(dtype))
    return rings
