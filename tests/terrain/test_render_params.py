"""TerrainRenderParams: reading a configuration object key by key, its refusals
(first failure in reading order wins) and the read-only properties."""

import math

import numpy as np
import pytest

from mervane import OverlayLayer, TerrainRenderParams

from terrain_support import Section, config, sections, without

NAN = float("nan")
INF = float("inf")


def f32(x):
    return float(np.float32(x))


def test_a_full_configuration_reads_back():
    """Values come back narrowed to 32 bits; optional keys at their defaults; kept objects are the same."""
    c = config()
    p = TerrainRenderParams(c)
    assert p.size_px == (800, 600)
    assert (p.render_scale, p.msaa_samples, p.z_scale) == (1.0, 4, 1.5)
    assert p.cam_target == [0.0, 0.0, 0.0] and type(p.cam_target) is list
    assert (p.cam_radius, p.cam_phi_deg, p.cam_theta_deg, p.cam_gamma_deg) == (1000.0, 135.0, 45.0, 0.0)
    assert p.fov_y_deg == 55.0
    assert p.clip == (f32(0.1), 6000.0)
    assert (p.exposure, p.gamma) == (1.0, f32(2.2))
    assert (p.albedo_mode, p.colormap_strength) == ("mix", 0.5)
    assert (p.height_curve_mode, p.height_curve_strength, p.height_curve_power) == ("linear", 0.0, 1.0)
    assert (p.ao_weight, p.lambert_contrast) == (0.0, 0.0)
    assert (p.colormap_srgb, p.output_srgb_eotf) == (False, False)
    assert (p.camera_mode, p.debug_mode, p.aa_samples, p.aa_seed) == ("screen", 0, 1, None)
    assert p.height_curve_lut is None
    assert p.overlays == []
    for name in ("light", "ibl", "shadows", "triplanar", "pom", "lod", "sampling", "clamp"):
        assert getattr(p, name) is getattr(c, name)
    assert p.python_object is c


def test_constructor_takes_one_argument_by_position_or_keyword():
    c = config()
    assert repr(TerrainRenderParams(params=c)) == repr(TerrainRenderParams(c))
    with pytest.raises(TypeError):
        TerrainRenderParams()
    with pytest.raises(TypeError):
        TerrainRenderParams(c, c)


def test_kept_objects_do_not_follow_later_changes():
    """Replacing an attribute of the configuration afterwards changes neither property nor record."""
    c = config()
    light = c.light
    p = TerrainRenderParams(c)
    c.light = Section()
    c.size_px = (1, 1)
    assert p.light is light
    assert p.size_px == (800, 600)


