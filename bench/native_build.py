"""The build folder that the benchmarks' own C++ programs link against."""

import os
import pathlib

from mervane import _mervane as m

ROOT = pathlib.Path(__file__).resolve().parent.parent


def find_build_dir(*required):
    """The first of $MERVANE_BUILD_DIR, the imported module's build folder and
    build/cmake that holds libmervane_core.a and every path in `required`
    (relative to it); None when none does."""
    candidates = []
    if os.environ.get("MERVANE_BUILD_DIR"):
        candidates.append(pathlib.Path(os.environ["MERVANE_BUILD_DIR"]))
    candidates.append(pathlib.Path(m.__file__).resolve().parent.parent.parent)
    candidates.append(ROOT / "build" / "cmake")
    for c in candidates:
        if all((c / name).exists() for name in ("libmervane_core.a", *required)):
            return c
    return None
