"""Shared pytest set-up: GPU tests run on the software Vulkan driver, and the
helpers shared by several areas (mutation_support) are importable.

MERVANE_SANITIZE=1 (set by scripts/sanitize.sh) marks a run under the
address and undefined-behaviour sanitizers: tests marked `no_sanitizer` (they
cap the address space, need a huge allocation to fail or measure resident
memory, which the sanitizer's quarantine of freed blocks keeps growing) are
skipped, and so are tests marked `forks_beside_allocating_threads` (they fork
while other threads may be inside the sanitizer's allocator, whose locks a
child inherits held), with the reason the C++ tests give for the same skip:
kForksBesideAllocatingThreads in tests/cpp/util/sanitizer.hpp. Child
processes leave their address space uncapped (mutation_support)."""

import ast
import os
import re
import sys
from pathlib import Path

import pytest

os.environ.setdefault("MERVANE_BACKENDS", "vulkan")
sys.path.insert(0, os.path.dirname(__file__))

from mutation_support import SANITIZED  # noqa: E402

SANITIZER_HEADER = Path(__file__).parent / "cpp" / "util" / "sanitizer.hpp"
# One C++ string literal; a constant may be several, which the compiler joins.
CPP_LITERAL = r'"(?:[^"\\\n]|\\.)*"'


def cpp_string_constant(path, name):
    """The text of the string constant `name` (`name = "..." "...";`) in the
    C++ header `path`; stops the run when the header or the constant is gone."""
    try:
        source = path.read_text()
    except OSError as e:
        raise pytest.UsageError(f"cannot read {name} from {path}: {e}") from e
    found = re.search(rf"\b{name}\s*=\s*((?:{CPP_LITERAL}\s*)+);", source)
    if not found:
        raise pytest.UsageError(f"no string constant {name} in {path}")
    return "".join(ast.literal_eval(literal) for literal in re.findall(CPP_LITERAL, found.group(1)))


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "no_sanitizer: caps the address space, needs a huge allocation to fail or measures "
        "resident memory; skipped when MERVANE_SANITIZE=1")
    config.addinivalue_line(
        "markers", "forks_beside_allocating_threads: forks while other threads of the process may allocate; "
        "skipped when MERVANE_SANITIZE=1, for the reason kForksBesideAllocatingThreads gives")


def pytest_collection_modifyitems(config, items):
    forking = [item for item in items if item.get_closest_marker("forks_beside_allocating_threads")]
    # Read in every run that collects such a test, so a header that lost the
    # constant stops the normal runs too.
    forks_reason = cpp_string_constant(SANITIZER_HEADER, "kForksBesideAllocatingThreads") if forking else None
    if not SANITIZED:
        return
    skip = pytest.mark.skip(reason="caps the address space, needs a failed huge allocation or measures "
                            "resident memory: not under the sanitizers")
    for item in items:
        if item.get_closest_marker("no_sanitizer"):
            item.add_marker(skip)
    for item in forking:
        item.add_marker(pytest.mark.skip(reason=forks_reason))
