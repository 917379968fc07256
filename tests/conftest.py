"""Shared pytest set-up: GPU tests run on the software Vulkan driver, and the
helpers shared by several areas (mutation_support) are importable.

MERVANE_SANITIZE=1 (set by scripts/sanitize.sh) marks a run under the
address and undefined-behaviour sanitizers: tests marked `no_sanitizer` (they
cap the address space, need a huge allocation to fail or measure resident
memory, which the sanitizer's quarantine of freed blocks keeps growing) are
skipped, and
child processes leave their address space uncapped (mutation_support)."""

import os
import sys

import pytest

os.environ.setdefault("MERVANE_BACKENDS", "vulkan")
sys.path.insert(0, os.path.dirname(__file__))

from mutation_support import SANITIZED  # noqa: E402


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "no_sanitizer: caps the address space, needs a huge allocation to fail or measures "
        "resident memory; skipped when MERVANE_SANITIZE=1")


def pytest_collection_modifyitems(config, items):
    if not SANITIZED:
        return
    skip = pytest.mark.skip(reason="caps the address space, needs a failed huge allocation or measures "
                            "resident memory: not under the sanitizers")
    for item in items:
        if item.get_closest_marker("no_sanitizer"):
            item.add_marker(skip)
