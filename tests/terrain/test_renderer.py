"""TerrainRenderer on lavapipe: lit frames, debug modes, AOVs, render scale, lights and bad input."""

import numpy as np
import pytest
from PIL import Image

import mervane
from renderer_support import image, params, ridge, write_sky
from terrain_support import Section



def aov_pixels(aov, kind, folder):
    """One AOV read back through its PNG (alpha written as 255)."""
    path = folder / f"{kind}.png"
    getattr(aov, f"save_{kind}")(str(path))
    return np.asarray(Image.open(path).convert("RGBA"))


def render(renderer, inputs, p, heights, **kw):
    materials, ibl = inputs
    return renderer.render_terrain_pbr_pom(materials, ibl, p, heights, **kw)


def test_text_forms_name_the_empty_feature_set(renderer):
    assert renderer.info() == "TerrainRenderer(backend=wgpu, device=Features([]))"
    assert repr(renderer) == "TerrainRenderer(features=Features([]))"


@pytest.mark.parametrize("azimuth, lit_side", [(0.0, "right"), (180.0, "left")])
def test_the_slope_facing_the_sun_is_brighter(renderer, inputs, azimuth, lit_side):
    """The ridge's slopes face -x (left) and +x (right); the sun's azimuth picks the bright one."""
    px = image(render(renderer, inputs, params(mervane, azimuth=azimuth, elevation=30.0), ridge()))
    lum = px[..., :3].astype(float).mean(axis=2)
    left, right = lum[:, 4:28].mean(), lum[:, 36:60].mean()
    bright, dark = (right, left) if lit_side == "right" else (left, right)
    assert bright > dark + 10
    assert (px[..., 3] == 255).all()


@pytest.mark.parametrize("changes", [{}, dict(pom=Section(enabled=True, scale=0.04, min_steps=4, max_steps=16,
                                                         refine_steps=2, shadow=True, occlusion=True))])
def test_heights_varying_across_the_columns_draw_every_column_in_one_colour(renderer, inputs, changes):
    """No seam where the two triangles covering the frame meet: the ridge is the same down each column."""
    px = image(render(renderer, inputs, params(mervane, **changes), ridge()))[..., :3].astype(int)
    assert (px.max(axis=0) - px.min(axis=0)).max() <= 1


def test_the_sun_elevation_brightens_flat_ground(renderer, inputs):
    flat = np.full((32, 32), 0.5, np.float32)
    low = image(render(renderer, inputs, params(mervane, elevation=5.0), flat))[..., :3].mean()
    high = image(render(renderer, inputs, params(mervane, elevation=85.0), flat))[..., :3].mean()
    assert high > low + 5


def test_water_follows_the_mask(renderer, inputs):
    heights = np.full((64, 64), 0.5, np.float32)
    mask = np.zeros_like(heights)
    mask[:, :32] = 1.0
    px = image(render(renderer, inputs, params(mervane), heights, water_mask=mask)).astype(int)
    water, land = px[:, 4:28, :3], px[:, 36:60, :3]
    assert (water[..., 2] > water[..., 0] + 40).all()
    assert abs(land[..., 2].mean() - water[..., 2].mean()) > 20


def test_a_mask_of_another_shape_renders_without_water(renderer, inputs):
    heights = np.full((16, 16), 0.5, np.float32)
    p = params(mervane, size=(16, 16))
    plain = render(renderer, inputs, p, heights).to_numpy()
    masked = render(renderer, inputs, p, heights, water_mask=np.ones((16, 17), np.float32)).to_numpy()
    assert np.array_equal(plain, masked)


