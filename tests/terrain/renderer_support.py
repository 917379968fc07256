"""Shared inputs of the TerrainRenderer tests: a sky file, height maps and parameters."""

import numpy as np

from terrain_support import Section, config


def write_sky(path):
    """A small Radiance sky: bright above, darker below (flat RGBE rows)."""
    width, height = 32, 16
    rows = []
    for y in range(height):
        level = 1.5 - y / height
        # RGBE of (level, level, level * 1.2): mantissas over a shared exponent 129 (2**1).
        r = int(min(255, level / 2.0 * 256))
        b = int(min(255, level * 1.2 / 2.0 * 256))
        rows.append(bytes([r, r, b, 129]) * width)
    header = b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y %d +X %d\n" % (height, width)
    path.write_bytes(header + b"".join(rows))
    return path


def params(mervane, size=(64, 64), azimuth=0.0, elevation=35.0, **changes):
    """Parameters of a screen-mode render lit from `azimuth`/`elevation`."""
    values = dict(size_px=size, msaa_samples=1, z_scale=100.0, albedo_mode="material", exposure=1.0,
                  pom=Section(enabled=False, scale=0.0, min_steps=1, max_steps=1, refine_steps=0, shadow=False,
                              occlusion=False),
                  light=Section(light_type="directional", azimuth_deg=azimuth, elevation_deg=elevation,
                                intensity=3.0, color=(1.0, 1.0, 1.0)))
    values.update(changes)
    return mervane.TerrainRenderParams(config(**values))


def ridge(n=64):
    """Heights in [0, 1] rising from both side columns to a ridge along the middle column."""
    x = np.linspace(-1.0, 1.0, n, dtype=np.float32)
    return np.ascontiguousarray(np.tile(1.0 - np.abs(x), (n, 1)).astype(np.float32))


def image(frame):
    """The frame's pixels with height-map row 0 first (the render shows row 0 at the bottom)."""
    return np.flipud(frame.to_numpy())
