"""The build folder that the benchmarks' own C++ programs link against."""

import os
import pathlib

from mervane import _mervane as m

ROOT = pathlib.Path(__file__).resolve().parent.parent


def build_dir_candidates():
    """$MERVANE_BUILD_DIR when set, the imported module's build folder, then
    build/cmake (the tree scripts/run.sh builds)."""
    candidates = []
    if os.environ.get("MERVANE_BUILD_DIR"):
        candidates.append(pathlib.Path(os.environ["MERVANE_BUILD_DIR"]))
    candidates.append(pathlib.Path(m.__file__).resolve().parent.parent.parent)
    candidates.append(ROOT / "build" / "cmake")
    return candidates


def find_build_dir(*required):
    """The first of build_dir_candidates() that holds libmervane_core.a and
    every path in `required` (relative to it); None when none does."""
    for c in build_dir_candidates():
        if all((c / name).exists() for name in ("libmervane_core.a", *required)):
            return c
    return None
