"""Helpers shared by the benchmark scripts."""

import os
import pathlib
import subprocess
import sys
import time

import numpy as np

ROOT = pathlib.Path(__file__).resolve().parent.parent


def bench_program(name):
    """Path of the C++ benchmark program `name` (a target of the CMake tree
    configured with MERVANE_BUILD_TESTS=ON, as scripts/run.sh does).

    Looked for in the build folder given as the first command-line argument
    or $MERVANE_BUILD, else in native_build's candidate folders that lie in
    this checkout (build/cmake among them) or are named by $MERVANE_BUILD_DIR.
    When it is missing from a configured tree it is built there first; when
    it cannot be had, the script ends with one line saying which command
    builds it."""
    from native_build import build_dir_candidates

    given = sys.argv[1] if len(sys.argv) > 1 else os.environ.get("MERVANE_BUILD")
    named = os.environ.get("MERVANE_BUILD_DIR")
    # Unless a folder is named, only this checkout's folders are searched.
    folders = [pathlib.Path(given)] if given else [
        f for f in build_dir_candidates() if f.resolve().is_relative_to(ROOT) or str(f) == named]
    for folder in folders:
        if (folder / name).is_file():
            return str(folder / name)
    for folder in folders:
        if (folder / "CMakeCache.txt").is_file() and _build_target(folder, name):
            return str(folder / name)
    sys.exit(f"{name} is not built: `scripts/run.sh test` builds it into build/cmake "
             f"(looked in {', '.join(str(f) for f in folders)})")


def _build_target(folder, name):
    """Builds target `name` in the configured tree `folder` with the compiler
    cache scripts/run.sh uses; False when the tree has no such target or the
    build fails."""
    cmake = pathlib.Path(sys.executable).parent / "cmake"
    env = dict(os.environ)
    env.setdefault("CCACHE_DIR", os.path.join(os.environ.get("XDG_CACHE_HOME", os.path.expanduser("~/.cache")),
                                              "mervane-ccache"))
    env.setdefault("CCACHE_BASEDIR", str(ROOT))
    print(f"building {name} in {folder}", file=sys.stderr)
    done = subprocess.run([str(cmake) if cmake.exists() else "cmake", "--build", str(folder), "--target", name],
                          env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        print(done.stderr.strip().splitlines()[-1] if done.stderr.strip() else "build failed", file=sys.stderr)
    return done.returncode == 0 and (folder / name).is_file()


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
