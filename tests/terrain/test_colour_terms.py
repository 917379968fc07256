"""Height-driven colour terms follow the drawn surface: no texel blocks, and the same picture whatever unit the
heights are stored in."""

import numpy as np
import pytest

import mervane
import shading_reference as ref
from terrain_support import Section, config

SHADOWS = dict(enabled=True, technique="PCF", resolution=1024, cascades=3, max_distance=4.0, softness=1.0,
               intensity=1.0, slope_scale_bias=0.001, depth_bias=0.0005, normal_bias=0.0002, pcss_light_radius=0.0)


def main_like(size, **changes):
    """A mesh-camera frame with shadows and height AO, the settings of the main example."""
    values = dict(size_px=size, msaa_samples=1, camera_mode="mesh", terrain_span=2.0, z_scale=0.5,
                  cam_target=[0.0, 0.0, 0.0], cam_radius=2.4, cam_phi_deg=250.0, cam_theta_deg=40.0,
                  clip=(0.01, 100.0), albedo_mode="material",
                  light=Section(light_type="directional", azimuth_deg=59.0, elevation_deg=42.0, intensity=3.0,
                                color=(1.0, 0.97, 0.92)),
                  shadows=Section(**SHADOWS),
                  pom=Section(enabled=False, scale=0.0, min_steps=1, max_steps=1, refine_steps=0, shadow=False,
                              occlusion=False),
                  height_ao=Section(enabled=True, resolution_scale=0.5, directions=8, steps=16, max_distance=0.15,
                                    strength=1.0, blur=False))
    values.update(changes)
    return mervane.TerrainRenderParams(config(**values))


# ---------------------------------------------------------------- texel blocks

N = 16  # a hill of 16 texels across drawn 256 px wide: about 8 px per texel, as the 48-texel hill at 960 px
W, H = 256, 160


def hill(n=N):
    y, x = np.mgrid[0:n, 0:n].astype(np.float32)
    c, s = n / 2, n / 5
    return np.ascontiguousarray((0.2 + 0.6 * np.exp(-((x - c) / s) ** 2 - ((y - c) / s) ** 2)).astype(np.float32))


@pytest.fixture(scope="module")
def hill_uv():
    """Map coordinate under each pixel (NaN off the map), from a ray cast of the drawn surface."""
    eye = ref.mesh_orbit_eye([0.0, 0.0, 0.0], 2.4, 250.0, 40.0)
    return ref.mesh_surface_uv(eye, np.zeros(3, np.float32), W, H, 55.0, hill(), 2.0, 0.5)


def inner(uv):
    """Pixels more than 1.5 texels inside the map."""
    q = np.nan_to_num(uv, nan=0.0)
    return np.all((q > 1.5 / N) & (q < 1 - 1.5 / N), axis=-1)


def edge_statistic(px, uv, region):
    """Mean colour step between neighbouring pixels in a different texel and in the same texel, over `region`."""
    texel = np.floor(np.nan_to_num(uv, nan=-1.0) * N).astype(int)
    across, inside = [], []
    for axis in (0, 1):
        a = [slice(None)] * 2
        b = [slice(None)] * 2
        a[axis], b[axis] = slice(0, -1), slice(1, None)
        a, b = tuple(a), tuple(b)
        both = region[a] & region[b]
        step = np.abs(px[a] - px[b]).sum(axis=-1)
        same = np.all(texel[a] == texel[b], axis=-1)
        # Neighbours more than one texel apart straddle a silhouette.
        near = np.abs(texel[a] - texel[b]).max(axis=-1) <= 1
        across.append(step[both & ~same & near])
        inside.append(step[both & same])
    # The largest tenth is left out: single pixels where the ray cast and the raster disagree on the texel.
    trimmed = lambda v: np.sort(v)[:int(0.9 * len(v))].mean()
    return trimmed(np.concatenate(across)), trimmed(np.concatenate(inside))


@pytest.mark.parametrize("debug_mode", [2, 0], ids=["albedo", "lit"])
@pytest.mark.parametrize("part", ["cap", "grass"])
def test_no_texel_blocks_in_colour(renderer, inputs, hill_uv, debug_mode, part):
    """Across a texel edge neighbouring pixels differ no more than inside a texel: the colour terms read the
    surface's interpolated height, not one height per texel."""
    p = main_like((W, H), debug_mode=debug_mode)
    px = renderer.render_terrain_pbr_pom(inputs[0], inputs[1], p, hill()).to_numpy()[..., :3].astype(float)
    heights = hill()
    on_map = ~np.isnan(hill_uv[..., 0])
    h = np.where(on_map, ref.bilinear(heights, np.nan_to_num(hill_uv, nan=0.0)), 0.0)
    region = on_map & inner(hill_uv) & ((h > 0.6) if part == "cap" else (h < 0.3))
    # Keep away from the region's own rim.
    region[1:-1, 1:-1] &= region[:-2, 1:-1] & region[2:, 1:-1] & region[1:-1, :-2] & region[1:-1, 2:]
    assert region.sum() > 400
    across, inside = edge_statistic(px, hill_uv, region)
    assert across <= 1.15 * inside + 0.1, (across, inside)


