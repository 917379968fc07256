"""Behaviour shared by the lighting and settings value classes: signatures,
defaults, construction, property round-trips in single precision, conversion
errors, deletion refused and the default representation."""

import math

import numpy as np
import pytest

from mervane import _mervane

from lighting_support import f32, f32_list

# Field kinds: "f32", "u32", "bool", "str", "list" (any length), "seq3" (exactly three numbers).
# Per class: the text signature, the fields in constructor order with their defaults as read back,
# and valid sample arguments (the validating classes need values that pass their checks).
CLASSES = {
    "Light": (
        '(light_type="Directional", intensity=3.0, color=None, azimuth=135.0, elevation=35.0, position=None, '
        "direction=None, range=2000.0, spot_inner=20.0, spot_outer=35.0, env_texture_index=0, area_width=1.0, "
        "area_height=1.0)",
        [("light_type", "str", "Directional"), ("intensity", "f32", 3.0), ("color", "list", [1.0, 1.0, 1.0]),
         ("azimuth", "f32", 135.0), ("elevation", "f32", 35.0), ("position", "list", [0.0, 0.0, 0.0]),
         ("direction", "list", [0.0, -1.0, 0.0]), ("range", "f32", 2000.0), ("spot_inner", "f32", 20.0),
         ("spot_outer", "f32", 35.0), ("env_texture_index", "u32", 0), ("area_width", "f32", 1.0),
         ("area_height", "f32", 1.0)],
        ["Spot", 0.1, [0.2, 0.3, 0.4], 10.1, 20.2, (1.1, 2.2, 3.3), np.array([0.0, 0.5, -0.5]), 9.9, 11.1, 33.3,
         4294967295, 0.7, 0.9],
    ),
    "ShadowSettings": (
        '(technique="PCF", map_res=2048, bias=0.002, normal_bias=0.5, softness=1.25, pcss_blocker_radius=0.03, '
        "pcss_filter_radius=0.06, light_size=0.25, moment_bias=0.0005)",
        [("technique", "str", "PCF"), ("map_res", "u32", 2048), ("bias", "f32", f32(0.002)),
         ("normal_bias", "f32", 0.5), ("softness", "f32", 1.25), ("pcss_blocker_radius", "f32", f32(0.03)),
         ("pcss_filter_radius", "f32", f32(0.06)), ("light_size", "f32", 0.25),
         ("moment_bias", "f32", f32(0.0005))],
        ["EVSM", 512, 0.01, 0.3, 2.1, 0.1, 0.2, 0.3, 0.001],
    ),
    "MaterialShading": (
        '(brdf="CookTorranceGgx", roughness=0.5, metallic=0.0, sheen=0.0, clearcoat=0.0, subsurface=0.0, '
        "anisotropy=0.0)",
        [("brdf", "str", "CookTorranceGgx"), ("roughness", "f32", 0.5), ("metallic", "f32", 0.0),
         ("sheen", "f32", 0.0), ("clearcoat", "f32", 0.0), ("subsurface", "f32", 0.0), ("anisotropy", "f32", 0.0)],
        ["OrenNayar", 0.1, 0.2, 0.3, 0.4, 0.6, -0.7],
    ),
    "Atmosphere": (
        '(fog_density=0.0, exposure=1.0, sky_model="Off")',
        [("fog_density", "f32", 0.0), ("exposure", "f32", 1.0), ("sky_model", "str", "Off")],
        [-0.1, 2.2, "Foo"],
    ),
    "GiSettings": (
        '(technique="IBL", ibl_intensity=1.0, ibl_rotation=0.0)',
        [("technique", "str", "IBL"), ("ibl_intensity", "f32", 1.0), ("ibl_rotation", "f32", 0.0)],
        ["SSGI", 0.3, 45.7],
    ),
    "SkySettings": (
        '(sun_direction=..., turbidity=2.5, ground_albedo=0.2, model="hosek-wilkie", sun_intensity=20.0, '
        "exposure=1.0)",
        [("sun_direction", "seq3", f32_list([0.3, 0.8, 0.5])), ("turbidity", "f32", 2.5),
         ("ground_albedo", "f32", f32(0.2)), ("model", "str", "hosek-wilkie"), ("sun_intensity", "f32", 20.0),
         ("exposure", "f32", 1.0)],
        [[0.1, 0.2, 0.3], -3.3, 0.7, "spectral", 5.1, 0.9],
    ),
    "SSAOSettings": (
        '(radius=0.5, intensity=1.0, bias=0.025, sample_count=16, spiral_turns=7.0, technique="SSAO", '
        "blur_radius=2, temporal_alpha=0.0)",
        [("radius", "f32", 0.5), ("intensity", "f32", 1.0), ("bias", "f32", 0.02500000037252903),
         ("sample_count", "u32", 16), ("spiral_turns", "f32", 7.0), ("technique", "str", "SSAO"),
         ("blur_radius", "u32", 2), ("temporal_alpha", "f32", 0.0)],
        [-1.1, 2.2, 0.3, 0, 3.3, "gtao", 4294967295, 0.9],
    ),
    "SSGISettings": (
        "(ray_steps=24, ray_radius=5.0, ray_thickness=0.5, intensity=1.0, temporal_alpha=0.0, use_half_res=True, "
        "ibl_fallback=0.3)",
        [("ray_steps", "u32", 24), ("ray_radius", "f32", 5.0), ("ray_thickness", "f32", 0.5),
         ("intensity", "f32", 1.0), ("temporal_alpha", "f32", 0.0), ("use_half_res", "bool", True),
         ("ibl_fallback", "f32", 0.30000001192092896)],
        [0, 1.1, 2.2, 3.3, 0.4, np.bool_(False), 0.6],
    ),
    "SSRSettings": (
        "(max_steps=48, max_distance=50.0, thickness=0.5, stride=1.0, intensity=1.0, roughness_fade=0.8, "
        "edge_fade=0.1, temporal_alpha=0.0)",
        [("max_steps", "u32", 48), ("max_distance", "f32", 50.0), ("thickness", "f32", 0.5), ("stride", "f32", 1.0),
         ("intensity", "f32", 1.0), ("roughness_fade", "f32", 0.800000011920929),
         ("edge_fade", "f32", 0.10000000149011612), ("temporal_alpha", "f32", 0.0)],
        [1000000, -50.5, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6],
    ),
    "VolumetricSettings": (
        "(density=0.015, height_falloff=0.1, phase_g=0.7, max_steps=48, start_distance=0.1, max_distance=100.0, "
        "absorption=0.5, sun_intensity=1.0, scattering_color=..., temporal_alpha=0.0, ambient_color=..., "
        'use_shadows=True, jitter_strength=0.5, phase_function="hg")',
        [("density", "f32", 0.014999999664723873), ("height_falloff", "f32", 0.10000000149011612),
         ("phase_g", "f32", 0.699999988079071), ("max_steps", "u32", 48),
         ("start_distance", "f32", 0.10000000149011612), ("max_distance", "f32", 100.0),
         ("absorption", "f32", 0.5), ("sun_intensity", "f32", 1.0), ("scattering_color", "seq3", [1.0, 1.0, 1.0]),
         ("temporal_alpha", "f32", 0.0),
         ("ambient_color", "seq3", [0.30000001192092896, 0.4000000059604645, 0.5]),
         ("use_shadows", "bool", True), ("jitter_strength", "f32", 0.5), ("phase_function", "str", "hg")],
        [-0.02, 0.3, 5.0, 0, 0.2, 70.1, 0.4, 2.5, (1, 0.5, 0), 0.1, np.array([0.1, 0.2, 0.3], np.float32), False,
         0.25, "HG"],
    ),
}

