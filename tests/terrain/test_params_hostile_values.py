"""Every key of the configuration given hostile values: the build succeeds or
raises an ordinary exception, and leaves no Python error behind."""

import sys

import numpy as np
import pytest

from mervane import TerrainRenderParams

from terrain_support import Section, config, sections, top_level


class Hooks:
    """Every conversion hook raises."""

    def _boom(self, *args):
        raise ValueError("hostile hook")

    __float__ = __index__ = __int__ = __len__ = __iter__ = __getitem__ = __bool__ = __repr__ = _boom


class Lying:
    """Claims a huge length and yields nothing."""

    def __len__(self):
        return sys.maxsize

    def __getitem__(self, i):
        raise IndexError(i)


HOSTILE = [None, "x", "", -1, 2**70, -(2**70), float("nan"), float("inf"), 1e39, [], (1, 2, 3),
           np.array([1.0, 2.0]), np.float32(np.nan), np.bool_(True), object(), Hooks(), Lying(), {"a": 1}]

OPTIONAL_SECTION_KEYS = {
    "fog": ["inscatter", "density"], "tonemap": ["operator", "lut_path"], "dof": ["method", "tilt_pitch"],
    "motion_blur": ["seed"], "vector_overlay": ["halo_color"], "aov": ["output_dir"], "volumetrics": ["mode"],
}


def _cases():
    for key in list(top_level()) + ["ao_weight", "aa_seed", "camera_mode", "height_curve_lut"]:
        yield None, key
    for name, section in sections().items():
        for key in vars(section):
            yield name, key
    for name, keys in OPTIONAL_SECTION_KEYS.items():
        for key in keys:
            yield name, key


@pytest.mark.parametrize("section, key", list(_cases()))
def test_hostile_values_give_ordinary_errors(section, key):
    for value in HOSTILE:
        lut = {"height_curve_mode": "lut", "height_curve_lut": [0.0] * 256}
        if section is None:
            c = config(**{**lut, key: value})
        else:
            base = vars(sections().get(section, Section()))
            c = config(**lut, **{section: Section(**{**base, key: value})})
        try:
            TerrainRenderParams(c)
        except (ValueError, TypeError, AttributeError, OverflowError):
            pass
        # nothing pending: the next call behaves
        assert TerrainRenderParams(config()).size_px == (800, 600)