# Raw debug modes (written as is, no stamp, no encoding) and colour-replacing ones (stamped, then
# encoded with gamma 2.2) over a flat map whose left half is water at 0.5.
@pytest.mark.parametrize("mode, water, land", [
    (4, (0, 255, 255), (255, 0, 255)),
    (5, (127, 127, 127), (0, 0, 0)),
    (16, (0, 0, 0), (0, 0, 0)),          # the split IBL sum recomposes the reference exactly
    (26, (0, 0, 0), (0, 0, 0)),          # one mip level: level 0
    (27, (255, 255, 255), (255, 255, 255)),  # level fade 1
    (29, (255, 255, 255), (255, 255, 255)),  # sun-visibility fallback 1.0
    (31, (255, 255, 255), (255, 255, 255)),  # no shadow: factor 1
    (33, (0, 0, 255), (0, 0, 255)),          # the frame's technique: PCSS
    (100, (0, 123, 255), (81, 81, 81)),
    (110, (255, 0, 0), (255, 0, 0)),
])
def test_debug_modes_give_their_pixels(renderer, inputs, mode, water, land):
    heights = np.full((64, 64), 0.5, np.float32)
    mask = np.zeros_like(heights)
    mask[:, :32] = 0.5
    px = render(renderer, inputs, params(mervane, debug_mode=mode), heights, water_mask=mask).to_numpy()
    body = px[16:, :, :3].astype(int)  # below the 8 x 8 stamp
    assert np.abs(body[:, 4:28] - water).max() <= 1
    assert np.abs(body[:, 36:60] - land).max() <= 1
    if mode == 110:
        # The stamp adds 110 / 255 to blue in the top-left 8 x 8 pixels, before the gamma encoding.
        stamp = round((110 / 255) ** (1 / 2.2) * 255)
        assert np.abs(px[:8, :8, :3].astype(int) - (255, 0, stamp)).max() <= 1
        assert (px[:8, 8:, 2] == 0).all()


def test_mode_7_shades_like_mode_0_apart_from_the_stamp(renderer, inputs):
    heights = ridge(32)
    normal = render(renderer, inputs, params(mervane, size=(32, 32)), heights).to_numpy().astype(int)
    seven = render(renderer, inputs, params(mervane, size=(32, 32), debug_mode=7), heights).to_numpy().astype(int)
    outside = np.ones((32, 32), bool)
    outside[:8, :8] = False
    assert (seven[outside] == normal[outside]).all()
    # The stamp adds 7 / 255 to blue before the gamma 2.2 encoding; red and green stay.
    assert (seven[:8, :8, :2] == normal[:8, :8, :2]).all()
    expected = 255 * ((normal[:8, :8, 2] / 255) ** 2.2 + 7 / 255).clip(0, 1) ** (1 / 2.2)
    assert np.abs(seven[:8, :8, 2] - expected).max() <= 1.5


def test_the_environment_selects_a_debug_mode_unless_the_parameter_does(renderer, inputs, monkeypatch):
    heights = np.full((16, 16), 0.5, np.float32)
    monkeypatch.setenv("QZ_COLOR_DEBUG_MODE", "110")
    by_env = render(renderer, inputs, params(mervane, size=(16, 16)), heights).to_numpy()
    assert (by_env[8:, :, :3] == (255, 0, 0)).all()
    by_param = render(renderer, inputs, params(mervane, size=(16, 16), debug_mode=33), heights).to_numpy()
    assert (by_param[..., :3] == (0, 0, 255)).all()  # the frame's technique, PCSS


@pytest.mark.parametrize("scale, samples, internal", [(1.0, 1, (64, 48)), (0.5, 4, (32, 24)), (0.1, 1, (16, 12))])
def test_render_with_aov_fills_albedo_normal_and_depth(renderer, inputs, tmp_path, scale, samples, internal):
    materials, ibl = inputs
    p = params(mervane, size=(64, 48), render_scale=scale, msaa_samples=samples)
    frame, aov = renderer.render_with_aov(materials, ibl, p, np.full((32, 32), 0.5, np.float32))
    assert frame.size == (64, 48)
    albedo, normal, depth = (aov_pixels(aov, kind, tmp_path) for kind in ("albedo", "normal", "depth"))
    assert albedo.shape == (internal[1], internal[0], 4)
    assert albedo[..., :3].mean() > 10  # written, not the cleared zero
    # Flat ground: the height normal is the up axis (0, 1, 0).
    assert np.abs(normal[..., :3].astype(int) - (128, 255, 128)).max() <= 1
    assert (depth[..., 0] == depth[..., 1]).all() and 0 < depth[..., 0].mean() < 255


def test_raw_debug_modes_leave_the_aovs_empty(renderer, inputs, tmp_path):
    materials, ibl = inputs
    _, aov = renderer.render_with_aov(materials, ibl, params(mervane, size=(16, 16), debug_mode=4),
                                      np.zeros((8, 8), np.float32))
    for kind in ("albedo", "normal", "depth"):
        assert not aov_pixels(aov, kind, tmp_path)[..., :3].any()


