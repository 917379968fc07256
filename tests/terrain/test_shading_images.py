"""What the terrain shader's pictures show, checked against the shading formulas computed here in NumPy.

Frames are screen mode and as large as the height map, so each pixel reads its own texel
(see shading_reference). Raw debug modes write their value as is; AOV albedo and normal are 8-bit.
"""

import math

import matplotlib
import numpy as np
import pytest
from PIL import Image

import mervane
import shading_reference as ref
from renderer_support import image, params
from terrain_support import Section

N = 64
GREY = (0.5, 0.5, 0.5)
ROUGHNESS = 0.5

# (cam_target, cam_radius, cam_phi_deg, cam_theta_deg); the first is the default orbit camera.
CAMERAS = [
    ([0.0, 0.0, 0.0], 2.0, 30.0, 45.0),
    ([0.2, 0.0, -0.1], 3.0, 200.0, 70.0),
    ([0.0, 0.3, 0.0], 1.5, -60.0, 20.0),
    ([-0.3, 0.0, 0.4], 2.5, 120.0, 80.0),
]


@pytest.fixture(scope="module")
def ibl(inputs):
    return inputs[1]


@pytest.fixture(scope="module")
def grey_material():
    """One grey dielectric layer: the land's roughness is ROUGHNESS and F0 is 0.04 everywhere."""
    return mervane.MaterialSet.custom(GREY, 0.0, ROUGHNESS)


def camera(cam):
    target, radius, phi, theta = cam
    return dict(cam_target=target, cam_radius=radius, cam_phi_deg=phi, cam_theta_deg=theta)


def frame_params(**changes):
    values = dict(size=(N, N), gamma=1.0, z_scale=1.0, shadows=Section(
        enabled=False, technique="PCF", resolution=512, cascades=1, max_distance=100.0, softness=0.0,
        intensity=1.0, slope_scale_bias=0.0, depth_bias=0.0, normal_bias=0.0, pcss_light_radius=0.0))
    values.update(changes)
    return params(mervane, **values)


def draw(renderer, materials, ibl, heights, **changes):
    return image(renderer.render_terrain_pbr_pom(materials, ibl, frame_params(**changes), heights))


def grey_of(px):
    return px[..., :3].astype(float).mean(axis=2)


def flat(level=0.25):
    return np.full((N, N), level, np.float32)


def ramp(lo=0.0, hi=1.0):
    """Heights rising along x from lo to hi."""
    return np.ascontiguousarray(np.tile(np.linspace(lo, hi, N, dtype=np.float32), (N, 1)))


def slope():
    return ramp(0.2, 0.8)


# ---------------------------------------------------------------- view vector


@pytest.mark.parametrize("cam", CAMERAS)
def test_n_dot_v_and_fresnel_follow_the_orbit_eye_on_flat_ground(renderer, grey_material, ibl, cam):
    """Modes 10 (n.v) and 9 (split Fresnel) on flat ground, whose normal is +Y: n.v is the view vector's y."""
    heights = flat()
    eye = ref.orbit_eye(*cam)
    view = ref.view_vector(eye, ref.world_position(heights, 1.0))
    n_dot_v = np.clip(view[..., 1], 0, 1)
    got = grey_of(draw(renderer, grey_material, ibl, heights, debug_mode=10, **camera(cam)))
    assert np.abs(got - n_dot_v * 255).max() <= 1.0
    fresnel = ref.fresnel_split(n_dot_v, ROUGHNESS)
    got = grey_of(draw(renderer, grey_material, ibl, heights, debug_mode=9, **camera(cam)))
    assert np.abs(got - fresnel * 255).max() <= 1.0


# (cam_target, cam_radius, cam_phi_deg, cam_theta_deg) of mesh-mode frames over a terrain of span 2: looking
# north from the south, steeply down from the north-west and from the south-west.
MESH_CAMERAS = [
    ([0.0, 0.0, 0.0], 3.0, 90.0, 140.0),
    ([0.2, 0.0, 0.0], 2.5, 135.0, 60.0),
    ([0.0, -0.2, 0.0], 2.0, 45.0, 110.0),
]
MESH_W, MESH_H, MESH_Z = 96, 64, 0.4


