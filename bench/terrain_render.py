"""A 1920x1080 terrain frame of a 1024x1024 height map on lavapipe, against two references.

The height map is matplotlib's Jacksboro fault DEM resampled to 1024x1024.
Timed, each including the read-back of its pixels to a NumPy array:
  - native: TerrainRenderer.render_terrain_pbr_pom (screen mode, one sample)
    with Frame.to_numpy;
  - hillshade: matplotlib's LightSource.shade of the same DEM on the CPU;
  - pygfx: the same height field as a lit triangle mesh (1024x1024 grid)
    drawn offscreen at 1920x1080 through wgpu on the same lavapipe, when
    pygfx is installed.
Prints best-of times, the ratios native / reference (below 1 is faster) and
the process's peak resident memory after each contender.

Then the mesh camera: 400x300 frames of the same DEM at its own size with
camera_mode "mesh" (normalised heights, shadows off, theta 55, phi 135) in
two set-ups, the main job's (terrain_span 2, z_scale 0.25) and the
configuration's default (terrain_span 1, z_scale 40), at orbit radius 2.2
and 10 with 1 and 4 samples, each after the pipelines of both sample counts
were warmed by a small frame. Each four-sample frame is printed with its
ratio to the one-sample frame of the same view (goal: at most about 10). Run with
the package on PYTHONPATH and MERVANE_BACKENDS=vulkan.
"""

import os
import resource
import sys
import tempfile
from types import SimpleNamespace as Section

import numpy as np
from matplotlib import cbook
from matplotlib import colormaps
from matplotlib.colors import LightSource
from scipy import ndimage

import mervane

WIDTH, HEIGHT, GRID = 1920, 1080, 1024
AZIMUTH, ELEVATION = 315.0, 35.0

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "examples"))
from main_job import terrain_config, write_sky  # noqa: E402
from bench_common import best  # noqa: E402


def peak_mib():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0


def dem_1024():
    with cbook.get_sample_data("jacksboro_fault_dem.npz") as data:
        dem = data["elevation"].astype(np.float32)
    dem = ndimage.zoom(dem, (GRID / dem.shape[0], GRID / dem.shape[1]), order=1)
    return np.ascontiguousarray(((dem - dem.min()) / (dem.max() - dem.min())).astype(np.float32))


def native_case(heights, sky):
    renderer = mervane.TerrainRenderer(mervane.Session())
    ibl = mervane.IBL.from_hdr(sky, quality="low")
    materials = mervane.MaterialSet.terrain_default()
    config = terrain_config(WIDTH, HEIGHT)
    config.msaa_samples = 1
    config.light = Section(light_type="directional", azimuth_deg=AZIMUTH, elevation_deg=ELEVATION, intensity=3.0,
                           color=(1.0, 1.0, 1.0))
    params = mervane.TerrainRenderParams(config)
    return lambda: renderer.render_terrain_pbr_pom(materials, ibl, params, heights).to_numpy()


MESH_SETUPS = [("main job", 2.0, 0.25), ("default", 1.0, 40.0)]  # (name, terrain_span, z_scale)
MESH_CASES = [(setup, radius, samples) for setup in MESH_SETUPS for radius in (2.2, 10.0) for samples in (1, 4)]


def mesh_cases(sky):
    """{(setup, radius, samples): seconds} of mesh-camera frames with read-back."""
    with cbook.get_sample_data("jacksboro_fault_dem.npz") as data:
        dem = data["elevation"].astype(np.float32)
    heights = np.ascontiguousarray((dem - dem.min()) / (dem.max() - dem.min()))
    renderer = mervane.TerrainRenderer(mervane.Session())
    ibl = mervane.IBL.from_hdr(sky, quality="low")
    materials = mervane.MaterialSet.terrain_default()

    def params(width, height, setup, radius, samples):
        config = terrain_config(width, height)
        config.camera_mode = "mesh"
        config.terrain_span, config.z_scale = setup[1], setup[2]
        config.cam_radius, config.cam_theta_deg, config.cam_phi_deg = radius, 55.0, 135.0
        config.clip = (0.01, 1000.0)
        config.msaa_samples = samples
        config.shadows.enabled = False
        return mervane.TerrainRenderParams(config)

    for samples in (1, 4):
        renderer.render_terrain_pbr_pom(materials, ibl, params(32, 24, MESH_SETUPS[0], 2.2, samples),
                                        heights).to_numpy()
    times = {}
    for case in MESH_CASES:
        p = params(400, 300, *case)
        times[case] = best(lambda: renderer.render_terrain_pbr_pom(materials, ibl, p, heights).to_numpy(), repeat=2)
    return times


