"""The mesh camera: an upright orbit over the Z-up map and the nearest surface hiding what lies behind it.

Frames use debug mode 4, which paints water cyan, land magenta and leaves the clear colour elsewhere, so each
pixel says what it sees; where that should be is computed here from the camera's geometry.
"""

import numpy as np
import pytest
from PIL import Image

import mervane
import shading_reference as ref
from renderer_support import params
from terrain_support import Section

N = 64
SPAN = 2.0
W, H = 128, 96
FOV = 55.0
NO_SHADOWS = Section(enabled=False, technique="PCF", resolution=512, cascades=1, max_distance=100.0, softness=0.0,
                     intensity=1.0, slope_scale_bias=0.0, depth_bias=0.0, normal_bias=0.0, pcss_light_radius=0.0)


def classes(renderer, inputs, heights, mask, phi, theta, radius, z_scale, target=(0.0, 0.0, 0.0), samples=1):
    """(water, land) pixel masks of a debug-4 mesh frame, row 0 at the top."""
    p = params(mervane, size=(W, H), camera_mode="mesh", terrain_span=SPAN, z_scale=z_scale, clip=(0.01, 100.0),
               cam_target=list(target), cam_radius=radius, cam_phi_deg=phi, cam_theta_deg=theta, debug_mode=4,
               msaa_samples=samples, shadows=NO_SHADOWS)
    px = renderer.render_terrain_pbr_pom(*inputs, p, heights, water_mask=mask).to_numpy()[..., :3].astype(int)
    return (px[..., 0] < 128) & (px[..., 1] > 128), (px[..., 0] > 128) & (px[..., 1] < 128)


def texel_region(rows, cols):
    """Mask of N x N texels; height-map row 0 lies on the south edge (y = -SPAN / 2)."""
    m = np.zeros((N, N), np.float32)
    m[rows, cols] = 1.0
    return m


def seen_on_plane(eye, target, plane_z, region):
    """Pixels whose ray meets the plane z = plane_z inside the region's texels (nothing in front)."""
    hits = ref.mesh_plane_hits(eye, target, W, H, FOV, plane_z)
    uv = hits[..., :2] / SPAN + 0.5
    inside = np.all((uv >= 0) & (uv < 1), axis=-1)
    idx = np.clip(np.nan_to_num(uv * N, nan=0).astype(int), 0, N - 1)
    return inside & (region[idx[..., 1], idx[..., 0]] > 0)


def edge_mismatch(got, expected):
    """Pixels where the two masks differ, apart from those on the expected mask's edge."""
    grown, shrunk = expected.copy(), expected.copy()
    for axis in (0, 1):
        for step in (1, -1):
            grown |= np.roll(expected, step, axis=axis)
            shrunk &= np.roll(expected, step, axis=axis)
    return (got & ~grown) | (shrunk & ~got)


# A north-east patch on the north edge: placed wrongly by a roll, a mirror or an eye below the map.
MARKER = texel_region(slice(56, 64), slice(36, 52))


@pytest.mark.parametrize("phi, theta", [(30, 50), (90, 50), (150, 50), (210, 50), (300, 50), (300, 130),
                                        (90, 138), (90, 90)])
def test_orbit_views_are_upright_and_show_the_map_where_the_camera_puts_it(renderer, inputs, phi, theta):
    """Phi turns the eye about the map's up axis, theta keeps it above the map: the up axis projects straight up
    the image, and the whole map and a marker on its north edge appear where that camera projects them."""
    target, radius, z_scale = (0.1, -0.05, 0.0), 3.2, 0.4
    eye = ref.mesh_orbit_eye(target, radius, phi, theta)
    assert eye[2] > target[2] + 1.0
    base, top = ref.mesh_project(eye, target, W, H, FOV, [target, np.add(target, (0.0, 0.0, 0.3))])
    if theta != 90:
        assert top[1] < base[1] - 5 and abs(top[0] - base[0]) < 1e-3
    else:
        # Straight above, north (+y) is up the image and east (+x) to the right.
        east, north = ref.mesh_project(eye, target, W, H, FOV,
                                       [np.add(target, (0.3, 0.0, 0.0)), np.add(target, (0.0, 0.3, 0.0))])
        assert east[0] > base[0] + 5 and north[1] < base[1] - 5

    heights = np.full((N, N), 0.5, np.float32)  # drawn at z = 0: the mesh is lowered by the height range's centre
    water, land = classes(renderer, inputs, heights, MARKER, phi, theta, radius, z_scale, target)
    expected_map = seen_on_plane(eye, target, 0.0, np.ones((N, N)))
    expected_marker = seen_on_plane(eye, target, 0.0, MARKER)
    assert expected_marker.sum() > 20 and expected_map.sum() > 1500
    assert edge_mismatch(water | land, expected_map).sum() == 0
    assert edge_mismatch(water, expected_marker).sum() == 0


