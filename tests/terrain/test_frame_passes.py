"""Frame passes of the TerrainRenderer: shadows per technique, height AO, sun visibility, reflection, fog."""

import math

import numpy as np
import pytest

import mervane
from renderer_support import image, params
from terrain_support import Section

N = 64
PEAK = 48          # column of the ridge's crest; the sun stands towards +x
Z_SCALE = 0.2      # height of the crest over a terrain one unit wide (screen mode)
ELEVATION = 30.0
TECHNIQUES = ["hard", "PCF", "pcss", "VSM", "EVSM", "MSM"]




def ridge_heights():
    """A flat plain (height 0) up to column 40, a ridge cresting at PEAK, then falling away."""
    cols = np.arange(N, dtype=np.float32)
    profile = np.clip(1.0 - np.abs(cols - PEAK) / 8.0, 0.0, 1.0)
    return np.ascontiguousarray(np.tile(profile, (N, 1)).astype(np.float32))


def shadows(**changes):
    values = dict(enabled=True, technique="PCF", resolution=1024, cascades=1, max_distance=3000.0,
                  softness=0.01, intensity=1.0, slope_scale_bias=0.002, depth_bias=0.001, normal_bias=0.0005,
                  pcss_light_radius=0.5)
    values.update(changes)
    return Section(**values)


def render(renderer, inputs, heights, debug_mode=0, **shadow_changes):
    materials, ibl = inputs
    p = params(mervane, size=(N, N), elevation=ELEVATION, z_scale=Z_SCALE, debug_mode=debug_mode,
               shadows=shadows(**shadow_changes))
    return image(renderer.render_terrain_pbr_pom(materials, ibl, p, heights))


def luminance(px):
    return px[..., :3].astype(float).mean(axis=2)


def ray_marched_shadow(heights_row):
    """True where a column's ground point cannot see the sun (towards +x) over the height field."""
    x = (np.arange(N) + 0.5) / N - 0.5
    z = heights_row * Z_SCALE
    rise = math.tan(math.radians(ELEVATION))
    shadowed = np.zeros(N, bool)
    for c in range(N):
        ahead = np.arange(c + 1, N)
        shadowed[c] = bool(np.any(z[ahead] - z[c] > (x[ahead] - x[c]) * rise + 1e-6))
    return shadowed


@pytest.mark.parametrize("resolution", [512, 1024])
@pytest.mark.parametrize("technique", TECHNIQUES)
def test_the_lee_plain_is_darker_with_shadows_on(renderer, inputs, technique, resolution):
    heights = ridge_heights()
    on = luminance(render(renderer, inputs, heights, technique=technique, resolution=resolution))
    off = luminance(render(renderer, inputs, heights, enabled=False, technique=technique, resolution=resolution))
    lee = (slice(8, 56), slice(30, 38))      # plain in the ridge's shadow
    sunny = (slice(8, 56), slice(2, 10))     # plain the shadow does not reach
    # The shadow scales the plain's light by about 0.9.
    assert on[lee].mean() < 0.95 * off[lee].mean()
    assert abs(on[sunny].mean() - off[sunny].mean()) <= 1


def test_shadowed_columns_agree_with_a_ray_march(renderer, inputs):
    heights = ridge_heights()
    # Mode 31 shows the shadow factor: 1 where lit, lower where shadowed.
    grey = luminance(render(renderer, inputs, heights, debug_mode=31))[8:56].mean(axis=0)
    rendered = grey < 0.5 * (grey.max() + grey.min())
    expected = ray_marched_shadow(heights[0])
    differ = np.flatnonzero(rendered != expected)
    # Only at the shadow's edges, a column or two.
    edges = np.flatnonzero(np.diff(expected.astype(int))) + 0.5
    assert expected.any() and not expected.all()
    assert all(np.min(np.abs(edges - c)) <= 2 for c in differ), (rendered.astype(int), expected.astype(int))


def test_moment_techniques_switch_back_and_forth(renderer, inputs):
    heights = ridge_heights()
    frames = [render(renderer, inputs, heights, technique=t) for t in ("VSM", "PCF", "EVSM", "VSM")]
    assert np.array_equal(frames[0], frames[3])
    for px in frames:
        lum = luminance(px)
        assert lum[8:56, 30:38].mean() < 0.95 * lum[8:56, 2:10].mean()


