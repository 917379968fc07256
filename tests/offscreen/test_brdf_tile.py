"""render_brdf_tile and render_brdf_tile_overrides on the software Vulkan
driver: pixel values against a NumPy reference, the debug views, the
overrides and the argument errors."""

import math

import numpy as np
import pytest

SIZE = 65  # odd: the centre pixel looks straight at (0, 0, 1)
C = SIZE // 2


def rgb(a, y=C, x=C):
    return tuple(int(v) for v in a[y, x, :3])


def test_result_is_a_height_width_rgba8_array(mv):
    """A 3x2 tile is a C-ordered (2, 3, 4) uint8 array of 24 bytes, alpha 255."""
    a = mv.render_brdf_tile("lambert", 0.5, 3, 2)
    assert a.shape == (2, 3, 4) and a.dtype == np.uint8
    assert a.flags["C_CONTIGUOUS"] and a.nbytes == 24
    assert (a[..., 3] == 255).all()


def test_lambert_tile_has_black_corners_and_the_expected_centre(mv):
    """The unit sphere exactly fills a square view: corners are opaque black;
    the centre is base/pi * 0.8 * N.L, sRGB encoded (about 0.3558 -> 91)."""
    a = mv.render_brdf_tile("lambert", 0.5, SIZE, SIZE)
    for y, x in [(0, 0), (0, SIZE - 1), (SIZE - 1, 0), (SIZE - 1, SIZE - 1)]:
        assert tuple(a[y, x]) == (0, 0, 0, 255)
    nol = 2.0 / math.sqrt(6.0)
    linear = 0.5 / math.pi * 0.8 * nol
    expected = round((1.055 * linear ** (1 / 2.4) - 0.055) * 255)
    assert expected == 91
    assert rgb(a) == (91, 91, 91)
    # The light comes from the upper right: that side is brighter.
    assert a[C - 20, C + 20, 0] > a[C + 20, C - 20, 0]


def test_wide_tile_keeps_the_sphere_round(mv, ref):
    """The projection uses width / height: in a 96x64 tile the sphere spans the
    full height but only the middle 64 columns, as in the reference."""
    a = mv.render_brdf_tile("lambert", 0.5, 96, 64)
    hit = ref.sphere_hits(96, 64)[0]
    drawn = a[..., :3].max(axis=-1) > 0
    assert not drawn[:, :14].any() and not drawn[:, -14:].any()
    assert drawn[8:-8, 40:56].all() and drawn[32, 17:79].all()
    assert (drawn != hit).sum() <= 2 * (96 + 64)  # differences only along the silhouette


@pytest.mark.parametrize("model", ["lambert", "phong", "ggx", "disney"])
@pytest.mark.parametrize("roughness,metallic", [(0.5, 0.0), (0.25, 0.0), (0.6, 1.0)])
def test_shading_matches_the_numpy_reference(mv, ref, model, roughness, metallic):
    """At pixels spread over the lit sphere (away from the silhouette), the
    rendered colour equals the reference BRDF within two 8-bit steps."""
    base = (0.8, 0.4, 0.2)
    a = mv.render_brdf_tile(model, roughness, 96, 96, base_color=base, metallic_override=metallic)
    hit, nov, expected = ref.reference_tile(model, 96, 96, roughness=roughness, base_color=base,
                                            metallic=metallic)
    pixels = [(48, 48), (30, 60), (40, 70), (60, 30), (20, 48), (48, 20), (70, 70), (35, 55)]
    for y, x in pixels:
        assert hit[y, x] and nov[y, x] > 0.3
        got = a[y, x, :3].astype(int)
        assert np.abs(got - expected[y, x]).max() <= 2, (y, x, got, expected[y, x])