@pytest.mark.parametrize(
    "changes, message",
    [
        ({"size_px": [800, 600]}, "size_px must be a tuple of two integers, got [800, 600]"),
        ({"size_px": (800, 600.0)}, "size_px must be a tuple of two integers, got (800, 600.0)"),
        ({"size_px": (800,)}, "size_px must be a tuple of two integers, got (800,)"),
        ({"size_px": (-1, 10)}, "size_px components must be non-negative"),
        ({"size_px": (2**32, 10)}, "size_px components must be at most 4294967295"),
        ({"render_scale": 1e39}, "render_scale must be a finite float"),
        ({"render_scale": "1.0"}, "render_scale must be a float value"),
        ({"render_scale": 0}, "render_scale must be positive"),
        ({"terrain_span": -1.0}, "terrain_span must be positive"),
        ({"terrain_span": NAN}, "terrain_span must be a finite float"),
        ({"msaa_samples": 0}, "msaa_samples must be one of 1, 2, 4, or 8"),
        ({"msaa_samples": 3}, "msaa_samples must be one of 1, 2, 4, or 8"),
        ({"msaa_samples": -1}, "msaa_samples must be an integer >= 1"),
        ({"msaa_samples": 2.0}, "msaa_samples must be an integer >= 1"),
        ({"msaa_samples": "4"}, "msaa_samples must be an integer >= 1"),
        ({"msaa_samples": 2**32}, "msaa_samples must be an integer >= 1"),
        ({"z_scale": 0.0}, "z_scale must be positive"),
        ({"cam_target": "abc"}, "cam_target must be a list of three floats, got 'abc'"),
        ({"cam_target": [0, "x", 0]}, "cam_target must be a list of three floats, got [0, 'x', 0]"),
        ({"cam_target": (0, 0)}, "cam_target must contain exactly three floats"),
        ({"cam_target": [0, NAN, 0]}, "cam_target entries must be finite floats"),
        ({"cam_target": [0, 1e39, 0]}, "cam_target entries must be finite floats"),
        ({"cam_radius": 0.0}, "cam_radius must be positive"),
        ({"cam_phi_deg": INF}, "cam_phi_deg must be a finite float"),
        ({"cam_theta_deg": None}, "cam_theta_deg must be a float value"),
        ({"cam_gamma_deg": "0"}, "cam_gamma_deg must be a float value"),
        # a zero or straight field of view gives a singular projection
        ({"fov_y_deg": 0.0}, "fov_y_deg must be within [0, 180]"),
        ({"fov_y_deg": 180}, "fov_y_deg must be within [0, 180]"),
        ({"fov_y_deg": 180.5}, "fov_y_deg must be within [0, 180]"),
        ({"fov_y_deg": -10.0}, "fov_y_deg must be within [0, 180]"),
        ({"clip": (0.1, 0.1)}, "clip tuple must satisfy near > 0 and near < far"),
        ({"clip": (0.0, 10.0)}, "clip tuple must satisfy near > 0 and near < far"),
        ({"clip": [0.1, 100.0]}, "clip must be a tuple of two floats, got [0.1, 100.0]"),
        ({"clip": (0.1, INF)}, "clip values must be finite floats"),
        ({"exposure": NAN}, "exposure must be a finite float"),
        ({"gamma": 0.0}, "gamma must be positive"),
        ({"albedo_mode": 1}, "albedo_mode must be a string"),
        ({"albedo_mode": "Mix"}, "albedo_mode 'Mix' is not supported"),
        ({"colormap_strength": 1.5}, "colormap_strength must be between 0 and 1"),
        ({"colormap_strength": -0.1}, "colormap_strength must be between 0 and 1"),
        ({"height_curve_mode": None}, "height_curve_mode must be a string"),
        ({"height_curve_mode": "Linear"},
         'height_curve_mode must be one of ["linear", "pow", "smoothstep", "lut"], got Linear'),
        ({"height_curve_strength": INF}, "height_curve_strength must be a finite float"),
        ({"height_curve_power": 0.0}, "height_curve_power must be greater than zero"),
        ({"height_curve_mode": "lut", "height_curve_lut": "ramp"},
         "height_curve_lut must be convertible to a 1D float array"),
        ({"height_curve_mode": "lut", "height_curve_lut": [0.5] * 255},
         "height_curve_lut must have length 256 when height_curve_mode='lut'"),
        ({"height_curve_mode": "lut", "height_curve_lut": [0.5] * 255 + [1.0000001]},
         "height_curve_lut values must be finite floats within [0, 1]"),
        ({"height_curve_mode": "lut", "height_curve_lut": [NAN] + [0.5] * 255},
         "height_curve_lut values must be finite floats within [0, 1]"),
        ({"overlays": [3]}, "overlays must be a sequence of mervane.OverlayLayer objects"),
        ({"overlays": "layers"}, "overlays must be a sequence of mervane.OverlayLayer objects"),
        ({"overlays": {"a": 1}}, "overlays must be a sequence of mervane.OverlayLayer objects"),
        ({"overlays": 5}, "overlays must be a sequence of mervane.OverlayLayer objects"),
    ],
)
def test_refused_top_level_values(changes, message):
    with pytest.raises(ValueError) as info:
        TerrainRenderParams(config(**changes))
    assert str(info.value) == message


