"""Terrain normals and parallax checked against the geometry of the drawn surface (NumPy).

Frames are screen mode, so the surface is (u - 0.5, v - 0.5, height x z_scale) and pixel rows follow v
(see shading_reference). Raw debug modes write their value as is.
"""

import math

import numpy as np
import pytest

import mervane
import shading_reference as ref
from renderer_support import image, params
from terrain_support import Section

N = 64
SUN_OVERHEAD = dict(azimuth=0.0, elevation=90.0)
NO_SHADOWS = Section(enabled=False, technique="PCF", resolution=512, cascades=1, max_distance=100.0, softness=0.0,
                     intensity=1.0, slope_scale_bias=0.0, depth_bias=0.0, normal_bias=0.0, pcss_light_radius=0.0)


@pytest.fixture(scope="module")
def ibl(inputs):
    return inputs[1]


@pytest.fixture(scope="module")
def grey_material():
    return mervane.MaterialSet.custom((0.5, 0.5, 0.5), 0.0, 0.5)


def draw(renderer, materials, ibl, heights, water=None, size=(N, N), **changes):
    values = dict(size=size, gamma=1.0, z_scale=1.0, shadows=NO_SHADOWS)
    values.update(changes)
    frame = renderer.render_terrain_pbr_pom(materials, ibl, params(mervane, **values), heights, water_mask=water)
    return image(frame)[..., :3].astype(float)


def triplanar(normal_strength):
    return Section(scale=6.0, blend_sharpness=4.0, normal_strength=normal_strength)


def plane(a, b):
    """h = a u + b v at the texel centres: the drawn plane's slopes along x and y are a and b times z_scale."""
    c = (np.arange(N, dtype=np.float32) + 0.5) / N
    u, v = np.meshgrid(c, c)
    return np.ascontiguousarray((a * u + b * v).astype(np.float32))


# ---------------------------------------------------------------- height normal

# (a, b, z_scale, sun azimuth, sun elevation): one ramp under an overhead sun at every exaggeration, then planes
# tilted both ways under suns from either side.
PLANES = [(0.5, 0.0, z, 0.0, 90.0) for z in (0.25, 1.0, 4.0, 16.0, 40.0)]
PLANES += [(0.4, -0.3, 2.0, 200.0, 40.0), (-0.3, 0.45, 1.5, 60.0, 25.0)]


@pytest.mark.parametrize("a, b, z_scale, azimuth, elevation", PLANES)
def test_a_sunlit_plane_shades_as_its_slope(renderer, grey_material, ibl, a, b, z_scale, azimuth, elevation):
    """Mode 30 shows n.l, n the normal of the drawn plane z = (a u + b v) z_scale and l the sun's direction."""
    heights = plane(a, b) + (0.5 if min(a, b) < 0 else 0.0)
    got = draw(renderer, grey_material, ibl, heights, debug_mode=30, z_scale=z_scale, azimuth=azimuth,
               elevation=elevation)
    n = np.array([-a * z_scale, -b * z_scale, 1.0])
    az, el = math.radians(azimuth), math.radians(elevation)
    sun = np.array([math.cos(el) * math.cos(az), math.cos(el) * math.sin(az), math.sin(el)])
    expected = max(n @ sun / np.linalg.norm(n), 0.0) * 255
    inner = got[1:-1, 1:-1]  # the outer texels' Sobel reads clamp at the map's edge
    assert np.abs(inner - expected).max() <= 2.0, (inner.min(), inner.max(), expected)


@pytest.mark.parametrize("normal_strength", [0.25, 1.0, 2.0, 4.0])
def test_flat_ground_stays_flat_at_any_normal_strength(renderer, grey_material, ibl, normal_strength):
    """Flat ground's height normal is the base normal: amplifying their difference leaves it pointing up."""
    heights = np.full((N, N), 0.4, np.float32)
    got = draw(renderer, grey_material, ibl, heights, debug_mode=30, triplanar=triplanar(normal_strength),
               **SUN_OVERHEAD)
    assert got.min() >= 254.0


def test_micro_detail_only_roughens_flat_ground(renderer, grey_material, ibl):
    """Weak micro-detail tilts flat ground's normal by a few degrees: n.l under an overhead sun stays near 1,
    and varies."""
    heights = np.full((N, N), 0.4, np.float32)
    detail = Section(enabled=True, detail_scale=0.05, normal_strength=0.2, albedo_noise=0.0, fade_start=1.0e4,
                     fade_end=2.0e4)
    got = draw(renderer, grey_material, ibl, heights, debug_mode=30, detail=detail, **SUN_OVERHEAD)
    assert got.min() >= 0.95 * 255
    assert got.std() > 0.1


def bowl(n=N):
    """h = 2 ((u - 1/2)^2 + (v - 1/2)^2): a smooth bowl, 0 in the middle, 1 in the corners."""
    c = (np.arange(n, dtype=np.float32) + 0.5) / n - 0.5
    u, v = np.meshgrid(c, c)
    return np.ascontiguousarray((2 * (u * u + v * v)).astype(np.float32))