@pytest.mark.parametrize("layers", [
    {"clearcoat": 0.7, "clearcoat_roughness": 0.1},
    {"clearcoat": 1.0, "clearcoat_roughness": 0.9},  # coat roughness held at 0.2
    {"sheen": 0.8, "sheen_tint": 0.5},
    {"clearcoat": 0.5, "clearcoat_roughness": 0.0, "sheen": 1.0, "sheen_tint": 1.0},
])
def test_disney_layers_match_the_numpy_reference(mv, ref, layers):
    """Clear coat and sheen over the Disney lobe equal the reference over the
    whole lit sphere (away from the silhouette) within two 8-bit steps."""
    base = (0.8, 0.4, 0.2)
    a = mv.render_brdf_tile("disney", 0.4, 96, 96, base_color=base, **layers).astype(int)
    hit, nov, expected = ref.reference_tile("disney", 96, 96, roughness=0.4, base_color=base, **layers)
    plain = mv.render_brdf_tile("disney", 0.4, 96, 96, base_color=base).astype(int)
    # A glossy coat's peak changes by more than the tolerance within a pixel:
    # the drawn sphere is tessellated, so its pixels sit a fraction of a pixel
    # off the reference's there.
    pad = np.pad(expected, ((1, 1), (1, 1), (0, 0)), mode="edge")
    steep = np.zeros(hit.shape, bool)
    for dy, dx in ((0, 1), (2, 1), (1, 0), (1, 2)):
        steep |= np.abs(pad[dy:dy + 96, dx:dx + 96] - expected).max(axis=-1) > 10
    inside = hit & (nov > 0.3)
    assert steep[inside].sum() <= 20  # a spot of a few pixels
    inside &= ~steep
    assert np.abs(a[..., :3] - expected)[inside].max() <= 2
    assert (a != plain).any()


def test_disney_layers_at_1e4_or_less_change_nothing(mv):
    """Clear-coat and sheen strengths of 1e-4 or less leave the Disney tile as it is."""
    plain = mv.render_brdf_tile("disney", 0.4, 48, 48)
    faint = mv.render_brdf_tile("disney", 0.4, 48, 48, clearcoat=1e-4, clearcoat_roughness=0.1, sheen=1e-4)
    assert np.array_equal(plain, faint)


def test_ggx_highlight_sits_at_the_half_vector(mv, ref):
    """The brightest GGX pixel is where the sphere normal meets the half vector
    of the light and the eye (within a pixel or two)."""
    a = mv.render_brdf_tile("ggx", 0.3, 128, 128).astype(int)
    hit, _, expected = ref.reference_tile("ggx", 128, 128, roughness=0.3)
    got = np.unravel_index(np.argmax(a[..., 0]), a.shape[:2])
    want = np.unravel_index(np.argmax(np.where(hit, expected[..., 0], 0)), hit.shape)
    assert abs(got[0] - want[0]) <= 2 and abs(got[1] - want[1]) <= 2


@pytest.mark.parametrize("model", ["ggx", "disney"])
@pytest.mark.parametrize("roughness", [0.1, 0.0])
def test_glossy_highlight_peaks_where_the_normal_is_the_half_vector(mv, ref, model, roughness):
    """On a metal sphere the pixel whose normal is nearest the half vector of
    light and eye (NumPy geometry) is lit and at least as bright as every
    pixel within 5 px; at roughness 0 the highlight is a dot, black beyond
    3 px from that pixel."""
    size = 128
    a = mv.render_brdf_tile(model, roughness, size, size, metallic_override=1.0).astype(int)
    hit, _, n, v = ref.sphere_hits(size, size)
    h = v + ref.DEFAULT_LIGHT
    h /= np.linalg.norm(h, axis=-1, keepdims=True)
    y, x = np.unravel_index(np.argmax(np.where(hit, np.sum(n * h, axis=-1), -1.0)), hit.shape)
    brightness = a[..., :3].sum(axis=-1)
    assert brightness[y, x] > 0
    assert brightness[y, x] >= brightness[y - 5:y + 6, x - 5:x + 6].max()
    if roughness == 0.0:
        yy, xx = np.mgrid[0:size, 0:size]
        far = (yy - y) ** 2 + (xx - x) ** 2 > 9
        assert brightness[far].max() == 0


def test_light_behind_the_sphere_leaves_the_visible_side_black(mv):
    """With the light straight behind the sphere, every fragment has N.L <= 0."""
    a = mv.render_brdf_tile_overrides("ggx", 0.5, 32, 32, light_dir=(0.0, 0.0, -1.0))
    assert (a[..., :3] == 0).all() and (a[..., 3] == 255).all()


# Centre pixel with the light along the view axis: N.L = N.V = 1 there, and
# exposure 0.5*pi makes the Lambert-only view exactly 0.25 in linear light.
ENCODING_CASES = [
    ({"output_mode": 0}, 64),
    ({"output_mode": 1}, 137),
    ({"output_mode": 2}, 64),
    ({"output_mode": 1, "debug_no_srgb": True}, 64),
    ({"output_mode": 1, "mode": "linear"}, 64),
    ({"output_mode": 0, "debug_no_srgb": True, "mode": "srgb"}, 137),
]