@pytest.mark.parametrize("axis", [0, 1], ids=["u", "v"])
def test_the_mesh_follows_the_bilinear_surface(renderer, inputs, hill_uv, axis):
    """The texel drawn under each pixel (a water mask striped by texel column or row) is the one a ray cast of the
    bilinear surface meets: a mesh finer than the map has no terraces."""
    stripes = (np.indices((N, N))[1 - axis] % 2).astype(np.float32)
    px = renderer.render_terrain_pbr_pom(*inputs, main_like((W, H), debug_mode=100), hill(),
                                         water_mask=stripes).to_numpy()
    drawn = px[..., 2] > 128
    expected = np.floor(np.nan_to_num(hill_uv[..., axis], nan=0.0) * N).astype(int) % 2 == 1
    region = ~np.isnan(hill_uv[..., 0]) & inner(hill_uv)
    assert (drawn == expected)[region].mean() >= 0.985


# ---------------------------------------------------------------- heights in metres

def relief(n=48):
    """Two ridges and a valley, heights 0..1."""
    y, x = np.mgrid[0:n, 0:n].astype(np.float32) / n
    h = 0.5 + 0.3 * np.sin(5.0 * x + 1.0) * np.cos(3.0 * y) + 0.2 * np.exp(-((x - 0.6) ** 2 + (y - 0.4) ** 2) * 20)
    h = (h - h.min()) / (h.max() - h.min())
    return np.ascontiguousarray(h.astype(np.float32))


LOW, HIGH = 236.0, 1076.0  # a DEM's range in metres


def unit_and_metres(renderer, inputs, unit, size, z, **changes):
    """The frame of heights 0..1 with the range (0, 1) and z_scale `z`, and of the same heights in metres with their
    range held by clamp.height_range (z_scale per metre); `params` and `maps` go to both."""
    metres = np.ascontiguousarray((LOW + unit * (HIGH - LOW)).astype(np.float32))
    clamp = lambda r: Section(height_range=r, slope_range=(0.0, 1.0), ambient_range=(0.0, 1.0),
                              shadow_range=(0.0, 1.0), occlusion_range=(0.0, 1.0))
    frames = []
    for heights, scale, held in ((unit, z, (0.0, 1.0)), (metres, z / (HIGH - LOW), (LOW, HIGH))):
        p = main_like(size, z_scale=scale, clamp=clamp(held), **changes.get("params", {}))
        frame = renderer.render_terrain_pbr_pom(*inputs, p, heights, **changes.get("maps", {}))
        frames.append(frame.to_numpy()[..., :3].astype(float))
    return frames


@pytest.mark.parametrize("ao_weight", [0.0, 1.0])
def test_a_dem_in_metres_looks_like_the_same_dem_normalised(renderer, inputs, ao_weight):
    """Heights in metres with their range held by clamp.height_range (z_scale per metre) draw the frame of the
    same heights normalised to 0..1 with the range (0, 1): the layers, hue, shading and the coarse horizon AO blended
    by ao_weight take fractions of the range."""
    unit = relief()
    water = (unit < np.quantile(unit, 0.05)).astype(np.float32)
    normalised, in_metres = unit_and_metres(renderer, inputs, unit, (128, 80), 0.3, maps=dict(water_mask=water),
                                            params=dict(ao_weight=ao_weight))
    assert normalised.std() > 10
    diff = np.abs(normalised - in_metres)
    assert np.percentile(diff, 99) <= 3 and diff.mean() <= 0.5, (diff.max(), np.percentile(diff, 99), diff.mean())


def wall(n=32):
    """Low ground with a high wall across it, a third of the way along u."""
    h = np.full((n, n), 0.1, np.float32)
    h[:, n // 3:n // 3 + 3] = 0.9
    return h


@pytest.mark.parametrize("debug_mode", [31, 0], ids=["shadow factor", "lit"])
def test_a_dem_in_metres_casts_the_shadows_of_the_same_dem_normalised(renderer, inputs, debug_mode):
    """A wall under a low sun throws its shadow over the ground; in metres with the range held it falls where it
    falls for the normalised heights: the shadow maps hold the drawn relief, not the range fraction x z_scale."""
    sun = Section(light_type="directional", azimuth_deg=0.0, elevation_deg=15.0, intensity=3.0,
                  color=(1.0, 0.97, 0.92))
    view = dict(light=sun, cam_theta_deg=25.0, debug_mode=debug_mode)
    normalised, in_metres = unit_and_metres(renderer, inputs, wall(), (128, 80), 0.5, params=view)
    if debug_mode == 31:
        grey = normalised.mean(axis=-1)
        shade = (grey > 100) & (grey < 230)  # the ground in the wall's shadow; lit ground is white
        assert shade.mean() > 0.03, shade.mean()
    diff = np.abs(normalised - in_metres)
    assert np.percentile(diff, 99) <= 3 and diff.mean() <= 0.5, (diff.max(), np.percentile(diff, 99), diff.mean())