@pytest.mark.parametrize(
    "changes, message",
    [
        ({"msaa_samples": 3, "render_scale": 0}, "msaa_samples must be one of 1, 2, 4, or 8"),
        # the range checks come after z_scale has been read
        ({"msaa_samples": 3, "z_scale": "x"}, "z_scale must be a float value"),
        ({"render_scale": 0, "terrain_span": "x"}, "terrain_span must be a float value"),
        # the strength is read before the mode is tested
        ({"albedo_mode": "bad", "colormap_strength": "x"}, "colormap_strength must be a float value"),
        ({"albedo_mode": "bad", "colormap_strength": 2.0}, "albedo_mode 'bad' is not supported"),
        ({"cam_radius": 0.0, "cam_theta_deg": "x"}, "cam_theta_deg must be a float value"),
        ({"size_px": (-1, 1), "render_scale": "x"}, "size_px components must be non-negative"),
        ({"gamma": 0.0, "albedo_mode": 1}, "gamma must be positive"),
        ({"height_curve_power": 0.0, "light": Section()}, "height_curve_power must be greater than zero"),
        ({"overlays": [1], "light": Section(light_type=1)}, None),  # light fails first: TypeError
    ],
)
def test_the_first_failure_in_reading_order_wins(changes, message):
    if message is None:
        with pytest.raises(TypeError):
            TerrainRenderParams(config(**changes))
        return
    with pytest.raises(ValueError) as info:
        TerrainRenderParams(config(**changes))
    assert str(info.value) == message


@pytest.mark.parametrize(
    "changes, prop, expected",
    [
        ({"size_px": (0, 0)}, "size_px", (0, 0)),
        ({"size_px": (True, np.int64(7))}, "size_px", (1, 7)),
        ({"msaa_samples": True}, "msaa_samples", 1),
        ({"msaa_samples": np.uint8(8)}, "msaa_samples", 8),
        ({"cam_target": np.array([1.0, 2.0, 3.0])}, "cam_target", [1.0, 2.0, 3.0]),
        ({"cam_target": (0.1, 0, -5)}, "cam_target", [f32(0.1), 0.0, -5.0]),
        ({"cam_gamma_deg": INF}, "cam_gamma_deg", INF),
        ({"cam_gamma_deg": 1e39}, "cam_gamma_deg", INF),
        ({"fov_y_deg": 179.9}, "fov_y_deg", f32(179.9)),
        ({"ao_weight": "abc"}, "ao_weight", 0.0),
        ({"ao_weight": 2.5}, "ao_weight", 1.0),
        ({"ao_weight": -1}, "ao_weight", 0.0),
        ({"ao_weight": 0.25}, "ao_weight", 0.25),
        ({"height_curve_strength": -3}, "height_curve_strength", 0.0),
        ({"height_curve_strength": 7}, "height_curve_strength", 1.0),
        ({"lambert_contrast": 0.5}, "lambert_contrast", 0.5),
        ({"lambert_contrast": 9}, "lambert_contrast", 1.0),
        ({"colormap_srgb": 1}, "colormap_srgb", False),
        ({"colormap_srgb": True}, "colormap_srgb", True),
        ({"output_srgb_eotf": np.bool_(True)}, "output_srgb_eotf", True),
        ({"camera_mode": 5}, "camera_mode", "screen"),
        ({"camera_mode": "Mesh "}, "camera_mode", "Mesh "),
        ({"debug_mode": 42}, "debug_mode", 42),
        ({"debug_mode": -1}, "debug_mode", 0),
        ({"debug_mode": 2.0}, "debug_mode", 0),
        ({"aa_samples": 0}, "aa_samples", 1),
        ({"aa_samples": -3}, "aa_samples", 1),
        ({"aa_samples": 16}, "aa_samples", 16),
        ({"aa_seed": -1}, "aa_seed", None),
        ({"aa_seed": "7"}, "aa_seed", None),
        ({"aa_seed": 2**64 - 1}, "aa_seed", 2**64 - 1),
        ({"aa_seed": 0}, "aa_seed", 0),
        ({"height_curve_mode": "pow", "height_curve_lut": "ignored"}, "height_curve_lut", None),
        ({"overlays": ()}, "overlays", []),
        ({"overlays": []}, "overlays", []),
    ],
)
def test_accepted_values_read_back(changes, prop, expected):
    assert getattr(TerrainRenderParams(config(**changes)), prop) == expected


def test_height_curve_lut_is_copied_in_and_out():
    values = np.linspace(0.0, 1.0, 256)
    values[0] = -0.0
    p = TerrainRenderParams(config(height_curve_mode="lut", height_curve_lut=values))
    first = p.height_curve_lut
    assert first == [f32(v) for v in values]
    first[1] = 99.0
    assert p.height_curve_lut[1] == f32(values[1])
    assert p.height_curve_lut is not p.height_curve_lut