def test_a_large_map_with_two_cascades_renders(renderer, inputs):
    heights = ridge_heights()
    big = luminance(render(renderer, inputs, heights, resolution=4096, cascades=2))
    small = luminance(render(renderer, inputs, heights, resolution=1024, cascades=2))
    assert big[8:56, 30:38].mean() < 0.95 * big[8:56, 2:10].mean()
    assert np.abs(big - small).mean() < 1


@pytest.mark.parametrize("technique, colour", [
    ("hard", (255, 0, 0)), ("pcf", (0, 255, 0)), ("PCSS", (0, 0, 255)), ("msm", (255, 0, 255)),
    ("Shadow", (0, 255, 0)),  # unknown: PCF
])
def test_the_technique_reaches_the_shader(renderer, inputs, technique, colour):
    px = render(renderer, inputs, ridge_heights(), debug_mode=33, technique=technique)
    assert np.abs(px[16:, :, :3].astype(int) - colour).max() <= 1


@pytest.mark.parametrize("resolution", [0, 256, 511, 8193, 2**31])
def test_a_resolution_outside_the_range_fails_the_frame(renderer, inputs, resolution):
    with pytest.raises(RuntimeError) as e:
        render(renderer, inputs, ridge_heights(), resolution=resolution)
    assert str(e.value) == "Rendering failed: shadow_map_size must be between 512 and 8192"
    # The renderer keeps working.
    render(renderer, inputs, ridge_heights(), resolution=512)


@pytest.mark.parametrize("technique", ["PCSS", "VSM", "EVSM"])
@pytest.mark.parametrize("changes", [
    dict(depth_bias=float("nan")), dict(slope_scale_bias=float("inf")), dict(normal_bias=float("-inf")),
    dict(softness=float("nan"), pcss_light_radius=float("inf")), dict(max_distance=float("nan"), cascades=0),
    dict(cascades=2**32 - 1),
])
def test_non_finite_settings_give_finite_frames(renderer, inputs, technique, changes):
    materials, ibl = inputs
    p = params(mervane, size=(32, 32), z_scale=Z_SCALE, shadows=shadows(technique=technique, **changes))
    frame = renderer.render_terrain_pbr_pom(materials, ibl, p, ridge_heights())
    px = frame.to_numpy()
    # A NaN colour would be written as 0: every pixel keeps some light.
    assert (px[..., :3].max(axis=2) > 0).all()


def visibility_sections(ao=False, sun=False, directions=6, samples=4, softness=0.0):
    return dict(
        height_ao=Section(enabled=ao, resolution_scale=1.0, directions=directions, steps=16, max_distance=0.5,
                          strength=1.0, blur=False),
        sun_visibility=Section(enabled=sun, mode="hard", resolution_scale=1.0, samples=samples, steps=48,
                               max_distance=0.75, softness=softness, bias=0.001))


def render_mode(renderer, inputs, heights, mode, size=N, **sections):
    materials, ibl = inputs
    # The height passes march over terrain_span: one unit, as wide as the screen-mode terrain.
    p = params(mervane, size=(size, size), elevation=ELEVATION, z_scale=Z_SCALE, terrain_span=1.0, debug_mode=mode,
               shadows=shadows(enabled=False), **visibility_sections(**sections))
    return luminance(image(renderer.render_terrain_pbr_pom(materials, ibl, p, heights)))


def test_sun_visibility_agrees_with_a_ray_march(renderer, inputs):
    heights = ridge_heights()
    grey = render_mode(renderer, inputs, heights, 29, sun=True, samples=1)[8:56].mean(axis=0)
    rendered = grey < 128
    expected = ray_marched_shadow(heights[0])
    edges = np.flatnonzero(np.diff(expected.astype(int))) + 0.5
    differ = np.flatnonzero(rendered != expected)
    assert all(np.min(np.abs(edges - c)) <= 2 for c in differ), (rendered.astype(int), expected.astype(int))
    # Off, the main pass reads the 1 x 1 fallback: fully visible.
    assert (render_mode(renderer, inputs, heights, 29) == 255).all()