def hidden(eye, target, plane_z, region, heights, z_scale):
    """How many pixels' rays meet the plane inside the region, and how many of those first pass under the
    surface (marched in NumPy over the texels, drawn at (h - 0.5) * z_scale)."""
    seen = seen_on_plane(eye, target, plane_z, region)
    hits = ref.mesh_plane_hits(eye, target, W, H, FOV, plane_z)[seen]
    t = np.linspace(0.0, 0.9995, 2000)[:, None, None]
    points = eye + (hits - eye) * t
    uv = points[..., :2] / SPAN + 0.5
    on_map = np.all((uv >= 0) & (uv < 1), axis=-1)
    idx = np.clip((uv * N).astype(int), 0, N - 1)
    under = on_map & (points[..., 2] < (heights[idx[..., 1], idx[..., 0]] - 0.5) * z_scale)
    return seen.sum(), under.any(axis=0).sum()


# A wall 0.5 high (height 1 at z_scale 0.5) ringing a pool of water on ground at height 0.
WALLED = np.zeros((N, N), np.float32)
WALLED[20:44, 20:44] = 1.0
WALLED[22:42, 22:42] = 0.0
POOL = texel_region(slice(22, 42), slice(22, 42))


@pytest.mark.parametrize("samples", [1, 4])
@pytest.mark.parametrize("phi", [0, 90, 180, 270])
def test_a_wall_hides_the_water_behind_it_from_every_side(renderer, inputs, phi, samples):
    """Low over the ground the wall stands in front of all of the pool, which must not show; from high above
    the pool shows."""
    eye = ref.mesh_orbit_eye((0.0, 0.0, 0.0), 3.0, phi, 12.0)
    on_screen, behind_wall = hidden(eye, (0.0, 0.0, 0.0), -0.25, POOL, WALLED, 0.5)
    assert on_screen > 30 and behind_wall == on_screen
    water, land = classes(renderer, inputs, WALLED, POOL, phi, 12.0, 3.0, 0.5, samples=samples)
    assert land.sum() > 1500
    assert water.sum() == 0
    water, _ = classes(renderer, inputs, WALLED, POOL, phi, 80.0, 3.0, 0.5, samples=samples)
    assert water.sum() > 100


# A ridge across the map (rows 18 to 30, crest 1 at row 24) south of a valley whose floor (rows 34 to 46) is water.
RIDGE = np.tile(np.clip(1.0 - np.abs(np.arange(N) - 24.0) / 6.0, 0.0, 1.0)[:, None], (1, N)).astype(np.float32)
VALLEY = texel_region(slice(34, 46), slice(0, N))


def test_a_ridge_hides_the_valley_behind_it(renderer, inputs):
    """From the south, low, the ridge hides the whole valley; from the north the valley shows where it lies."""
    target = (0.0, 0.0, 0.0)
    south = ref.mesh_orbit_eye(target, 3.0, 270.0, 10.0)
    on_screen, behind_ridge = hidden(south, target, -0.25, VALLEY, RIDGE, 0.5)
    assert on_screen > 100 and behind_ridge == on_screen
    water, land = classes(renderer, inputs, RIDGE, VALLEY, 270.0, 10.0, 3.0, 0.5)
    assert water.sum() == 0 and land.sum() > 1500

    north = ref.mesh_orbit_eye(target, 3.0, 90.0, 10.0)
    expected = seen_on_plane(north, target, -0.25, VALLEY)
    assert hidden(north, target, -0.25, VALLEY, RIDGE, 0.5)[1] == 0
    water, _ = classes(renderer, inputs, RIDGE, VALLEY, 90.0, 10.0, 3.0, 0.5)
    assert expected.sum() > 100
    assert edge_mismatch(water, expected).sum() == 0