def test_a_smooth_bowl_seen_close_up_shades_smoothly(renderer, ibl):
    """Four pixels per texel under the sun alone (the test sky is banded): the normal follows the smooth surface
    between texel centres, so neighbouring pixels differ little (no texel grid)."""
    before = ibl.intensity
    ibl.intensity = 0.0
    try:
        got = draw(renderer, mervane.MaterialSet.custom((0.8, 0.8, 0.8), 0.0, 0.5), ibl, bowl(), size=(4 * N, 4 * N),
                   gamma=2.2, azimuth=30.0, elevation=40.0)
    finally:
        ibl.intensity = before
    grey = got.mean(axis=2)[8:-8, 8:-8]  # the outer texels' Sobel reads clamp at the map's edge
    assert grey.max() - grey.min() > 60  # lit and turned-away sides of the bowl
    steps = max(np.abs(np.diff(grey, axis=0)).max(), np.abs(np.diff(grey, axis=1)).max())
    assert steps <= 6.0, steps


# ---------------------------------------------------------------- parallax

POM = dict(scale=0.15, min_steps=16, max_steps=64, refine_steps=5)


def pom_section():
    return Section(enabled=True, shadow=False, occlusion=False, **POM)


def ramp_along(axis, slope_deg, rising, z_scale):
    """A plane through height 0.5 at the map centre, rising (or falling) along u or v by slope_deg."""
    c = (np.arange(N, dtype=np.float32) + 0.5) / N - 0.5
    t = math.tan(math.radians(slope_deg)) / z_scale * (1.0 if rising else -1.0)
    line = (0.5 + t * c).astype(np.float32)
    heights = np.tile(line, (N, 1)) if axis == "u" else np.tile(line[:, None], (1, N))
    return np.ascontiguousarray(heights)


# (ramp axis, slope, rising, z_scale, the side the eye looks from): the ramps along the line of sight, across it,
# and a wall facing north (its normal within 8 degrees of +v) seen from the west.
EDGE_CASES = [(axis, slope, rising, 1.0, axis) for axis in "uv" for slope in (5.0, 12.0) for rising in (True, False)]
EDGE_CASES += [("u", 12.0, True, 1.0, "v"), ("v", 12.0, False, 1.0, "u"), ("v", 83.0, False, 16.0, "u")]


@pytest.mark.parametrize("ramp_axis, slope_deg, rising, z_scale, eye_axis", EDGE_CASES)
def test_parallax_shifts_a_water_edge_away_from_the_eye(renderer, grey_material, ibl, ramp_axis, slope_deg, rising,
                                                         z_scale, eye_axis):
    """A water edge on a ramp, seen from 45 degrees on its low-u (west) or low-v (south) side: each pixel reads the
    mask further from the eye, by the march's offset, so the far-side water reaches towards the eye."""
    heights = ramp_along(ramp_axis, slope_deg, rising, z_scale)
    mask = np.zeros((N, N), np.float32)
    if eye_axis == "u":
        mask[:, N // 2:] = 1.0
    else:
        mask[N // 2:, :] = 1.0
    cam = ([0.0, 0.0, 0.0], 50.0, 180.0 if eye_axis == "u" else 270.0, 45.0)
    got = draw(renderer, grey_material, ibl, heights, water=mask, debug_mode=4, pom=pom_section(), z_scale=z_scale,
               cam_target=cam[0], cam_radius=cam[1], cam_phi_deg=cam[2], cam_theta_deg=cam[3])
    water = got[..., 0] < 128  # mode 4: water (0, 1, 1), land (1, 0, 1)

    view = ref.view_vector(ref.orbit_eye(*cam), ref.world_position(heights, z_scale))
    position = ref.parallax_position(heights, view, **POM)
    expected = ref.texel(mask, np.clip(position, 0, 1)) > 0.001

    across = 1 if eye_axis == "u" else 0  # count along rows for an eye in the west, along columns for one in the south
    got_land = (~water).sum(axis=across)[2:-2]
    expected_land = (~expected).sum(axis=across)[2:-2]
    # The march stops near the layer of the height there, some h x scale x N pixels on (h from 0.25 on the wall).
    assert (N // 2 - expected_land >= 2).all(), expected_land
    assert np.abs(got_land - expected_land).max() <= 1, (got_land, expected_land)


@pytest.mark.parametrize("z_scale", [0.25, 1.0, 4.0, 8.0])
def test_parallax_runs_along_the_eyes_direction_at_any_exaggeration(renderer, grey_material, ibl, z_scale):
    """One ramp (the same stored heights) under one camera, with the eye at azimuth 30 degrees, drawn ever steeper:
    the march runs along the eye's horizontal direction in uv whatever the slope, so a water edge across the ramp
    moves by what a NumPy march in the flat frame of the uv plane predicts."""
    heights = ramp_along("u", 12.0, True, 1.0)
    mask = np.zeros((N, N), np.float32)
    mask[:, N // 2:] = 1.0
    cam = ([0.0, 0.0, 0.0], 50.0, 210.0, 50.0)
    got = draw(renderer, grey_material, ibl, heights, water=mask, debug_mode=4, pom=pom_section(), z_scale=z_scale,
               cam_target=cam[0], cam_radius=cam[1], cam_phi_deg=cam[2], cam_theta_deg=cam[3])
    water = got[..., 0] < 128

    view = ref.view_vector(ref.orbit_eye(*cam), ref.world_position(heights, z_scale))
    position = ref.parallax_position(heights, view, **POM)
    expected = ref.texel(mask, np.clip(position, 0, 1)) > 0.001
    got_land = (~water).sum(axis=1)[2:-2]
    expected_land = (~expected).sum(axis=1)[2:-2]
    assert (N // 2 - expected_land >= 3).all(), expected_land  # the edge moves towards the eye (west)
    assert np.abs(got_land - expected_land).max() <= 1, (got_land, expected_land)