@pytest.mark.parametrize("kwargs,value", ENCODING_CASES)
def test_final_write_encodes_srgb_only_when_asked(mv, kwargs, value):
    """A linear 0.25 is written as 64, or as 137 (0.5371) when sRGB encoding is on."""
    kwargs = dict(kwargs)
    a = mv.render_brdf_tile_overrides("lambert", 0.5, SIZE, SIZE, debug_lambert_only=True,
                                      light_intensity=1.0, exposure=0.5 * math.pi,
                                      light_dir=(0.0, 0.0, 1.0), **kwargs)
    assert rgb(a) == (value, value, value)


def test_raw_views_are_never_srgb_encoded(mv):
    """The roughness view writes the roughness itself even with output_mode 1,
    and wins over the specular view."""
    a = mv.render_brdf_tile("ggx", 0.25, SIZE, SIZE, roughness_visualize=True, spec_only=True)
    assert rgb(a) == (64, 64, 64)
    inside = a[C - 20:C + 20, C - 20:C + 20, :3]
    assert (inside == 64).all()
    assert tuple(a[0, 0]) == (0, 0, 0, 255)


def test_view_priority_masking_before_energy(mv):
    """Mode "energy" leaves g_only on, and the masking view comes first; mode
    "ndf" switches g_only off."""
    g = mv.render_brdf_tile("ggx", 0.5, 48, 48, g_only=True)
    energy = mv.render_brdf_tile("ggx", 0.5, 48, 48, g_only=np.True_, mode="energy")
    ndf = mv.render_brdf_tile("ggx", 0.5, 48, 48, g_only=True, mode="NDF")
    ndf_plain = mv.render_brdf_tile("ggx", 0.5, 48, 48, ndf_only=True)
    assert np.array_equal(g, energy)
    assert np.array_equal(ndf, ndf_plain)
    assert not np.array_equal(g, ndf)


def test_masking_and_distribution_views_match_their_formulas(mv, ref):
    """Centre pixel (N = V): g_only shows the Smith term raw; debug_kind 1
    shows the GGX distribution raw; debug_kind 3 shows the Fresnel colour."""
    n = np.array([0.0, 0.0, 1.0])
    l = np.array([0.0, 0.6, 0.8])
    h = (n + l) / np.linalg.norm(n + l)
    nol, noh, voh = l[2], h[2], h[2]
    r = 0.6
    g = mv.render_brdf_tile_overrides("ggx", r, SIZE, SIZE, g_only=True, light_dir=tuple(l))
    assert abs(rgb(g)[0] - round(float(ref.smith_correlated(1.0, nol, r)) * 255)) <= 1
    d = mv.render_brdf_tile_overrides("ggx", r, SIZE, SIZE, light_dir=tuple(l), debug_kind=1)
    assert abs(rgb(d)[0] - round(min(float(ref.distribution_ggx(noh, r)), 1.0) * 255)) <= 1
    base = (0.9, 0.5, 0.1)
    f = mv.render_brdf_tile_overrides("ggx", r, SIZE, SIZE, light_dir=tuple(l), debug_kind=3,
                                      base_color=base, metallic_override=0.5)
    f0 = 0.04 * 0.5 + np.array(base) * 0.5
    fresnel = ref.fresnel_schlick(np.array(voh), f0)
    assert np.abs(np.array(rgb(f)) - np.round(fresnel * 255)).max() <= 1


def test_angle_sweep_diffuse_follows_the_uv_of_the_pixel(mv, ref):
    """The diffuse sweep replaces N by normalize(0.99 u, 0, 1) and V = L = +Z;
    at the centre pixel u = 0.25."""
    a = mv.render_brdf_tile("lambert", 0.5, SIZE, SIZE, mode="angle_diffuse", base_color=(0.6, 0.6, 0.6))
    n = np.array([0.99 * 0.25, 0.0, 1.0])
    nov = 1.0 / np.linalg.norm(n)
    f = 0.04 + 0.96 * (1.0 - nov) ** 5
    expected = ref.to_u8(ref.linear_to_srgb((1.0 - f) * 0.6 * ref.INV_PI))
    assert abs(rgb(a)[0] - int(expected)) <= 1


@pytest.mark.parametrize("light_dir,same_as", [((0.0, 0.0, 0.0), None), ((0.0, 0.0, 5.0), (0.0, 0.0, 1.0))])
def test_light_override_falls_back_or_is_normalised(mv, light_dir, same_as):
    """A zero light direction means the default light; any length is normalised."""
    got = mv.render_brdf_tile_overrides("ggx", 0.4, 40, 40, light_dir=light_dir)
    if same_as is None:
        want = mv.render_brdf_tile("ggx", 0.4, 40, 40)
    else:
        want = mv.render_brdf_tile_overrides("ggx", 0.4, 40, 40, light_dir=same_as)
    assert np.array_equal(got, want)