FIELDS = [(cls, name, kind, default) for cls, (_, fields, _) in CLASSES.items() for name, kind, default in fields]


def expected(kind, value):
    """What a field of `kind` reads back after `value` was given."""
    if kind == "f32":
        return f32(value)
    if kind in ("list", "seq3"):
        return f32_list(value)
    if kind == "bool":
        return bool(value)
    return value


def same(a, b):
    return a == b or (isinstance(a, float) and math.isnan(a) and math.isnan(b))


@pytest.mark.parametrize("name", CLASSES)
def test_text_signature_and_empty_doc(name):
    """The constructor signature is the class's __text_signature__ and there is no doc text."""
    cls = getattr(_mervane, name)
    assert cls.__text_signature__ == CLASSES[name][0]
    assert cls.__doc__ == ""


@pytest.mark.parametrize("name", CLASSES)
def test_defaults(name):
    """A record made without arguments reads back each field's default (single-precision values widened)."""
    obj = getattr(_mervane, name)()
    for field, kind, default in CLASSES[name][1]:
        value = getattr(obj, field)
        assert value == default and type(value) is type(default), field


@pytest.mark.parametrize("name", CLASSES)
@pytest.mark.parametrize("how", ["positional", "keyword"])
def test_arguments_by_position_or_keyword(name, how):
    """Every parameter may be given by position in signature order or by keyword, and is stored converted."""
    cls = getattr(_mervane, name)
    _, fields, sample = CLASSES[name]
    if how == "positional":
        obj = cls(*sample)
    else:
        obj = cls(**{f[0]: v for f, v in zip(fields, sample)})
    for (field, kind, _), value in zip(fields, sample):
        assert getattr(obj, field) == expected(kind, value), field