def test_height_ao_darkens_the_foot_of_the_ridge(renderer, inputs):
    heights = ridge_heights()
    on = render_mode(renderer, inputs, heights, 28, ao=True)[8:56].mean(axis=0)
    off = render_mode(renderer, inputs, heights, 28)[8:56].mean(axis=0)
    foot, open_plain = 39, 4
    assert on[foot] < off[foot] - 10
    assert on[foot] < on[open_plain] - 10


@pytest.mark.parametrize("mode, sections", [
    (28, dict(ao=True, directions=0)),
    (29, dict(sun=True, samples=0)),
    (29, dict(sun=True, samples=0, softness=0.05)),
])
def test_a_count_of_zero_counts_as_one(renderer, inputs, mode, sections):
    heights = ridge_heights()
    zero = render_mode(renderer, inputs, heights, mode, **sections)
    one = dict(sections, **{k: 1 for k in ("directions", "samples") if k in sections})
    assert np.array_equal(zero, render_mode(renderer, inputs, heights, mode, **one))


@pytest.mark.parametrize("mode, name, section, rays", [
    (28, "height_ao", dict(ao=True), "directions"),
    (29, "sun_visibility", dict(sun=True, softness=0.05), "samples"),
])
def test_huge_counts_are_bounded_like_the_largest_useful_ones(renderer, inputs, mode, name, section, rays):
    materials, ibl = inputs
    heights = ridge_heights()

    def grey(count, steps):
        sections = visibility_sections(**section)
        setattr(sections[name], rays, count)
        sections[name].steps = steps
        p = params(mervane, size=(16, 16), elevation=ELEVATION, z_scale=Z_SCALE, debug_mode=mode,
                   shadows=shadows(enabled=False), **sections)
        return luminance(image(renderer.render_terrain_pbr_pom(materials, ibl, p, heights)))

    assert np.array_equal(grey(2**32 - 1, 2**32 - 1), grey(256, 1024))