def test_debug_kind_above_three_is_the_fresnel_view(mv):
    """debug_kind 7 clamps to 3 (Fresnel), which differs from the full BRDF."""
    seven = mv.render_brdf_tile_overrides("ggx", 0.4, 40, 40, debug_kind=7)
    three = mv.render_brdf_tile_overrides("ggx", 0.4, 40, 40, debug_kind=3)
    zero = mv.render_brdf_tile_overrides("ggx", 0.4, 40, 40, debug_kind=0)
    assert np.array_equal(seven, three)
    assert not np.array_equal(three, zero)
    assert np.array_equal(zero, mv.render_brdf_tile("ggx", 0.4, 40, 40))


@pytest.mark.parametrize("push_roughness,same_as", [(0.0, 0.7), (0.3, 0.3), (1.5, 1.0)])
def test_debug_push_roughness(mv, push_roughness, same_as):
    """wi3_debug_mode 1 uses the material roughness when its own is <= 0, and
    clamps its own to [0, 1] otherwise."""
    got = mv.render_brdf_tile("ggx", 0.7, 40, 40, wi3_debug_mode=1, wi3_debug_roughness=push_roughness)
    want = mv.render_brdf_tile("ggx", 0.9, 40, 40, wi3_debug_mode=1, wi3_debug_roughness=same_as)
    assert np.array_equal(got, want)


def test_debug_push_mode_four_is_the_normal_path(mv):
    """Push modes above 3 fall through to the usual views."""
    assert np.array_equal(mv.render_brdf_tile("ggx", 0.5, 40, 40, wi3_debug_mode=4),
                          mv.render_brdf_tile("ggx", 0.5, 40, 40))


@pytest.mark.parametrize("model,kwargs", [("lambert", {}), ("disney", {"sheen": 0.5}),
                                          ("ggx", {"mode": "energy"}), ("phong", {"wi3_debug_mode": 2})])
def test_measuring_the_dot_product_ranges_leaves_the_image_unchanged(mv, model, kwargs):
    """The pipeline that records the N.L / N.V ranges draws what the plain one
    draws, for the full BRDF, a debug view and a push view alike; repeated
    calls on the cached pipelines give the same image."""
    plain = mv.render_brdf_tile(model, 0.4, 48, 48, **kwargs)
    measured = mv.render_brdf_tile(model, 0.4, 48, 48, debug_dot_products=True, **kwargs)
    assert np.array_equal(measured, plain)
    assert np.array_equal(mv.render_brdf_tile(model, 0.4, 48, 48, **kwargs), plain)


def test_sphere_sizes_are_clamped_not_refused(mv):
    """2 sectors render as 8, 10000 stacks as 512."""
    assert np.array_equal(mv.render_brdf_tile("ggx", 0.5, 32, 32, sphere_sectors=2),
                          mv.render_brdf_tile("ggx", 0.5, 32, 32, sphere_sectors=8))
    assert np.array_equal(mv.render_brdf_tile("ggx", 0.5, 32, 32, sphere_stacks=10000),
                          mv.render_brdf_tile("ggx", 0.5, 32, 32, sphere_stacks=512))


def test_model_names_ignore_case(mv):
    """GGX, Ggx and ggx are the same model."""
    tiles = [mv.render_brdf_tile(name, 0.3, 24, 24) for name in ["GGX", "Ggx", "ggx"]]
    assert np.array_equal(tiles[0], tiles[1]) and np.array_equal(tiles[1], tiles[2])
    assert not np.array_equal(tiles[0], mv.render_brdf_tile("lambert", 0.3, 24, 24))


MODE_LIST = ("full, ndf, g, dfg, spec, roughness, lambert, d, spec_no_nl, energy, angle_spec, "
             "angle_diffuse, angle_combined, linear, srgb")