@pytest.mark.parametrize(
    "name",
    ["size_px", "gamma", "albedo_mode", "overlays", "light", "ibl", "shadows", "clamp"],
)
def test_missing_required_attributes_raise_attribute_error(name):
    with pytest.raises(AttributeError):
        TerrainRenderParams(without(name))


def test_missing_lut_raises_attribute_error_only_in_lut_mode():
    TerrainRenderParams(config(height_curve_mode="smoothstep"))
    with pytest.raises(AttributeError):
        TerrainRenderParams(config(height_curve_mode="lut"))


@pytest.mark.parametrize(
    "name", ["ao_weight", "lambert_contrast", "colormap_srgb", "camera_mode", "aa_seed", "fog", "sky"]
)
def test_missing_optional_attributes_are_accepted(name):
    c = config(**{name: 1})
    delattr(c, name)
    TerrainRenderParams(c)


def _light(**changes):
    return {"light": Section(**{**vars(sections()["light"]), **changes})}


def _section(name, **changes):
    return {name: Section(**{**vars(sections()[name]), **changes})}


@pytest.mark.parametrize(
    "changes, exc, message",
    [
        (_light(light_type=3), TypeError, None),
        (_light(azimuth_deg="north"), ValueError, "light.azimuth_deg must be a float value"),
        (_light(intensity=1e39), ValueError, "light.intensity must be a finite float"),
        (_light(color=(1.0, 0.5)), ValueError, "light.color must contain exactly three components"),
        (_light(color="white"), ValueError, "light.color must be a sequence of three floats"),
        (_light(color=(1.0, "x", 1.0)), ValueError, "light.color must be a sequence of three floats"),
        (_section("triplanar", scale=NAN), ValueError, "triplanar.scale must be a finite float"),
        (_section("pom", enabled=1), TypeError, None),
        (_section("pom", min_steps="4"), TypeError, None),
        (_section("pom", refine_steps=2**63), OverflowError, None),
        (_section("lod", level=1.5), TypeError, None),
        (_section("lod", bias="x"), ValueError, "lod.bias must be a float value"),
        (_section("clamp", height_range=[0.0, 1.0]), ValueError,
         "clamp.height_range must be a tuple of two floats, got [0.0, 1.0]"),
        (_section("clamp", slope_range=(0.0, INF)), ValueError, "clamp.slope_range values must be finite floats"),
        (_section("sampling", mag_filter="LINEAR"), ValueError,
         "sampling.mag_filter must be 'Linear' or 'Nearest', got LINEAR"),
        (_section("sampling", min_filter=None), TypeError, None),
        (_section("sampling", address_u="border"), ValueError,
         "sampling.address_u must be 'Repeat', 'ClampToEdge', or 'MirrorRepeat', got border"),
        (_section("sampling", anisotropy="8"), TypeError, None),
    ],
)
def test_required_section_refusals(changes, exc, message):
    """Strict sections raise their own ValueError texts; conversion errors pass on with their type."""
    with pytest.raises(exc) as info:
        TerrainRenderParams(config(**changes))
    if message is not None:
        assert str(info.value) == message


def test_shadows_values_never_raise_but_missing_keys_do():
    shadows = Section(softness="soft", enabled=0, technique=None, resolution=1024.0, cascades=4.0,
                      max_distance="far", intensity=None, slope_scale_bias=[], depth_bias={}, normal_bias="x")
    TerrainRenderParams(config(shadows=shadows))
    del shadows.normal_bias
    with pytest.raises(AttributeError, match="normal_bias"):
        TerrainRenderParams(config(shadows=shadows))
    # softness is read first, whatever else is missing
    with pytest.raises(AttributeError, match="softness"):
        TerrainRenderParams(config(shadows=Section()))


class Hostile:
    """A section whose every attribute access raises."""

    def __getattr__(self, name):
        if name.startswith("__"):
            raise AttributeError(name)
        raise RuntimeError(f"no {name} here")


OPTIONAL_SECTIONS = ["fog", "reflection", "detail", "height_ao", "sun_visibility", "bloom", "materials",
                     "vector_overlay", "tonemap", "aov", "dof", "motion_blur", "lens_effects", "denoise",
                     "volumetrics", "sky"]