def hillshade_case(heights):
    light = LightSource(azdeg=AZIMUTH, altdeg=ELEVATION)
    cmap = colormaps["gist_earth"]
    return lambda: light.shade(heights, cmap=cmap, vert_exag=40.0, blend_mode="overlay")


def pygfx_case(heights):
    try:
        import pygfx as gfx
        from rendercanvas.offscreen import RenderCanvas
    except ImportError:
        return None
    n = heights.shape[0]
    xs = np.linspace(-0.5, 0.5, n, dtype=np.float32)
    gx, gy = np.meshgrid(xs, xs)
    positions = np.stack([gx, gy, heights * 0.05], axis=-1).reshape(-1, 3)
    idx = np.arange(n * n, dtype=np.uint32).reshape(n, n)
    a, b, c, d = idx[:-1, :-1], idx[:-1, 1:], idx[1:, :-1], idx[1:, 1:]
    indices = np.concatenate([np.stack([a, b, d], -1).reshape(-1, 3), np.stack([a, d, c], -1).reshape(-1, 3)])
    geometry = gfx.Geometry(positions=positions, indices=indices)
    geometry.normals = gfx.Buffer(mesh_normals(positions, indices))
    mesh = gfx.Mesh(geometry, gfx.MeshPhongMaterial(color=(0.45, 0.5, 0.35)))
    scene = gfx.Scene()
    scene.add(mesh, gfx.AmbientLight(intensity=0.3))
    sun = gfx.DirectionalLight(intensity=2.5)
    az, el = np.radians(AZIMUTH), np.radians(ELEVATION)
    sun.local.position = (np.cos(el) * np.cos(az), np.cos(el) * np.sin(az), np.sin(el))
    scene.add(sun)
    camera = gfx.OrthographicCamera(1.0, 1.0 * HEIGHT / WIDTH)
    camera.local.position = (0.0, 0.0, 2.0)
    canvas = RenderCanvas(size=(WIDTH, HEIGHT), pixel_ratio=1)
    renderer = gfx.renderers.WgpuRenderer(canvas)
    canvas.request_draw(lambda: renderer.render(scene, camera))
    return lambda: np.asarray(canvas.draw())


def mesh_normals(positions, indices):
    tri = positions[indices]
    face = np.cross(tri[:, 1] - tri[:, 0], tri[:, 2] - tri[:, 0])
    normals = np.zeros_like(positions)
    for k in range(3):
        np.add.at(normals, indices[:, k], face)
    return (normals / np.maximum(np.linalg.norm(normals, axis=1, keepdims=True), 1e-12)).astype(np.float32)


def main():
    heights = dem_1024()
    with tempfile.TemporaryDirectory() as tmp:
        sky = os.path.join(tmp, "sky.hdr")
        write_sky(sky)
        t_native = best(native_case(heights, sky), warmup=True)
        mem_native = peak_mib()
        t_mesh = mesh_cases(sky)
    t_shade = best(hillshade_case(heights), warmup=True)
    mem_shade = peak_mib()
    pygfx_fn = pygfx_case(heights)
    t_pygfx = best(pygfx_fn, warmup=True) if pygfx_fn else None
    mem_pygfx = peak_mib()

    print(f"{'case (1024^2 DEM)':40} {'ms':>9} {'native/ref':>11} {'peak RSS MiB':>13}")
    print(f"{'native terrain frame 1920x1080':40} {t_native * 1e3:9.1f} {'':>11} {mem_native:13.0f}")
    print(f"{'matplotlib LightSource.shade (CPU)':40} {t_shade * 1e3:9.1f} {t_native / t_shade:11.2f} {mem_shade:13.0f}")
    if t_pygfx is None:
        print("pygfx lit mesh: not installed")
    else:
        print(f"{'pygfx lit mesh 1920x1080 (lavapipe)':40} {t_pygfx * 1e3:9.1f} {t_native / t_pygfx:11.2f} "
              f"{mem_pygfx:13.0f}")

    print(f"\n{'mesh camera 400x300':52} {'ms':>9} {'/ 1 sample':>11}")
    for setup, radius, samples in MESH_CASES:
        t = t_mesh[setup, radius, samples]
        ratio = f"{t / t_mesh[setup, radius, 1]:11.2f}" if samples > 1 else ""
        name = f"{setup[0]} (span {setup[1]:g}, z {setup[2]:g}), r {radius}, {samples} sample(s)"
        print(f"{name:52} {t * 1e3:9.1f} {ratio}")


if __name__ == "__main__":
    main()
