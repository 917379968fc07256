"""Shared pytest set-up: GPU tests run on the software Vulkan driver."""

import os

os.environ.setdefault("MERVANE_BACKENDS", "vulkan")