def test_render_scale_resamples_to_the_requested_size(renderer, inputs):
    heights = ridge()
    full = render(renderer, inputs, params(mervane), heights).to_numpy().astype(int)
    half = render(renderer, inputs, params(mervane, render_scale=0.5), heights).to_numpy().astype(int)
    assert half.shape == full.shape
    assert np.abs(half[..., :3].mean(axis=(0, 2)) - full[..., :3].mean(axis=(0, 2))).mean() < 12


@pytest.mark.parametrize("changes", [dict(msaa_samples=4), dict(msaa_samples=2), dict(camera_mode="MESH")])
def test_other_sample_counts_and_the_mesh_camera_render(renderer, inputs, changes):
    p = params(mervane, cam_radius=3.0, terrain_span=2.0, z_scale=0.5, **changes)
    px = render(renderer, inputs, p, ridge()).to_numpy()
    assert px.shape == (64, 64, 4) and px[..., :3].std() > 1


def test_nearest_blit_filters_with_anisotropy_render(renderer, inputs):
    """Anisotropy needs linear filters; with nearest ones the blit sampler uses 1 instead of failing."""
    sampling = Section(mag_filter="Nearest", min_filter="Nearest", mip_filter="Nearest", anisotropy=8,
                       address_u="ClampToEdge", address_v="ClampToEdge", address_w="ClampToEdge")
    px = render(renderer, inputs, params(mervane, render_scale=0.25, sampling=sampling), ridge()).to_numpy()
    # Nearest upsampling by 4: blocks of 4 x 4 equal pixels.
    assert (px[::4, ::4] == px[1::4, 1::4]).all()


def test_a_camera_straight_above_gives_the_same_picture_as_one_nearly_above(renderer, inputs):
    above = render(renderer, inputs, params(mervane, cam_theta_deg=0.0), ridge()).to_numpy().astype(int)
    near = render(renderer, inputs, params(mervane, cam_theta_deg=0.01), ridge()).to_numpy().astype(int)
    assert np.abs(above - near).max() <= 2 and above[..., :3].mean() > 10


def test_nan_heights_stay_local(renderer, inputs):
    """NaN samples change only the pixels whose normal reads them; the rest of the frame is as without them."""
    heights = ridge(32)
    plain = image(render(renderer, inputs, params(mervane, size=(32, 32)), heights)).astype(int)
    heights[6:10, 6:10] = np.nan
    holed = image(render(renderer, inputs, params(mervane, size=(32, 32)), heights)).astype(int)
    changed = np.abs(plain - holed).max(axis=2) > 2
    assert not changed[:, 16:].any() and not changed[16:, :].any()
    assert holed[..., :3].mean() > 10


@pytest.mark.parametrize("heights, changes, message", [
    (np.zeros((0, 10), np.float32), {}, "Rendering failed: Heightmap dimensions must be > 0"),
    (np.zeros((1, 70000), np.float32), {}, "Rendering failed: heightmap 70000x1 exceeds the device limit"),
    # a zero-stride view claiming 2**32 samples is refused from its shape, unread
    (np.broadcast_to(np.zeros((), np.float32), (65536, 65536)), {},
     "Rendering failed: heightmap 65536x65536 exceeds the device limit"),
    (np.zeros((4, 4), np.float32), dict(size_px=(0, 16)), "Rendering failed: size_px must be at least 1x1, got 0x16"),
    (np.zeros((4, 4), np.float32), dict(size_px=(30000, 16)), "Rendering failed: output size 30000x16 exceeds"),
    (np.zeros((4, 4), np.float32), dict(size_px=(8000, 16), render_scale=4.0),
     "Rendering failed: internal size 32000x64 exceeds"),
])
def test_sizes_are_refused_with_a_message(renderer, inputs, heights, changes, message):
    with pytest.raises(RuntimeError) as e:
        render(renderer, inputs, params(mervane, size=changes.pop("size_px", (16, 16)), **changes), heights)
    assert str(e.value).startswith(message)


@pytest.mark.parametrize("heights, size, message", [
    (np.zeros((0, 4), np.float32), (16, 16), "Rendering with AOV failed: Heightmap dimensions must be > 0"),
    (np.zeros((4, 4), np.float32), (16, 0), "Rendering with AOV failed: size_px must be at least 1x1, got 16x0"),
])
def test_render_with_aov_failures_name_the_call(renderer, inputs, heights, size, message):
    materials, ibl = inputs
    with pytest.raises(RuntimeError) as e:
        renderer.render_with_aov(materials, ibl, params(mervane, size=size), heights)
    assert str(e.value) == message