def mesh_frame(renderer, materials, ibl, level, cam, water=False, **changes):
    """A mesh-mode frame of flat ground at `level`, with the plane points its pixel centres see."""
    heights = np.full((N, N), level, np.float32)
    frame = renderer.render_terrain_pbr_pom(
        materials, ibl, frame_params(size=(MESH_W, MESH_H), camera_mode="mesh", terrain_span=2.0, z_scale=MESH_Z,
                                     clip=(0.01, 100.0), **camera(cam), **changes),
        heights, water_mask=np.ones_like(heights) if water else None)
    eye = ref.mesh_orbit_eye(*cam)
    # The mesh is drawn lowered by the centre of the height range (0, 1).
    hits = ref.mesh_plane_hits(eye, cam[0], MESH_W, MESH_H, 55.0, (level - 0.5) * MESH_Z)
    inside = (np.abs(hits[..., 0]) < 0.97) & (np.abs(hits[..., 1]) < 0.97)
    return frame.to_numpy()[..., :3].astype(float), eye, hits, inside


@pytest.mark.parametrize("cam", MESH_CAMERAS)
def test_mesh_view_n_dot_v_and_fresnel_follow_the_drawn_surface(renderer, grey_material, ibl, cam):
    """In mesh mode the surface is drawn Z-up: n.v of flat ground is the up part of the eye offset."""
    got, eye, hits, inside = mesh_frame(renderer, grey_material, ibl, 0.25, cam, debug_mode=10)
    n_dot_v = np.clip(ref.mesh_view_vector(eye, hits)[..., 1], 0, 1)
    assert inside.mean() > 0.15
    assert np.abs(got.mean(axis=2) - n_dot_v * 255)[inside].max() <= 1.0
    got, *_ = mesh_frame(renderer, grey_material, ibl, 0.25, cam, debug_mode=9)
    fresnel = ref.fresnel_split(n_dot_v, ROUGHNESS)
    assert np.abs(got.mean(axis=2) - fresnel * 255)[inside].max() <= 1.0


