"""Main job: render the most complete image mervane can make and save it.

OUTPUT.png is a physically based terrain of a real DEM (matplotlib's Jacksboro
fault sample) drawn whole as a mesh in an oblique perspective view from the south,
lit by the sun and a sky environment, with cascaded shadows, height ambient
occlusion and its low ground as water. The sun stands ahead of the camera where
its mirror image falls on the large bay, so the water shows the sun's glint and
slopes seen at grazing angles the sky's Fresnel reflection. Beside it: a 2x2
sheet of lit spheres, one per BRDF model (Lambert, Phong, GGX, Disney), as
OUTPUT_brdf.png, and the debug-pattern frame as OUTPUT_pattern.png.

Usage: python examples/main_job.py OUTPUT.png
"""

import os
import sys
import tempfile
from types import SimpleNamespace as Section

import numpy as np
from PIL import Image

import mervane

TILE = 256
MODELS = [("lambert", 0.5), ("phong", 0.35), ("ggx", 0.3), ("disney", 0.45)]


def main(path: str) -> None:
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    render_terrain(path)

    brdf_path = os.path.splitext(path)[0] + "_brdf.png"
    tiles = [
        mervane.render_brdf_tile(model, roughness, TILE, TILE, base_color=(0.85, 0.55, 0.35))
        for model, roughness in MODELS
    ]
    sheet = np.vstack([np.hstack(tiles[:2]), np.hstack(tiles[2:])])
    Image.fromarray(sheet, "RGBA").save(brdf_path)
    print(f"wrote {brdf_path} ({sheet.shape[1]}x{sheet.shape[0]}, models: {', '.join(m for m, _ in MODELS)})")

    pattern_path = os.path.splitext(path)[0] + "_pattern.png"
    frame = mervane.render_debug_pattern_frame(TILE, TILE)
    frame.save(pattern_path)
    print(f"wrote {pattern_path} ({frame})")


def write_sky(path: str) -> None:
    """A small Radiance sky, bright above the horizon and darker below (flat RGBE rows)."""
    width, height = 64, 32
    rows = []
    for y in range(height):
        level = 1.6 - 1.2 * y / height
        r, b = int(min(255, level * 110)), int(min(255, level * 140))
        rows.append(bytes([r, r, b, 129]) * width)
    with open(path, "wb") as f:
        f.write(b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y %d +X %d\n" % (height, width))
        f.write(b"".join(rows))


def terrain_config(width: int, height: int) -> Section:
    """A screen-mode terrain configuration lit from the north-west."""
    return Section(
        size_px=(width, height), render_scale=1.0, terrain_span=1.0, msaa_samples=4, z_scale=40.0,
        cam_target=[0.0, 0.0, 0.0], cam_radius=1000.0, cam_phi_deg=135.0, cam_theta_deg=45.0,
        cam_gamma_deg=0.0, fov_y_deg=55.0, clip=(0.1, 6000.0), exposure=1.0, gamma=2.2,
        albedo_mode="material", colormap_strength=0.5, height_curve_mode="linear", height_curve_strength=0.0,
        height_curve_power=1.0, overlays=None,
        light=Section(light_type="directional", azimuth_deg=120.0, elevation_deg=35.0, intensity=3.0,
                      color=(1.0, 0.97, 0.92)),
        ibl=Section(enabled=True),
        shadows=Section(enabled=True, technique="PCF", resolution=2048, cascades=3, max_distance=3000.0,
                        softness=1.0, intensity=1.0, slope_scale_bias=0.001, depth_bias=0.0005,
                        normal_bias=0.0002, pcss_light_radius=0.0),
        triplanar=Section(scale=6.0, blend_sharpness=4.0, normal_strength=1.0),
        pom=Section(enabled=False, scale=0.0, min_steps=1, max_steps=1, refine_steps=0, shadow=False,
                    occlusion=False),
        lod=Section(level=0, bias=0.0, lod0_bias=0.0),
        sampling=Section(mag_filter="Linear", min_filter="Linear", mip_filter="Linear", anisotropy=8,
                         address_u="Repeat", address_v="Repeat", address_w="Repeat"),
        clamp=Section(height_range=(0.0, 1.0), slope_range=(0.0, 1.0), ambient_range=(0.0, 1.0),
                      shadow_range=(0.0, 1.0), occlusion_range=(0.0, 1.0)),
    )


def main_view_config(width: int, height: int) -> Section:
    """The main image: the whole terrain as a 2 x 2 mesh seen obliquely from the south, the sun ahead of the
    camera."""
    config = terrain_config(width, height)
    # The DEM covers about 30 km with 840 m of relief: on a map 2 units wide z_scale 0.056 is true to scale, and
    # 0.15 shows the ridges 2.7 times as high, as relief maps commonly do.
    config.camera_mode, config.terrain_span, config.z_scale = "mesh", 2.0, 0.15
    config.cam_target, config.cam_radius = [0.0, -0.2, 0.0], 1.9
    config.cam_phi_deg, config.cam_theta_deg = 90.0, 143.0  # looking north, 37 degrees above the terrain plane
    config.clip = (0.01, 100.0)
    # A sun 42 degrees high in the north-east lights the north-east faces and shades the south-west ones, and
    # mirrors into the open water of the bay for this camera: the glint sits right of centre, low.
    config.light.azimuth_deg, config.light.elevation_deg = 59.0, 42.0
    config.shadows.max_distance = 4.0
    config.height_ao = Section(enabled=True, resolution_scale=0.5, directions=8, steps=16, max_distance=0.15,
                               strength=1.0, blur=False)
    return config


def render_terrain(path: str) -> None:
    from matplotlib.cbook import get_sample_data

    with get_sample_data("jacksboro_fault_dem.npz") as data:
        dem = data["elevation"].astype(np.float32)
    # Height-map row 0 lies on the south edge (-y, nearest the camera): flip so the first DEM row is north.
    heights = np.ascontiguousarray(np.flipud((dem - dem.min()) / (dem.max() - dem.min())))
    water = (heights < np.quantile(heights, 0.05)).astype(np.float32)
    width, height = 960, 600
    with tempfile.TemporaryDirectory() as tmp:
        sky = os.path.join(tmp, "sky.hdr")
        write_sky(sky)
        ibl = mervane.IBL.from_hdr(sky, quality="low")
        renderer = mervane.TerrainRenderer(mervane.Session())
        params = mervane.TerrainRenderParams(main_view_config(width, height))
        frame = renderer.render_terrain_pbr_pom(mervane.MaterialSet.terrain_default(), ibl, params, heights,
                                                water_mask=water)
        frame.save(path)
    print(f"wrote {path} ({frame}, DEM {dem.shape[1]}x{dem.shape[0]}, {int(water.sum())} water samples)")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "out/main.png")