def test_the_renderer_stays_usable_after_a_failure(renderer, inputs):
    with pytest.raises(RuntimeError):
        render(renderer, inputs, params(mervane, size=(16, 16)), np.zeros((0, 4), np.float32))
    assert render(renderer, inputs, params(mervane, size=(16, 16)), ridge(16)).to_numpy().any()


@pytest.mark.parametrize("heights, name", [
    (np.zeros((4, 4), np.float64), "heightmap"),
    (np.zeros((4, 4, 1), np.float32), "heightmap"),
    ([[0.0]], "heightmap"),
])
def test_wrong_arrays_are_type_errors_naming_the_argument(renderer, inputs, heights, name):
    with pytest.raises(TypeError, match=f"^argument '{name}': "):
        render(renderer, inputs, params(mervane, size=(16, 16)), heights)
    with pytest.raises(TypeError, match="^argument 'water_mask': "):
        render(renderer, inputs, params(mervane, size=(16, 16)), ridge(4), water_mask=heights)


def test_wrong_classes_and_targets(renderer, inputs):
    materials, ibl = inputs
    p = params(mervane, size=(16, 16))
    with pytest.raises(TypeError, match="^argument 'env_maps': "):
        renderer.render_terrain_pbr_pom(materials, materials, p, ridge(4))
    with pytest.raises(TypeError, match="^argument 'session': "):
        mervane.TerrainRenderer(object())
    with pytest.raises(RuntimeError, match="^Custom render targets not yet supported"):
        renderer.render_terrain_pbr_pom(materials, ibl, p, ridge(4), target=object())
    # A conversion error of another argument comes first.
    with pytest.raises(TypeError, match="^argument 'heightmap': "):
        renderer.render_terrain_pbr_pom(materials, ibl, p, None, target=object())


def test_the_ibl_cache_is_written_once_and_then_read(renderer, tmp_path):
    """A render with a cache folder writes <key>.iblcache; a fresh IBL of the same file reads it back."""
    sky = write_sky(tmp_path / "sky.hdr")
    cache = tmp_path / "cache"
    materials = mervane.MaterialSet.terrain_default()
    first = mervane.IBL.from_hdr(str(sky), quality="low")
    first.set_cache_dir(str(cache))
    p = params(mervane, size=(16, 16))
    a = renderer.render_terrain_pbr_pom(materials, first, p, ridge(16)).to_numpy()
    files = list(cache.glob("*.iblcache"))
    assert len(files) == 1 and files[0].stat().st_size > 0
    stamp = files[0].stat().st_mtime_ns
    second = mervane.IBL.from_hdr(str(sky), quality="low")
    second.set_cache_dir(str(cache))
    b = renderer.render_terrain_pbr_pom(materials, second, p, ridge(16)).to_numpy()
    assert files[0].stat().st_mtime_ns == stamp and list(cache.glob("*.iblcache")) == files
    assert np.abs(a.astype(int) - b).max() <= 1


def test_an_ibl_whose_file_was_removed_still_renders(renderer, inputs, tmp_path):
    sky = write_sky(tmp_path / "gone.hdr")
    ibl = mervane.IBL.from_hdr(str(sky), quality="low")
    sky.unlink()  # the image was read at construction: the frame still renders
    px = renderer.render_terrain_pbr_pom(inputs[0], ibl, params(mervane, size=(8, 8)), ridge(4)).to_numpy()
    assert px.shape == (8, 8, 4)



def test_the_largest_ibl_intensity_taken_still_draws_lit_terrain(renderer, inputs, tmp_path):
    """Refused above 10000 (1e25 drew it black): at the bound the frame is brighter, not spoilt."""
    materials = inputs[0]
    ibl = mervane.IBL.from_hdr(str(write_sky(tmp_path / "sky.hdr")), quality="low")
    p = params(mervane, size=(32, 32))
    before = render(renderer, (materials, ibl), p, ridge(32)).to_numpy()
    ibl.intensity = 10000.0
    brightest = render(renderer, (materials, ibl), p, ridge(32)).to_numpy()
    assert brightest[..., :3].mean() > before[..., :3].mean() + 20


