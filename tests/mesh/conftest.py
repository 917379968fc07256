"""Puts the geometry test helpers (tests/geometry) on the import path."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(__file__)), "geometry"))
