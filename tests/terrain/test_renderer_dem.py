"""A real DEM (matplotlib's Jacksboro fault sample) rendered with normal shading: plausible light and water."""

import sys
import textwrap
from pathlib import Path

import numpy as np
import pytest
from child_process import run_in_session

import mervane
from renderer_support import image, params, write_sky

cbook = pytest.importorskip("matplotlib.cbook")

AZIMUTH, ELEVATION = 300.0, 35.0
EXAMPLES = Path(__file__).resolve().parents[2] / "examples"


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


# The main job's close-up of the highest summit, seen low from the south-west
# with its shadows, image-based light, water and height AO.
SUMMIT_VIEW = textwrap.dedent("""
    import sys
    import numpy as np
    from matplotlib import cbook
    import mervane
    sys.path.insert(0, sys.argv[1])
    import main_job

    with cbook.get_sample_data("jacksboro_fault_dem.npz") as data:
        dem = data["elevation"].astype(np.float32)
    heights = np.ascontiguousarray(np.flipud((dem - dem.min()) / (dem.max() - dem.min())))
    water = (heights < np.quantile(heights, 0.05)).astype(np.float32)
    rows, cols = heights.shape
    main_job.write_sky(sys.argv[2] + "/sky.hdr")
    ibl = mervane.IBL.from_hdr(sys.argv[2] + "/sky.hdr", quality="low")
    renderer = mervane.TerrainRenderer(mervane.Session())
    for name, size, samples in (("one", (160, 100), 1), ("four", (160, 100), 4), ("fine", (640, 400), 1)):
        config = main_job.main_view_config(*size)
        config.msaa_samples = samples
        config.cam_phi_deg, config.cam_theta_deg, config.cam_radius = 250.0, 38.0, 0.7
        config.cam_target = [(219 / (cols - 1) - 0.5) * 2.0, (46 / (rows - 1) - 0.5) * 2.0, 0.15]
        frame = renderer.render_terrain_pbr_pom(mervane.MaterialSet.terrain_default(), ibl,
                                                mervane.TerrainRenderParams(config), heights, water_mask=water)
        np.save(f"{sys.argv[2]}/{name}.npy", frame.to_numpy())
""")


def test_multisampled_close_up_of_the_summit_finishes_and_is_nearer_the_supersampled_view(tmp_path):
    """The close-up finishes at 4 samples as at 1 (run in a process of its own, ended on a timeout), and the
    4-sample frame is nearer than the 1-sample frame to the view drawn at 4 x 4 the size and box-filtered."""
    timeout = 300
    run_in_session([sys.executable, "-c", SUMMIT_VIEW, str(EXAMPLES), str(tmp_path)], timeout,
                   f"the frames did not finish within {timeout} s")
    one, four, fine = (np.load(tmp_path / f"{name}.npy")[..., :3].astype(float) for name in ("one", "four", "fine"))
    reference = fine.reshape(100, 4, 160, 4, 3).mean(axis=(1, 3))
    clear = np.round(255 * np.array([0.1, 0.1, 0.15]))
    assert (np.abs(one - clear).max(axis=-1) > 8).mean() > 0.5  # mostly terrain
    off_one, off_four = (np.abs(frame - reference).max(axis=-1) for frame in (one, four))
    # Multisampling smooths the outline and the ridges' silhouettes.
    assert (off_four > 24).mean() <= (off_one > 24).mean() and off_four.mean() < off_one.mean()
    assert abs(four.mean() - reference.mean()) < 1.5


# The renderer's default relief (span 1, z_scale 40 on heights 0..1): needles whose thin sides, seen from afar,
# are slivers under many pixels. Anisotropic material reads on the software driver stalled such frames at
# 4 samples for minutes.
NEEDLE_VIEW = textwrap.dedent("""
    import sys
    import numpy as np
    from matplotlib import cbook
    import mervane
    sys.path.insert(0, sys.argv[1])
    import main_job

    with cbook.get_sample_data("jacksboro_fault_dem.npz") as data:
        dem = data["elevation"].astype(np.float32)
    heights = np.ascontiguousarray((dem - dem.min()) / (dem.max() - dem.min()))
    main_job.write_sky(sys.argv[2] + "/sky.hdr")
    ibl = mervane.IBL.from_hdr(sys.argv[2] + "/sky.hdr", quality="low")
    renderer = mervane.TerrainRenderer(mervane.Session())
    for size, samples in (((200, 150), 1), ((200, 150), 4), ((256, 192), 4)):
        config = main_job.terrain_config(*size)
        config.camera_mode, config.msaa_samples, config.clip = "mesh", samples, (0.01, 1000.0)
        config.cam_radius, config.cam_theta_deg, config.cam_phi_deg = 10.0, 55.0, 135.0
        config.shadows.enabled = False
        frame = renderer.render_terrain_pbr_pom(mervane.MaterialSet.terrain_default(), ibl,
                                                mervane.TerrainRenderParams(config), heights)
        np.save(f"{sys.argv[2]}/frame{size[0]}_{samples}.npy", frame.to_numpy())
""")


def test_multisampled_needle_relief_finishes(tmp_path):
    """4-sample frames of needle-like relief finish (in a process of its own, ended on a timeout; they take about a
    second) and show what the 1-sample frame shows."""
    timeout = 60
    run_in_session([sys.executable, "-c", NEEDLE_VIEW, str(EXAMPLES), str(tmp_path)], timeout,
                   f"the frames did not finish within {timeout} s")
    one, four = (np.load(tmp_path / f"frame200_{n}.npy")[..., :3].astype(float) for n in (1, 4))
    clear = np.round(255 * np.array([0.1, 0.1, 0.15]))
    drawn = np.abs(one - clear).max(axis=-1) > 8
    assert 0.05 < drawn.mean() < 0.9
    assert abs(four.mean() - one.mean()) < 3