@pytest.mark.parametrize("name", CLASSES)
def test_call_errors(name):
    """Unknown keywords and surplus positional arguments are TypeErrors naming the constructor."""
    cls = getattr(_mervane, name)
    n = len(CLASSES[name][1])
    with pytest.raises(TypeError, match="unexpected keyword argument 'bogus'"):
        cls(bogus=1)
    with pytest.raises(TypeError, match=f"takes from 0 to {n} positional arguments but {n + 1} were given"):
        cls(*CLASSES[name][2], 0)


ROUND_TRIPS = {
    "f32": [(0.1, f32(0.1)), (3, 3.0), (-2.5, -2.5), (-3.4028234e38, f32(-3.4028234e38)),
            (np.float64(0.3), f32(0.3)), (1e-46, 0.0)],
    "u32": [(0, 0), (4294967295, 4294967295), (np.uint32(7), 7)],
    "bool": [(False, False), (True, True), (np.bool_(False), False)],
    "str": [("", ""), ("caf\u00e9 \u00b0", "caf\u00e9 \u00b0"), ("  MiXeD  ", "  MiXeD  ")],
    "list": [([1, 2], [1.0, 2.0]), ((0.1, 0.2, 0.3, 0.4), f32_list([0.1, 0.2, 0.3, 0.4])), ([], [])],
    "seq3": [((1, 0.5, 0), [1.0, 0.5, 0.0]), ([0.1, 0.2, 0.3], f32_list([0.1, 0.2, 0.3])),
             (np.array([1.0, 2.0, 3.0]), [1.0, 2.0, 3.0])],
}


@pytest.mark.parametrize("cls,field,kind,default", FIELDS)
def test_property_round_trip(cls, field, kind, default):
    """Assignment converts like the constructor (floats narrowed to single precision) and checks no range."""
    obj = getattr(_mervane, cls)()
    for value, read in ROUND_TRIPS[kind]:
        setattr(obj, field, value)
        got = getattr(obj, field)
        assert same(got, read) and type(got) is type(read), (value, got)


WRONG = {
    "f32": [("3", TypeError), (None, TypeError), ([1.0], TypeError), (10**400, OverflowError)],
    "u32": [(16.0, TypeError), ("3", TypeError), (None, TypeError), (-1, OverflowError), (2**32, OverflowError)],
    "bool": [(1, TypeError), (None, TypeError), ("True", TypeError)],
    "str": [(3, TypeError), (None, TypeError), (b"PCF", TypeError)],
    "list": [(None, TypeError), ("abc", TypeError), (1.0, TypeError), (["a"], TypeError)],
    "seq3": [(1.0, TypeError), (None, TypeError), ("abc", TypeError), ([1, "x", 3], TypeError),
             ([1, 2], ValueError), ((1, 2, 3, 4), ValueError)],
}


@pytest.mark.parametrize("cls,field,kind,default", FIELDS)
def test_property_refuses_wrong_kinds(cls, field, kind, default):
    """A value that does not convert raises (a TypeError names the property) and leaves the old value."""
    obj = getattr(_mervane, cls)()
    for value, error in WRONG[kind]:
        with pytest.raises(error) as info:
            setattr(obj, field, value)
        if error is TypeError:
            assert str(info.value).startswith(f"argument '{field}': ")
        assert getattr(obj, field) == default


@pytest.mark.parametrize("cls,field,kind,default", FIELDS)
def test_constructor_refuses_wrong_kinds(cls, field, kind, default):
    """A constructor argument that does not convert raises; a TypeError names the parameter.
    (None is accepted only by the Light vectors, where it means the default.)"""
    for value, error in WRONG[kind]:
        if kind == "list" and value is None:
            continue
        with pytest.raises(error) as info:
            getattr(_mervane, cls)(**{field: value})
        if error is TypeError:
            assert str(info.value).startswith(f"argument '{field}': ")


