"""Puts the geometry test helpers (tests/geometry) on the import path and shares their mesh fixtures."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(__file__)), "geometry"))

from geometry_support import quad  # noqa: E402, F401  (fixture)