def test_the_passes_follow_the_render_size(renderer, inputs):
    heights = ridge_heights()
    for size in (32, 64, 48):
        grey = render_mode(renderer, inputs, heights, 29, size=size, sun=True, samples=1)
        assert grey.shape == (size, size)
        assert grey[:, : size // 8].min() > 200 and grey[:, size // 2].max() < 60


def reflection(enabled=True, height=0.5):
    return Section(enabled=enabled, intensity=1.0, fresnel_power=5.0, wave_strength=0.0, shore_atten_width=0.3,
                   water_plane_height=height)


@pytest.mark.parametrize("size", [(64, 64), (48, 32), (1, 1), (64, 64)])
def test_water_reflection_follows_the_frame_size(renderer, inputs, size):
    materials, ibl = inputs
    heights = np.full((32, 32), 0.5, np.float32)
    mask = np.zeros_like(heights)
    mask[:, :16] = 1.0
    frames = {}
    for on in (True, False):
        p = params(mervane, size=size, shadows=shadows(enabled=False), reflection=reflection(on))
        frames[on] = image(renderer.render_terrain_pbr_pom(materials, ibl, p, heights, water_mask=mask))
    assert frames[True].shape == (size[1], size[0], 4)
    # The land is untouched by the reflection; the water stays finite (a NaN would read 0).
    w = size[0]
    assert np.array_equal(frames[True][:, w // 2 + 2 :], frames[False][:, w // 2 + 2 :])
    assert (frames[True][..., :3].max(axis=2) > 0).all()


def fog(density, aerial=0.0):
    return Section(density=density, height_falloff=0.0, base_height=0.0, inscatter=(1.0, 0.0, 0.0),
                   aerial_perspective=aerial)


def test_fog_tints_towards_its_inscatter_and_density_zero_changes_nothing(renderer, inputs):
    materials, ibl = inputs
    heights = ridge_heights()

    def frame(**changes):
        p = params(mervane, size=(32, 32), z_scale=Z_SCALE, shadows=shadows(enabled=False), **changes)
        return renderer.render_terrain_pbr_pom(materials, ibl, p, heights).to_numpy().astype(int)

    plain = frame()
    assert np.array_equal(frame(fog=fog(0.0, aerial=1.0)), plain)
    thick = frame(fog=fog(1.0))
    # Every pixel moves towards the red inscatter (sunlit slopes may already be as red).
    red = np.array([thick[..., 0].max(), 0, 0])
    off_red = lambda px: np.abs(px[..., :3] - red).sum(axis=2)
    assert (thick[..., 0] > thick[..., 1] + 100).all() and (off_red(thick) < off_red(plain)).all()
    # Thin fog with aerial perspective drains the colour towards grey.
    thin, aerial = frame(fog=fog(0.3)), frame(fog=fog(0.3, aerial=1.0))
    spread = lambda px: (px[..., :3].max(axis=2) - px[..., :3].min(axis=2)).mean()
    assert spread(aerial) < spread(thin)


def materials_section(**changes):
    values = dict(snow_enabled=False, snow_altitude_min=0.1, snow_altitude_blend=0.001, snow_slope_max=45.0,
                  snow_slope_blend=15.0, snow_aspect_influence=0.0, snow_color=(1.0, 1.0, 1.0),
                  rock_enabled=False, rock_slope_min=45.0, rock_slope_blend=10.0, rock_color=(0.35, 0.32, 0.28),
                  wetness_enabled=False, wetness_strength=0.5, wetness_slope_influence=1.0)
    values.update(changes)
    return Section(**values)


def test_snow_wetness_and_rock_change_the_land_albedo(renderer, inputs):
    """Screen mode draws the land at world height 0: a snow line below it covers, one above does not."""
    materials, ibl = inputs
    heights = ridge_heights()

    def frame(**changes):
        p = params(mervane, size=(N, N), z_scale=Z_SCALE, shadows=shadows(enabled=False),
                   materials=materials_section(**changes))
        return luminance(image(renderer.render_terrain_pbr_pom(materials, ibl, p, heights)))[8:56, 2:30].mean()

    plain = frame()
    assert frame(snow_enabled=True, snow_altitude_min=-0.01) > plain + 50
    assert frame(snow_enabled=True, snow_altitude_min=0.01) == plain
    assert frame(wetness_enabled=True) < plain - 3
    assert frame(rock_enabled=True, rock_slope_min=-1.0) != plain


@pytest.mark.parametrize("layer", [
    dict(rock_enabled=True, rock_slope_min=45.0, rock_slope_blend=1.0, rock_color=(1.0, 0.0, 0.0)),
    dict(snow_enabled=True, snow_altitude_min=-1.0, snow_slope_max=45.0, snow_slope_blend=1.0,
         snow_color=(1.0, 0.0, 0.0)),
])
def test_rock_and_snow_follow_the_slope_of_the_drawn_ground(renderer, inputs, layer):
    """The ridge's flanks rise atan(Z_SCALE x 8) = 58 degrees over the flat plain: rock takes the flanks only,
    snow the plain only."""
    materials, ibl = inputs
    flanks = math.degrees(math.atan(Z_SCALE * N / 8))
    assert flanks > 50.0
    p = params(mervane, size=(N, N), z_scale=Z_SCALE, shadows=shadows(enabled=False),
               materials=materials_section(**layer))
    px = image(renderer.render_terrain_pbr_pom(materials, ibl, p, ridge_heights()))[8:56, :, :3].astype(float)
    redness = (px[..., 0] - px[..., 1:].max(axis=2)).mean(axis=0)
    plain, flank = redness[4:30].mean(), np.r_[redness[PEAK - 6:PEAK - 1], redness[PEAK + 2:PEAK + 7]].mean()
    red, other = (flank, plain) if layer.get("rock_enabled") else (plain, flank)
    assert red > 100 and other < 40, (plain, flank)


def detail(**changes):
    values = dict(enabled=True, detail_scale=0.05, normal_strength=1.0, albedo_noise=0.3, fade_start=0.0,
                  fade_end=1e9)
    values.update(changes)
    return Section(**values)


def test_micro_detail_varies_the_land_and_fades_with_distance(renderer, inputs):
    materials, ibl = inputs
    heights = np.full((N, N), 0.2, np.float32)

    def frame(**changes):
        p = params(mervane, size=(N, N), z_scale=Z_SCALE, shadows=shadows(enabled=False), **changes)
        return luminance(image(renderer.render_terrain_pbr_pom(materials, ibl, p, heights)))

    plain = frame()
    detailed = frame(detail=detail())
    assert detailed.std() > plain.std() + 1
    # Beyond the fade end (the camera is 1000 units away) nothing changes.
    assert np.array_equal(frame(detail=detail(fade_start=1.0, fade_end=2.0)), plain)



def changed(section, **changes):
    return Section(**dict(vars(section), **changes))


def hostile_settings():
    nan, inf = float("nan"), float("inf")
    ao_on = visibility_sections(ao=True)
    cases = [(dict(reflection=changed(reflection(), **{k: v})), 0)
             for k in ("intensity", "fresnel_power", "wave_strength", "shore_atten_width") for v in (nan, inf, -inf)]
    cases += [(dict(reflection=changed(reflection(), intensity=1e30)), 0)]
    cases += [(dict(fog=changed(fog(0.3, aerial=0.5), **{k: v})), 0)
              for k in ("height_falloff", "aerial_perspective") for v in (nan, inf, -inf, 1e30)]
    cases += [(dict(fog=changed(fog(0.3), inscatter=(nan, 0.0, 0.0))), 0)]
    cases += [(dict(ao_on, height_ao=changed(ao_on["height_ao"], strength=v)), mode)
              for v, mode in ((nan, 0), (nan, 28), (inf, 0), (inf, 28), (-1e30, 0))]
    cases += [(dict(materials=materials_section(wetness_enabled=True, **{k: v})), 0)
              for k in ("wetness_strength", "wetness_slope_influence") for v in (nan, inf, -inf)]
    cases += [(dict(materials=materials_section(snow_enabled=True, snow_altitude_min=-1.0, **{k: v})), 0)
              for k in ("snow_altitude_blend", "snow_slope_blend", "snow_aspect_influence") for v in (nan, inf)]
    return cases


@pytest.mark.parametrize("changes, mode", hostile_settings())
def test_non_finite_effect_settings_give_finite_frames(renderer, inputs, changes, mode):
    materials, ibl = inputs
    heights = np.full((32, 32), 0.5, np.float32)
    mask = np.zeros_like(heights)
    mask[:, :16] = 1.0
    p = params(mervane, size=(32, 32), z_scale=Z_SCALE, debug_mode=mode, shadows=shadows(enabled=False), **changes)
    px = renderer.render_terrain_pbr_pom(materials, ibl, p, heights, water_mask=mask).to_numpy()
    # A NaN colour would be written as 0: every pixel keeps some light.
    assert (px[..., :3].max(axis=2) > 0).all()


def test_mesh_camera_reflection_shows_only_what_lies_above_the_water_plane(renderer, inputs):
    """Mesh mode over a rough water field (many triangles overlap in the reflection): with the plane above
    every height the reflection holds nothing but its clear colour, whatever the plane's height; with the
    plane below every height it shows the terrain."""
    materials, ibl = inputs
    heights = np.random.default_rng(3).random((64, 64)).astype(np.float32)
    z = 0.5

    def frame(plane):
        p = params(mervane, size=(64, 64), camera_mode="mesh", cam_radius=3.0, cam_theta_deg=35.0,
                   terrain_span=2.0, z_scale=z, shadows=shadows(enabled=False),
                   reflection=Section(enabled=True, intensity=1.0, fresnel_power=0.5, wave_strength=0.0,
                                      shore_atten_width=0.01, water_plane_height=plane))
        # A fractional mask gives the water a depth of its own, so the reflection is not faded at the shore.
        mask = np.full_like(heights, 0.5)
        return image(renderer.render_terrain_pbr_pom(materials, ibl, p, heights, water_mask=mask))

    above = frame(1.2 * z)
    np.testing.assert_array_equal(above, frame(3.0 * z))
    assert (above != frame(-0.5 * z)).any(axis=-1).mean() > 0.05