LIGHTS = [
    {"type": "Point", "pos": (1.0, 2.0, 3.0)},
    {"type": "spot", "position": [0, 5, 0], "direction": [0, -1, 0]},
    {"type": "directional"},
]


def test_set_lights_is_reported_and_replaced_by_the_next_frame(renderer, inputs):
    renderer.set_lights(LIGHTS)
    text = renderer.light_debug_info()
    assert text.startswith("LightBuffer Debug Info:\n  Count: 3 lights\n")
    assert "  Light 0: Point\n    Intensity: 1.00, Color: [1.00, 1.00, 1.00]\n" in text
    assert "    Position: [1.00, 2.00, 3.00], Range: 100.00\n" in text
    assert "    Cone: inner_cos=0.93, outer_cos=0.82, Range: 100.00\n" in text
    assert "    Direction: [0.58, -0.57, 0.58]\n" in text
    render(renderer, inputs, params(mervane, size=(8, 8)), ridge(4))
    after = renderer.light_debug_info()
    assert "  Count: 1 lights\n" in after and "  Light 0: Directional\n" in after
    renderer.set_lights([])
    assert "  Count: 0 lights\n" in renderer.light_debug_info()


@pytest.mark.parametrize("lights, message", [
    (tuple(LIGHTS), "lights must be a list"),
    ([{"type": "spot", "position": [0, 0, 0]}], "Failed to parse light 0: ValueError: Spot light requires 'direction'"),
    ([LIGHTS[0], {"type": "Laser"}], "Failed to parse light 1: ValueError: Unknown light type: Laser"),
    ([{"type": "point", "position": [0, 0, 0], "range": None}], "Failed to parse light 0: TypeError: "),
    ([LIGHTS[0]] * 17, "Failed to update lights: Too many lights: 17 (max 16)"),
])
def test_refused_light_lists_leave_the_buffer_unchanged(renderer, lights, message):
    renderer.set_lights(LIGHTS[:1])
    before = renderer.light_debug_info()
    with pytest.raises(RuntimeError) as e:
        renderer.set_lights(lights)
    assert str(e.value).startswith(message)
    assert renderer.light_debug_info() == before


@pytest.mark.parametrize("aov", [False, True])
def test_mesh_camera_over_a_rough_field_leaves_no_holes(renderer, inputs, aov):
    """Many triangles overlap on screen: at one sample every pixel well inside what the four-sample
    frame covers is still drawn (each frame shades after a depth pre-pass)."""
    heights = np.random.default_rng(5).random((64, 64)).astype(np.float32)
    frames = []
    for samples in (1, 4):
        p = params(mervane, size=(96, 96), camera_mode="mesh", cam_radius=3.0, terrain_span=2.0, z_scale=0.5,
                   msaa_samples=samples)
        if aov and samples == 1:
            frame, _ = renderer.render_with_aov(*inputs, p, heights)
        else:
            frame = render(renderer, inputs, p, heights)
        frames.append(frame.to_numpy())
    one, four = frames
    background = four[0, 0]
    drawn_four = ~np.all(four == background, axis=-1)
    # Two pixels in from the silhouette: a peak one pixel thin covers some of the four samples of a pixel
    # and misses its centre.
    inside = drawn_four.copy()
    for dy in range(-2, 3):
        for dx in range(-2, 3):
            inside &= np.roll(drawn_four, (dy, dx), axis=(0, 1))
    holes = inside & np.all(one == background, axis=-1)
    assert inside.sum() > 1000
    assert holes.sum() < 0.01 * inside.sum()


def test_mesh_camera_frames_of_other_sizes_follow_each_other(renderer, inputs):
    """The mesh camera's depth target follows the internal size and the sample count from frame to frame."""
    heights = ridge()
    frames = [image(render(renderer, inputs, params(mervane, size=size, camera_mode="mesh", cam_radius=3.0,
                                                    terrain_span=2.0, z_scale=0.5, msaa_samples=samples), heights))
              for size, samples in [((64, 48), 1), ((40, 72), 1), ((40, 72), 4), ((64, 48), 1)]]
    np.testing.assert_array_equal(frames[0], frames[3])
    assert frames[1].shape[:2] == frames[2].shape[:2] == (72, 40)
    assert frames[1][..., :3].std() > 2.0
    assert np.abs(frames[2].astype(int) - frames[1]).mean() < 3