@pytest.mark.parametrize("cam", MESH_CAMERAS)
def test_mesh_view_water_shows_the_sun_glint_where_the_sun_mirrors(renderer, grey_material, ibl, intensity, cam):
    """Water without image-based light: scatter plus the glint of the sun placed to mirror into the frame centre."""
    intensity(0.0)
    level, depth = 0.1, 0.5  # a binary mask takes its depth from the height: 1 - 0.1 / 0.2
    eye = ref.mesh_orbit_eye(*cam)
    hits = ref.mesh_plane_hits(eye, cam[0], MESH_W, MESH_H, 55.0, (level - 0.5) * MESH_Z)
    world = np.concatenate([hits[..., :2], np.full(hits.shape[:2] + (1,), level * MESH_Z)], axis=-1)
    view = ref.mesh_view_vector(eye, hits)
    centre = (MESH_H // 2, MESH_W // 2)
    n = ref.wave_normal(world[centre], depth)
    sun = 2 * (n @ view[centre]) * n - view[centre]
    azimuth, elevation = math.degrees(math.atan2(sun[2], sun[0])), math.degrees(math.asin(sun[1]))
    got, _, _, inside = mesh_frame(renderer, grey_material, ibl, level, cam, water=True, azimuth=azimuth,
                                   elevation=elevation)
    expected = ref.filmic(ref.water_shading(world, view, sun, (3.0, 3.0, 3.0), depth)) * 255
    assert inside[centre] and got[centre].min() >= 250
    assert np.abs(got - expected)[inside].max() <= 2.0


@pytest.mark.parametrize("phi", [0.0, 90.0, 210.0])
def test_mesh_view_n_dot_v_of_a_tilted_plane_from_around_it(renderer, grey_material, ibl, phi):
    """A plane tilted 20 degrees towards the south-west, seen 40 degrees from above at three azimuths: n.v is the
    plane's Z-up normal against each pixel's ray, so the height normal, the view vector and the orbit agree."""
    a, b = 0.6, 0.4  # height per map width along u and v
    z = math.tan(math.radians(20.0)) * 2.0 / math.hypot(a, b)
    c = (np.arange(N, dtype=np.float32) + 0.5) / N - 0.5
    u, v = np.meshgrid(c, c)
    heights = np.ascontiguousarray((0.5 + a * u + b * v).astype(np.float32))
    cam = ([0.0, 0.0, 0.0], 3.0, phi, 40.0)
    frame = renderer.render_terrain_pbr_pom(
        grey_material, ibl, frame_params(size=(MESH_W, MESH_H), camera_mode="mesh", terrain_span=2.0, z_scale=z,
                                         clip=(0.01, 100.0), debug_mode=10, **camera(cam),
                                         triplanar=Section(scale=6.0, blend_sharpness=4.0, normal_strength=1.0)),
        heights)
    got = frame.to_numpy()[..., :3].astype(float).mean(axis=2)
    eye = ref.mesh_orbit_eye(*cam)
    hits = ref.mesh_plane_hits(eye, cam[0], MESH_W, MESH_H, 55.0, 0.0)
    near = np.nan_to_num(np.hypot(hits[..., 0], hits[..., 1]), nan=9.0) < 0.5  # well inside the map
    n = ref.normalize(np.array([-a * z / 2.0, -b * z / 2.0, 1.0]))
    expected = np.clip(ref.normalize(eye - hits) @ n, 0, 1) * 255
    assert near.sum() > 150
    assert np.abs(got - expected)[near].max() <= 2.0


# ---------------------------------------------------------------- image-based lighting


@pytest.fixture
def intensity(ibl):
    """Sets the IBL intensity for one test and restores it."""
    before = ibl.intensity

    def set_to(value):
        ibl.intensity = value

    yield set_to
    ibl.intensity = before


@pytest.mark.parametrize("mode", [13, 14, 15])
def test_ibl_terms_scale_with_the_intensity(renderer, grey_material, ibl, intensity, mode):
    """Modes 13-15 show the IBL total, diffuse and specular over 4: linear in the intensity, 0 at 0."""
    heights = slope()
    frames = {}
    for value in (0.0, 1.0, 4.0):
        intensity(value)
        frames[value] = draw(renderer, grey_material, ibl, heights, debug_mode=mode, z_scale=10.0)[..., :3]
    one = frames[1.0].astype(float)
    assert one.max() >= 8
    assert not frames[0.0].any()
    assert np.abs(frames[4.0] - np.clip(4 * one, 0, 255)).max() <= 4.5


@pytest.mark.parametrize("bad", [float("nan"), float("inf"), 1e25])
@pytest.mark.parametrize("mode", [0, 13])
def test_an_ibl_intensity_that_would_spoil_the_frame_is_refused(renderer, grey_material, ibl, intensity, bad, mode):
    """NaN and inf dropped the IBL term without a word and 1e25 drew the terrain black: each is
    refused and the frame keeps the intensity before."""
    heights = slope()
    intensity(2.0)
    before = draw(renderer, grey_material, ibl, heights, debug_mode=mode, z_scale=10.0)
    with pytest.raises(ValueError, match=r"^intensity must be (finite as a 32-bit float|<= 10000)"):
        intensity(bad)
    assert np.array_equal(draw(renderer, grey_material, ibl, heights, debug_mode=mode, z_scale=10.0), before)


# ---------------------------------------------------------------- parallax

POM = dict(scale=0.06, min_steps=8, max_steps=32, refine_steps=5)


def pom_section(**changes):
    values = dict(enabled=True, shadow=False, occlusion=False, **POM)
    values.update(changes)
    return Section(**values)


@pytest.mark.parametrize("cam", CAMERAS)
@pytest.mark.parametrize("heights, z_scale", [(slope(), 10.0), (flat(0.5), 1.0)], ids=["slope", "flat"])
def test_parallax_offset_matches_the_march_and_refinement(renderer, grey_material, ibl, cam, heights, z_scale):
    """Mode 18 shows 10 x the parallax shift, on a slope and on flat ground."""
    eye = ref.orbit_eye(*cam)
    view = ref.view_vector(eye, ref.world_position(heights, z_scale))
    expected = np.clip(ref.parallax_offset(heights, view, **POM) * 10, 0, 1) * 255
    got = grey_of(draw(renderer, grey_material, ibl, heights, debug_mode=18, z_scale=z_scale, pom=pom_section(),
                       **camera(cam)))
    assert expected.max() > 20
    # A march step may land on a texel edge and go the other way there: a few pixels may differ.
    off = np.abs(got - expected) > 1.5
    assert off.mean() < 0.02, (np.round(got[::8, ::8]), np.round(expected[::8, ::8]))


@pytest.mark.parametrize("cam", CAMERAS[:2])
def test_parallax_leaves_flat_ground_unchanged(renderer, grey_material, ibl, cam):
    heights = flat(0.5)
    on = draw(renderer, grey_material, ibl, heights, pom=pom_section(), **camera(cam))
    off = draw(renderer, grey_material, ibl, heights, pom=pom_section(enabled=False), **camera(cam))
    # A NaN colour would be written as 0.
    assert np.array_equal(on, off) and (on[..., :3].max(axis=2) > 0).all()


# ---------------------------------------------------------------- colour map and overlay

VIRIDIS = matplotlib.colormaps["viridis"]


def viridis_overlay(**kw):
    """A Colormap1D holding matplotlib's viridis table, one stop per entry."""
    colours = np.asarray(VIRIDIS.colors)
    stops = [(i / 255, matplotlib.colors.to_hex(c)) for i, c in enumerate(colours)]
    return mervane.OverlayLayer.from_colormap1d(mervane.Colormap1D.from_stops(stops, (0.0, 1.0)), **kw)


def sampled_viridis(t):
    """matplotlib's viridis at t as the 256-entry table reads with linear filtering (8-bit entries)."""
    table = np.round(np.asarray(VIRIDIS.colors) * 255) / 255
    x = np.clip(t, 0, 1) * 256 - 0.5
    return np.stack([np.interp(x, np.arange(256), table[:, k]) for k in range(3)], axis=-1)


def aov_image(kind, renderer, materials, ibl, heights, folder, **changes):
    """The "albedo" or "normal" AOV of a frame as float RGB, row 0 at the bottom."""
    _, aov = renderer.render_with_aov(materials, ibl, frame_params(**changes), heights)
    path = folder / f"{kind}.png"
    getattr(aov, f"save_{kind}")(str(path))
    return np.flipud(np.asarray(Image.open(path).convert("RGB"))).astype(float)


@pytest.mark.parametrize("mode, strength, domain, offset", [
    ("colormap", 0.5, (0.0, 1.0), 0.0),
    ("colormap", 0.5, (0.25, 0.75), 0.0),   # below and above the domain: the end colours
    ("colormap", 0.5, (0.0, 1.0), -0.3),
    ("mix", 1.0, (0.0, 1.0), 0.0),
    ("mix", 0.3, (0.2, 0.9), 0.1),
    ("mix", 0.0, (0.0, 1.0), 0.0),
    ("material", 0.7, (0.0, 1.0), 0.0),  # the overlay (strength 1, alpha blend) leaves the material alone
])
def test_albedo_modes_take_the_colour_map_over_the_overlay_domain(renderer, grey_material, ibl, tmp_path, mode,
                                                                   strength, domain, offset):
    """The land albedo (AOV) is the overlay's colour (colormap), its mix with the material (mix) or the material
    alone (material), then hue-shifted."""
    heights = ramp()
    overlay = viridis_overlay(domain=domain, offset=offset)
    got = aov_image("albedo", renderer, grey_material, ibl, heights, tmp_path, albedo_mode=mode,
                    colormap_strength=strength, overlays=[overlay])
    norm = np.clip((heights.astype(np.float64) + offset - domain[0]) / (domain[1] - domain[0]), 0, 1)
    colour = sampled_viridis(norm)
    if mode != "colormap":
        material = ref.srgb_to_linear(round(GREY[0] * 255) / 255)
        colour = material + (colour - material) * (strength if mode == "mix" else 0.0)
    # The hue turns with the ramp's slope: 1 - cos of its angle, from the drawn surface's normal.
    slope_factor = 1.0 - np.abs(ref.height_normal(heights, 1.0)[..., 1])
    expected = ref.hue_variation(colour, slope_factor, norm) * 255
    assert np.abs(got - expected).max() <= 3.0


# ---------------------------------------------------------------- height curves


def bump():
    y, x = np.mgrid[0:N, 0:N].astype(np.float32) / (N - 1)
    return np.ascontiguousarray((0.9 * np.exp(-((x - 0.4) ** 2 + (y - 0.6) ** 2) / 0.08)).astype(np.float32))


LUT = [0.5 + 0.5 * math.sin((i / 255 - 0.5) * math.pi) for i in range(256)]


@pytest.mark.parametrize("curve", [
    dict(mode="linear"),
    dict(mode="pow", power=2.5),
    dict(mode="pow", power=0.4, strength=0.6),
    dict(mode="smoothstep"),
    dict(mode="lut", lut=LUT),
    dict(mode="lut", lut=LUT, strength=0.5),
])
def test_height_curves_reshape_the_normals(renderer, grey_material, ibl, tmp_path, curve):
    """The AOV normal is the Sobel normal of the curved heights, mapped to n * 0.5 + 0.5."""
    heights, z_scale = bump(), 2.0
    curve = dict(dict(strength=1.0, power=1.0), **curve)
    keys = dict(height_curve_mode=curve["mode"], height_curve_strength=curve["strength"],
                height_curve_power=curve["power"])
    if "lut" in curve:
        keys["height_curve_lut"] = curve["lut"]
    got = aov_image("normal", renderer, grey_material, ibl, heights, tmp_path, z_scale=z_scale, **keys)
    expected = (ref.height_normal(heights, z_scale, **curve) * 0.5 + 0.5) * 255
    assert np.abs(got - expected).max() <= 1.5


# ---------------------------------------------------------------- height-field passes

SPAN, RELIEF = 1000.0, 150.0  # a terrain 1000 units wide and 150 high, as a DEM in metres would give


def passes_frame(renderer, materials, ibl, heights, mode, **sections):
    return grey_of(draw(renderer, materials, ibl, heights, debug_mode=mode, terrain_span=SPAN, z_scale=RELIEF,
                        light=Section(light_type="directional", azimuth_deg=20.0, elevation_deg=12.0, intensity=3.0,
                                      color=(1.0, 1.0, 1.0)), **sections))


def upsample(values, n):
    """The main pass reads the map bilinearly at each pixel centre of an n x n frame."""
    return ref.bilinear(values, ref.pixel_uv(n))


@pytest.mark.parametrize("section", [
    dict(),  # every setting at its default: half size, 6 directions of 16 steps up to 200 units
    dict(resolution_scale=1.0, directions=8, steps=24, max_distance=300.0, strength=0.7),
])
def test_height_ao_darkens_the_frame_as_its_march_gives(renderer, grey_material, ibl, section):
    """Mode 28 shows coarse AO x height AO: with the section on, each pixel is its off value times the march's AO."""
    heights = bump()
    off = passes_frame(renderer, grey_material, ibl, heights, 28)
    on = passes_frame(renderer, grey_material, ibl, heights, 28, height_ao=Section(enabled=True, **section))
    settings = {k: v for k, v in section.items() if k != "resolution_scale"}
    out = max(1, int(N * section.get("resolution_scale", 0.5)))
    ao = upsample(ref.height_ao(heights, out, SPAN, RELIEF, **settings), N)
    assert (off - on).max() > 10
    assert np.mean(np.abs(on - off * ao) > 1.5) < 0.01


@pytest.mark.parametrize("low, high, z_scale, seen", [
    (0.0, 1.0, RELIEF, lambda unit: unit),  # normalised: the map as it is
    (236.0, 1076.0, RELIEF / 840.0, lambda unit: unit),  # the same map in metres with its range: the same AO
    (0.2, 0.6, RELIEF / 0.4, lambda unit: np.clip((unit - 0.2) / 0.4, 0, 1)),  # heights beyond the range clamped
], ids=["normalised", "metres", "clamped"])
def test_coarse_ao_reads_heights_as_fractions_of_the_range(renderer, grey_material, ibl, low, high, z_scale, seen):
    """Mode 28 without height AO shows the coarse horizon AO of the heights as fractions of clamp.height_range."""
    unit = bump()
    heights = np.ascontiguousarray((low + unit * (high - low)).astype(np.float32)) if high > 1 else unit
    clamp = Section(height_range=(low, high), slope_range=(0.0, 1.0), ambient_range=(0.0, 1.0),
                    shadow_range=(0.0, 1.0), occlusion_range=(0.0, 1.0))
    got = grey_of(draw(renderer, grey_material, ibl, heights, debug_mode=28, terrain_span=SPAN, z_scale=z_scale,
                       clamp=clamp))
    expected = ref.coarse_ao(seen(unit)) * 255
    assert got.min() < 240
    assert np.abs(got - expected).max() <= 1.0


@pytest.mark.parametrize("section", [dict(), dict(resolution_scale=1.0, samples=1, softness=0.0, bias=0.5)])
def test_sun_visibility_shades_the_frame_as_its_march_gives(renderer, grey_material, ibl, section):
    """Mode 29 shows the sun-visibility texel; the sun stands at azimuth 20, elevation 12."""
    heights = bump()
    got = passes_frame(renderer, grey_material, ibl, heights, 29, sun_visibility=Section(enabled=True, **section))
    a, e = math.radians(20.0), math.radians(12.0)
    sun = (math.cos(e) * math.cos(a), math.sin(e), math.cos(e) * math.sin(a))
    settings = {k: v for k, v in section.items() if k != "resolution_scale"}
    out = max(1, int(N * section.get("resolution_scale", 0.5)))
    expected = upsample(ref.sun_visibility(heights, out, SPAN, RELIEF, sun, **settings), N) * 255
    assert got.min() < 128
    assert np.mean(np.abs(got - expected) > 1.5) < 0.01
