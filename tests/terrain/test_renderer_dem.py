"""A real DEM (matplotlib's Jacksboro fault sample) rendered with normal shading: plausible light and water."""

import numpy as np
import pytest

import mervane
from renderer_support import image, params, write_sky

cbook = pytest.importorskip("matplotlib.cbook")

AZIMUTH, ELEVATION = 300.0, 35.0


@pytest.fixture(scope="module")
def dem():
    with cbook.get_sample_data("jacksboro_fault_dem.npz") as data:
        elevation = data["elevation"].astype(np.float32)
    return elevation[:128, :128]


@pytest.fixture(scope="module")
def frame(dem, tmp_path_factory):
    heights = (dem - dem.min()) / (dem.max() - dem.min())
    water = (heights < np.quantile(heights, 0.05)).astype(np.float32)
    sky = write_sky(tmp_path_factory.mktemp("sky") / "sky.hdr")
    renderer = mervane.TerrainRenderer(mervane.Session())
    p = params(mervane, size=heights.shape[::-1], azimuth=AZIMUTH, elevation=ELEVATION, z_scale=40.0)
    f = renderer.render_terrain_pbr_pom(mervane.MaterialSet.terrain_default(),
                                        mervane.IBL.from_hdr(str(sky), quality="low"), p, heights,
                                        water_mask=water)
    return heights, water.astype(bool), image(f)[..., :3].astype(float)


def test_slopes_facing_the_sun_are_brighter_than_those_facing_away(frame):
    heights, water, px = frame
    lum = px.mean(axis=2)
    # Downhill direction of each sample (columns are x, rows are y) against the sun's horizontal direction.
    gy, gx = np.gradient(heights)
    a = np.radians(AZIMUTH)
    facing = -(gx * np.cos(a) + gy * np.sin(a))
    steep = np.hypot(gx, gy) > np.quantile(np.hypot(gx, gy), 0.5)
    land = ~water & steep
    toward = lum[land & (facing > 0)]
    away = lum[land & (facing < 0)]
    assert toward.size > 200 and away.size > 200
    assert toward.mean() > away.mean() + 10
    assert np.corrcoef(facing[land], lum[land])[0, 1] > 0.3


def test_water_is_where_the_mask_says(frame):
    _, water, px = frame
    blue = px[..., 2] - px[..., 0]
    assert (blue[water] > 40).mean() > 0.95
    assert (blue[~water] > 40).mean() < 0.05