def map_coverage(eye, target, k=8):
    """Share of each pixel that sees the flat map at z = 0, from k x k rays per pixel."""
    hits = ref.mesh_plane_hits(eye, target, W * k, H * k, FOV, 0.0)
    inside = np.all(np.abs(np.nan_to_num(hits[..., :2], nan=9.0)) < SPAN / 2, axis=-1)
    return inside.reshape(H, k, W, k).mean(axis=(1, 3))


def flat_map_frame(renderer, inputs, phi, theta, samples, aov=False, debug_mode=4):
    p = params(mervane, size=(W, H), camera_mode="mesh", terrain_span=SPAN, z_scale=0.4, clip=(0.01, 100.0),
               cam_target=[0.1, -0.05, 0.0], cam_radius=3.2, cam_phi_deg=phi, cam_theta_deg=theta,
               debug_mode=debug_mode, msaa_samples=samples, shadows=NO_SHADOWS)
    heights = np.full((N, N), 0.5, np.float32)
    if not aov:
        return renderer.render_terrain_pbr_pom(*inputs, p, heights).to_numpy()[..., :3].astype(float)
    return renderer.render_with_aov(*inputs, p, heights)


@pytest.mark.parametrize("phi, theta", [(30, 50), (120, 65), (250, 40)])
def test_four_samples_shade_outline_pixels_by_the_share_of_the_map_over_them(renderer, inputs, phi, theta):
    """At 4 samples a pixel on the map's outline mixes the map's colour with the clear colour in proportion to the
    share of the pixel the map covers (8 x 8 rays per pixel), to within a sample; at 1 sample each pixel is all
    map or none. The map's total ink equals its projected area."""
    eye = ref.mesh_orbit_eye((0.1, -0.05, 0.0), 3.2, phi, theta)
    exact = map_coverage(eye, (0.1, -0.05, 0.0))
    one = flat_map_frame(renderer, inputs, phi, theta, 1)
    four = flat_map_frame(renderer, inputs, phi, theta, 4)
    land, clear = one[exact == 1].mean(axis=0), one[exact == 0].mean(axis=0)
    axis = int(np.argmax(np.abs(land - clear)))
    share = lambda px: (px[..., axis] - clear[axis]) / (land[axis] - clear[axis])  # noqa: E731
    outline = (exact > 0) & (exact < 1)
    assert outline.sum() > 100
    assert np.isin(np.round(share(one[outline]), 2), (0.0, 1.0)).all()
    got = share(four)
    assert np.abs(got[outline] - exact[outline]).max() < 0.45
    assert np.abs(got[outline] - exact[outline]).mean() < 0.15
    assert abs(got.sum() - exact.sum()) < 0.01 * exact.sum()
    assert len(np.unique(np.round(got[outline] * 4))) >= 4  # partial shares, not a hard edge


def test_four_sample_aovs_match_one_sample_inside_and_blend_on_the_outline(renderer, inputs, tmp_path):
    """render_with_aov at 4 samples: the colour frame is the plain frame's; albedo and normal equal the 1-sample
    AOVs where the map covers the whole pixel and lie between map and clear values on its outline."""
    eye = ref.mesh_orbit_eye((0.1, -0.05, 0.0), 3.2, 30, 50)
    exact = map_coverage(eye, (0.1, -0.05, 0.0))
    frames = {}
    for samples in (1, 4):
        frame, aov = flat_map_frame(renderer, inputs, 30, 50, samples, aov=True, debug_mode=0)
        frames[samples] = frame.to_numpy()[..., :3].astype(float)
        for kind in ("albedo", "normal"):
            path = tmp_path / f"{kind}{samples}.png"
            getattr(aov, f"save_{kind}")(str(path))
            frames[samples, kind] = np.asarray(Image.open(path).convert("RGB")).astype(float)
    assert (frames[4] == flat_map_frame(renderer, inputs, 30, 50, 4, debug_mode=0)).all()
    inside, outline = exact == 1, (exact > 0) & (exact < 1)
    for kind in ("albedo", "normal"):
        one, four = frames[1, kind], frames[4, kind]
        assert np.abs(four[inside] - one[inside]).max() <= 1
        value = one[inside].mean(axis=0)
        c = int(np.argmax(value))
        assert value[c] > 20
        mixed = four[outline][:, c]
        assert (mixed <= value[c] + 1).all()
        assert ((mixed > 2) & (mixed < value[c] - 2)).mean() > 0.3
