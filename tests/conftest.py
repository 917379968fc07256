"""Shared pytest set-up: GPU tests run on the software Vulkan driver, and the
helpers shared by several areas (mutation_support) are importable."""

import os
import sys

os.environ.setdefault("MERVANE_BACKENDS", "vulkan")
sys.path.insert(0, os.path.dirname(__file__))