# A float that is not finite as a 32-bit float (1e300 narrows to inf), and how the refusal shows it;
# a vector field gets it as one of its numbers.
NON_FINITE = [(math.nan, "NaN"), (math.inf, "inf"), (-math.inf, "-inf"), (1e300, "inf"), (-1e39, "-inf")]
FLOAT_FIELDS = [f for f in FIELDS if f[2] in ("f32", "list", "seq3")]


def spoiled(kind, bad):
    return bad if kind == "f32" else [0.5, bad, 0.5]


@pytest.mark.parametrize("cls,field,kind,default", FLOAT_FIELDS)
def test_non_finite_floats_are_refused_and_change_nothing(cls, field, kind, default):
    """NaN, the infinities and doubles beyond the single-precision range are refused by the constructor and by
    assignment with ValueError naming the field; the record keeps its value."""
    obj = getattr(_mervane, cls)()
    for bad, shown in NON_FINITE:
        message = rf"^{field} must be finite as a 32-bit float \(got {shown}\)$"
        with pytest.raises(ValueError, match=message):
            setattr(obj, field, spoiled(kind, bad))
        assert getattr(obj, field) == default
        with pytest.raises(ValueError, match=message):
            getattr(_mervane, cls)(**{field: spoiled(kind, bad)})


@pytest.mark.parametrize("make", [
    lambda bad: _mervane.SSAOSettings.ssao(bad, 1.0),
    lambda bad: _mervane.SSAOSettings.gtao(radius=0.5, intensity=bad),
    lambda bad: _mervane.VolumetricSettings.with_god_rays(0.05, phase_g=bad),
    lambda bad: _mervane.VolumetricSettings.uniform_fog(density=bad),
    lambda bad: _mervane.SkySettings.preetham(bad, 0.1),
    lambda bad: _mervane.SkySettings.hosek_wilkie(3.0, ground_albedo=bad),
    lambda bad: _mervane.SkySettings().with_sun_angles(10.0, elevation_deg=bad),
    lambda bad: _mervane.MaterialShading.lambert(roughness=bad),
    lambda bad: _mervane.MaterialShading.phong(0.5, metallic=bad),
    lambda bad: _mervane.MaterialShading.disney(0.5, 0.0, 0.0, clearcoat=bad, subsurface=0.0),
    lambda bad: _mervane.MaterialShading.anisotropic("CookTorranceGgx", 0.5, anisotropy=bad),
])
def test_static_constructors_refuse_non_finite_floats(make):
    """The static constructors and with_sun_angles take their floats by the same rule, naming the parameter."""
    for bad, shown in NON_FINITE:
        with pytest.raises(ValueError, match=rf"^[a-z_]+ must be finite as a 32-bit float \(got {shown}\)$"):
            make(bad)


def test_with_sun_angles_refusal_keeps_the_direction():
    sky = _mervane.SkySettings()
    with pytest.raises(ValueError, match=r"^azimuth_deg must be finite"):
        sky.with_sun_angles(math.nan, 45.0)
    assert sky.sun_direction == f32_list([0.3, 0.8, 0.5])


def test_length_error_text():
    """A three-number field given another length names the expected and received lengths."""
    with pytest.raises(ValueError, match=r"^expected a sequence of length 3 \(got 2\)$"):
        _mervane.VolumetricSettings().scattering_color = [1, 2]
    with pytest.raises(ValueError, match=r"^expected a sequence of length 3 \(got 4\)$"):
        _mervane.SkySettings(sun_direction=(1, 2, 3, 4))


@pytest.mark.parametrize("cls,field,kind,default", FIELDS)
def test_deletion_refused(cls, field, kind, default):
    """Deleting a property raises AttributeError "can't delete attribute" and keeps the value."""
    obj = getattr(_mervane, cls)()
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        delattr(obj, field)
    assert getattr(obj, field) == default


@pytest.mark.parametrize("cls,field,kind,default", [f for f in FIELDS if f[2] in ("list", "seq3")])
def test_list_reads_are_copies(cls, field, kind, default):
    """The list read from a vector field is new each time; changing it leaves the record alone."""
    obj = getattr(_mervane, cls)()
    got = getattr(obj, field)
    got[0] = 99.0
    assert getattr(obj, field) == default
    assert getattr(obj, field) is not getattr(obj, field)


@pytest.mark.parametrize("name", CLASSES)
def test_default_representation(name):
    """The classes keep Python's default object representation and identity comparison."""
    cls = getattr(_mervane, name)
    a, b = cls(), cls()
    assert repr(a).startswith(f"<mervane._mervane.{name} object at 0x")
    assert a != b and a == a
