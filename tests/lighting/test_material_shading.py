"""MaterialShading: model names and range checks at construction, static constructors, free setters."""

import math

import pytest

from mervane import MaterialShading

from lighting_support import f32

MODELS = ["Lambert", "Phong", "BlinnPhong", "OrenNayar", "CookTorranceGgx", "CookTorranceBeckmann",
          "DisneyPrincipled", "AshikhminShirley", "Ward", "Toon", "Minnaert", "Subsurface", "Hair"]


@pytest.mark.parametrize("brdf", MODELS)
def test_every_model_name_accepted(brdf):
    """The thirteen names are accepted by the constructor and by anisotropic."""
    assert MaterialShading(brdf).brdf == brdf
    assert MaterialShading.anisotropic(brdf, 0.5, 0.8).brdf == brdf


@pytest.mark.parametrize(
    "args,kwargs,message",
    [
        (("cooktorranceggx",), {}, "Unknown BRDF model: cooktorranceggx"),
        (("Lambert ",), {}, "Unknown BRDF model: Lambert "),
        (("",), {}, "Unknown BRDF model: "),
        (("Lambert", 2, 2), {}, "roughness must be in [0,1], got 2"),
        ((), {"roughness": 1.0000001}, "roughness must be in [0,1], got 1.0000001"),
        ((), {"roughness": -0.25}, "roughness must be in [0,1], got -0.25"),
        ((), {"metallic": 1.5}, "metallic must be in [0,1], got 1.5"),
        ((), {"sheen": 2.0}, "sheen must be in [0,1], got 2"),
        ((), {"clearcoat": -1e-10}, "clearcoat must be in [0,1], got -0.0000000001"),
        ((), {"subsurface": 1e20}, "subsurface must be in [0,1], got 100000000000000000000"),
        ((), {"anisotropy": -1.5, "subsurface": 3}, "subsurface must be in [0,1], got 3"),
        ((), {"anisotropy": math.inf}, "anisotropy must be finite as a 32-bit float (got inf)"),
        ((), {"roughness": math.nan, "brdf": "Nope"}, "roughness must be finite as a 32-bit float (got NaN)"),
        (("Hair", 0.5, 0, 0, 0, 0, 1.01), {}, "anisotropy must be in [-1,1], got 1.01"),
    ],
)
def test_constructor_checks(args, kwargs, message):
    """Unknown names and the first out-of-range value are ValueErrors with the value in shortest form."""
    with pytest.raises(ValueError) as info:
        MaterialShading(*args, **kwargs)
    assert str(info.value) == message


@pytest.mark.parametrize(
    "kwargs",
    [{"roughness": 1.0, "anisotropy": -1.0}, {"roughness": 1.00000001}, {"roughness": 0.0, "metallic": 1.0},
     {"roughness": 0.99999999, "sheen": -0.0}],
)
def test_bounds_are_inclusive_in_single_precision(kwargs):
    """Bounds are inclusive after narrowing to single precision."""
    m = MaterialShading(**kwargs)
    for k, v in kwargs.items():
        assert getattr(m, k) == f32(v)


def test_constructor_argument_order_differs_from_field_order():
    """Positional order is brdf, roughness, metallic, …; the record keeps each value under its name."""
    m = MaterialShading("Ward", 0.25, 0.75, 0.1, 0.2, 0.3, -0.4)
    assert (m.roughness, m.metallic, m.sheen, m.clearcoat, m.subsurface, m.anisotropy) == (
        0.25, 0.75, f32(0.1), f32(0.2), f32(0.3), f32(-0.4))


@pytest.mark.parametrize(
    "make,expected",
    [
        (lambda: MaterialShading.lambert(0.3), ("Lambert", f32(0.3), 0, 0, 0, 0, 0)),
        (lambda: MaterialShading.lambert(roughness=1), ("Lambert", 1, 0, 0, 0, 0, 0)),
        (lambda: MaterialShading.phong(0.2, 0.9), ("Phong", f32(0.2), f32(0.9), 0, 0, 0, 0)),
        (lambda: MaterialShading.disney(0.1, 0.2, 0.3, 0.4, 0.5),
         ("DisneyPrincipled", f32(0.1), f32(0.2), f32(0.3), f32(0.4), 0.5, 0)),
        (lambda: MaterialShading.anisotropic("Hair", 0.5, 0.8), ("Hair", 0.5, 0, 0, 0, 0, f32(0.8))),
        (lambda: MaterialShading.anisotropic(brdf="Ward", roughness=0.5, anisotropy=-1),
         ("Ward", 0.5, 0, 0, 0, 0, -1)),
    ],
)
def test_static_constructors(make, expected):
    """Each static constructor fixes the model and zeroes the parameters it does not take."""
    m = make()
    assert (m.brdf, m.roughness, m.metallic, m.sheen, m.clearcoat, m.subsurface, m.anisotropy) == expected


@pytest.mark.parametrize(
    "call,error,text",
    [
        (lambda: MaterialShading.lambert(1.5), ValueError, "roughness must be in [0,1], got 1.5"),
        (lambda: MaterialShading.phong(0.5, -1), ValueError, "metallic must be in [0,1], got -1"),
        (lambda: MaterialShading.disney(0.5, 0.5, 0.5, 0.5, 2), ValueError, "subsurface must be in [0,1], got 2"),
        (lambda: MaterialShading.anisotropic("hair", 0.5, 0.8), ValueError, "Unknown BRDF model: hair"),
        (lambda: MaterialShading.anisotropic("Hair", 0.5, 2), ValueError, "anisotropy must be in [-1,1], got 2"),
        (lambda: MaterialShading.lambert("0.5"), TypeError, "argument 'roughness': must be real number, not str"),
        (lambda: MaterialShading.phong(0.5), TypeError, None),
    ],
)
def test_static_constructor_errors(call, error, text):
    """Static constructors run the same checks; conversion errors name the argument."""
    with pytest.raises(error) as info:
        call()
    if text:
        assert str(info.value) == text


def test_static_constructor_signatures():
    """The static constructors carry their parameter lists."""
    assert MaterialShading.lambert.__text_signature__ == "(roughness)"
    assert MaterialShading.phong.__text_signature__ == "(roughness, metallic)"
    assert MaterialShading.disney.__text_signature__ == "(roughness, metallic, sheen, clearcoat, subsurface)"
    assert MaterialShading.anisotropic.__text_signature__ == "(brdf, roughness, anisotropy)"


def test_setters_do_not_validate():
    """After construction an unknown model name or a roughness of 5 is stored and read back."""
    m = MaterialShading()
    m.brdf = "NotAModel"
    m.roughness = 5
    assert (m.brdf, m.roughness) == ("NotAModel", 5.0)