@pytest.mark.parametrize("args,kwargs,exc,text", [
    (("Blinn", 0.5, 8, 8), {}, ValueError,
     "Invalid BRDF model 'Blinn'. Expected one of: lambert, phong, ggx, disney"),
    (("ggx", 0.5, 8, 8), {"mode": ""}, ValueError, f"Invalid mode ''. Expected one of: {MODE_LIST}"),
    (("ggx", 0.5, 8, 8), {"mode": "Bogus"}, ValueError, f"Invalid mode 'Bogus'. Expected one of: {MODE_LIST}"),
    (("lambert", 0.5, 0, 64), {}, RuntimeError, "Failed to render BRDF tile: tile dimensions must be positive"),
    (("lambert", 0.5, 64, 0), {}, RuntimeError, "Failed to render BRDF tile: tile dimensions must be positive"),
    (("lambert", 0.5, 4097, 8), {}, RuntimeError,
     "Failed to render BRDF tile: tile dimensions must be <= 4096 to avoid GPU timeouts"),
    (("lambert", 0.5, 8, 5000), {}, RuntimeError,
     "Failed to render BRDF tile: tile dimensions must be <= 4096 to avoid GPU timeouts"),
    (("ggx", 0.5, 8, 8), {"base_color": (0.5, 0.5)}, ValueError,
     "expected tuple of length 3, but got tuple of length 2"),
])
def test_bad_names_and_sizes_raise_the_documented_errors(mv, args, kwargs, exc, text):
    """Each bad input raises its exception with the exact text."""
    with pytest.raises(exc) as info:
        mv.render_brdf_tile(*args, **kwargs)
    assert str(info.value) == text


def test_model_name_is_checked_before_the_size(mv):
    """An unknown model name is reported before a zero size."""
    with pytest.raises(ValueError, match="Invalid BRDF model 'x'"):
        mv.render_brdf_tile("x", 0.5, 0, 0)


def test_undocumented_mode_aliases_are_accepted(mv):
    """kskd and flatness are accepted though the message does not list them."""
    assert np.array_equal(mv.render_brdf_tile("ggx", 0.5, 24, 24, mode="kskd"),
                          mv.render_brdf_tile("ggx", 0.5, 24, 24, debug_energy=True))
    assert np.array_equal(mv.render_brdf_tile("ggx", 0.5, 24, 24, mode="Flatness"),
                          mv.render_brdf_tile("ggx", 0.5, 24, 24, debug_lambert_only=True))


@pytest.mark.parametrize("kwargs,exc,prefix", [
    ({"base_color": [0.5, 0.5, 0.5]}, TypeError, "argument 'base_color': "),
    ({"ndf_only": 1}, TypeError, "argument 'ndf_only': "),
    ({"exposure": "bright"}, TypeError, "argument 'exposure': "),
    ({"mode": 3}, TypeError, "argument 'mode': "),
    ({"sphere_sectors": -1}, OverflowError, ""),
    ({"output_mode": 2 ** 32}, OverflowError, ""),
])
def test_wrong_argument_types_are_refused_before_rendering(mv, kwargs, exc, prefix):
    """Conversion errors name the argument (TypeError) or report the range."""
    with pytest.raises(exc) as info:
        mv.render_brdf_tile("ggx", 0.5, 8, 8, **kwargs)
    assert str(info.value).startswith(prefix)


def test_overrides_refuse_a_list_light_direction(mv):
    """light_dir must be a tuple of three numbers or None."""
    with pytest.raises(TypeError, match="^argument 'light_dir': "):
        mv.render_brdf_tile_overrides("ggx", 0.5, 8, 8, light_dir=[0.0, 0.0, 1.0])
    with pytest.raises(ValueError, match="expected tuple of length 3, but got tuple of length 4"):
        mv.render_brdf_tile_overrides("ggx", 0.5, 8, 8, light_dir=(0.0, 0.0, 1.0, 0.0))
    with pytest.raises(OverflowError):
        mv.render_brdf_tile_overrides("ggx", 0.5, 8, 8, debug_kind=-1)


def test_all_arguments_by_position_and_signatures(mv):
    """Every argument may be positional; the text signatures list them in order."""
    args = ["disney", 0.4, 16, 12, False, False, False, False, False, 1.0, 0.8, (0.5, 0.5, 0.5), 0.0, 0.0, 0.0,
            0.0, 0.0, False, False, False, False, False, False, False, 2, False, 1, 0.0, None, 0, 0.0, 64, 32]
    a = mv.render_brdf_tile(*args)
    b = mv.render_brdf_tile_overrides(*args, None, 0)
    assert a.shape == (12, 16, 4) and np.array_equal(a, b)
    sig = mv.render_brdf_tile.__text_signature__
    assert sig.startswith("(model, roughness, width, height, ndf_only=False,")
    assert "base_color=..., " in sig and sig.endswith("sphere_sectors=64, sphere_stacks=32)")
    assert mv.render_brdf_tile_overrides.__text_signature__ == sig[:-1] + ", light_dir=None, debug_kind=0)"
    with pytest.raises(TypeError):
        mv.render_brdf_tile("ggx", 0.5, 8)
