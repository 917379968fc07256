"""A complete, valid terrain configuration built from plain attribute objects."""

from types import SimpleNamespace


class Section(SimpleNamespace):
    """A configuration section: settings reachable as attributes."""


def sections():
    """The eight required sections, each a fresh object."""
    return dict(
        light=Section(light_type="directional", azimuth_deg=135.0, elevation_deg=35.0, intensity=3.0,
                      color=(1.0, 0.95, 0.9)),
        ibl=Section(enabled=True),
        shadows=Section(enabled=True, technique="PCSS", resolution=2048, cascades=3, max_distance=4000.0,
                        softness=1.5, intensity=0.8, slope_scale_bias=0.002, depth_bias=0.001,
                        normal_bias=0.0005, pcss_light_radius=0.5),
        triplanar=Section(scale=6.0, blend_sharpness=4.0, normal_strength=1.0),
        pom=Section(enabled=True, scale=0.04, min_steps=12, max_steps=40, refine_steps=4, shadow=True,
                    occlusion=True),
        lod=Section(level=0, bias=0.0, lod0_bias=0.0),
        sampling=Section(mag_filter="Linear", min_filter="Linear", mip_filter="Linear", anisotropy=8,
                         address_u="Repeat", address_v="Repeat", address_w="Repeat"),
        clamp=Section(height_range=(0.0, 1.0), slope_range=(0.0, 1.0), ambient_range=(0.0, 1.0),
                      shadow_range=(0.0, 1.0), occlusion_range=(0.0, 1.0)),
    )


def top_level():
    """The required top-level keys with valid values."""
    return dict(
        size_px=(800, 600), render_scale=1.0, terrain_span=2500.0, msaa_samples=4, z_scale=1.5,
        cam_target=[0.0, 0.0, 0.0], cam_radius=1000.0, cam_phi_deg=135.0, cam_theta_deg=45.0,
        cam_gamma_deg=0.0, fov_y_deg=55.0, clip=(0.1, 6000.0), exposure=1.0, gamma=2.2,
        albedo_mode="mix", colormap_strength=0.5, height_curve_mode="linear", height_curve_strength=0.0,
        height_curve_power=1.0, overlays=None,
    )


def config(**changes):
    """A valid configuration; keyword arguments replace or add attributes."""
    values = {**top_level(), **sections(), **changes}
    return Section(**values)


def without(name, **changes):
    """A valid configuration lacking attribute `name`."""
    c = config(**changes)
    delattr(c, name)
    return c