@pytest.mark.parametrize("value", [None, {}, {"enabled": True}, Hostile(), "text", 5,
                                   Section(enabled=1, density="x", mode=3, seed=-5, inscatter="blue",
                                           snow_color=(1, "x"), operator=7, output_dir=object())])
def test_optional_sections_never_raise(value):
    """Missing attributes, raising properties and unusable values of optional sections are all dropped."""
    c = config(**{name: value for name in OPTIONAL_SECTIONS})
    p = TerrainRenderParams(c)
    assert p.size_px == (800, 600)


def test_optional_section_attribute_raising_is_dropped():
    class Config(Section):
        def __getattribute__(self, name):
            if name in OPTIONAL_SECTIONS:
                raise KeyError(name)
            return super().__getattribute__(name)

    TerrainRenderParams(Config(**vars(config())))


def test_keys_are_read_once_each_in_reading_order():
    """Attribute reads of the configuration object, in order (properties may run Python code)."""
    seen = []

    class Config(Section):
        def __getattribute__(self, name):
            if not name.startswith("__"):
                seen.append(name)
            return super().__getattribute__(name)

    TerrainRenderParams(Config(**vars(config(height_curve_mode="lut", height_curve_lut=[0.0] * 256))))
    assert seen == [
        "size_px", "render_scale", "terrain_span", "msaa_samples", "z_scale", "cam_target", "cam_radius",
        "cam_phi_deg", "cam_theta_deg", "cam_gamma_deg", "fov_y_deg", "clip", "exposure", "gamma", "albedo_mode",
        "colormap_strength", "ao_weight", "height_curve_mode", "height_curve_strength", "height_curve_power",
        "lambert_contrast", "colormap_srgb", "output_srgb_eotf", "camera_mode", "debug_mode", "aa_samples",
        "aa_seed", "height_curve_lut", "light", "ibl", "shadows", "triplanar", "pom", "lod", "sampling", "clamp",
        *OPTIONAL_SECTIONS, "overlays",
    ]


def test_properties_are_read_only():
    p = TerrainRenderParams(config())
    for name in ("size_px", "overlays", "light", "python_object", "aa_seed"):
        with pytest.raises(AttributeError):
            setattr(p, name, None)
        with pytest.raises(AttributeError):
            delattr(p, name)


def test_property_documentation():
    cls = TerrainRenderParams
    assert cls.__doc__ == "Terrain render parameter wrapper used by the native renderer."
    assert cls.__text_signature__ == "(params)"
    assert cls.ao_weight.__doc__ == "P5: Get AO weight (0.0 = no AO, 1.0 = full AO)"
    assert cls.camera_mode.__doc__ == (
        'P7: Camera projection mode ("screen" = fullscreen triangle, "mesh" = perspective grid)')
    assert cls.aa_seed.__doc__ == "M1: Accumulation AA seed for deterministic jitter (None = default sequence)"
    assert cls.size_px.__doc__ is None


def test_overlays_and_repr(colormap):
    a = OverlayLayer.from_colormap1d(colormap)
    b = OverlayLayer.from_colormap1d(colormap, strength=0.5)
    p = TerrainRenderParams(config(overlays=[a, b]))
    assert repr(p) == "TerrainRenderParams(size_px=(800,600) , overlays=2, msaa_samples=4)"
    first, second = p.overlays, p.overlays
    assert first is not second
    assert first[0] is a and first[1] is b and len(first) == 2
    first.clear()
    assert len(p.overlays) == 2
    assert TerrainRenderParams(config(overlays=(a,))).overlays == [a]
    assert repr(TerrainRenderParams(config(size_px=(1920, 1080), msaa_samples=1))) == (
        "TerrainRenderParams(size_px=(1920,1080) , overlays=0, msaa_samples=1)")
    with pytest.raises(ValueError, match="^overlays must be a sequence of mervane.OverlayLayer objects$"):
        TerrainRenderParams(config(overlays=[a, 1]))


def test_overlays_from_a_failing_iteration_or_length():
    class Broken:
        def __len__(self):
            raise RuntimeError("no length")

        def __getitem__(self, i):
            if i == 0:
                return object()
            raise IndexError

    with pytest.raises(ValueError, match="overlays must be a sequence"):
        TerrainRenderParams(config(overlays=Broken()))
