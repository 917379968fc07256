"""MaterialSet: the two factories, their checks and texts, and the read-only surface."""

import math

import pytest

from mervane import MaterialSet


def test_terrain_default_text_form_and_properties():
    """The default set has four materials and shows its triplanar numbers with one decimal."""
    s = MaterialSet.terrain_default()
    assert s.material_count == 4
    assert (s.triplanar_scale, s.normal_strength, s.blend_sharpness) == (6.0, 1.0, 4.0)
    assert repr(s) == "MaterialSet(materials=4, triplanar_scale=6.0, normal_strength=1.0, blend_sharpness=4.0)"


@pytest.mark.parametrize(
    "make,text",
    [
        (lambda: MaterialSet.terrain_default(2, normal_strength=0, blend_sharpness=0.25),
         "MaterialSet(materials=4, triplanar_scale=2.0, normal_strength=0.0, blend_sharpness=0.2)"),
        (lambda: MaterialSet.custom((0.5, 0.5, 0.5), 0.3, 0.5),
         "MaterialSet(materials=1, triplanar_scale=1.0, normal_strength=0.0, blend_sharpness=1.0)"),
        (lambda: MaterialSet.custom(base_color=(1, 2, 3), metallic=1, roughness=1.0, triplanar_scale=0.5,
                                    normal_strength=12.25, blend_sharpness=100.0),
         "MaterialSet(materials=1, triplanar_scale=0.5, normal_strength=12.2, blend_sharpness=100.0)"),
    ],
)
def test_factories_accept_numbers_positionally_or_by_keyword(make, text):
    """Any number converts (to 32 bits)."""
    assert repr(make()) == text


@pytest.mark.parametrize(
    "call,error,message",
    [
        (lambda: MaterialSet.custom((0.5, 0.5, 0.5), 1.2, 0.5), ValueError, "metallic must be in [0, 1]"),
        (lambda: MaterialSet.custom((0.5, 0.5, 0.5), math.nan, 0.5), ValueError, "metallic must be in [0, 1]"),
        (lambda: MaterialSet.custom((0.5, 0.5, 0.5), 0.0, 0.03), ValueError, "roughness must be in [0.04, 1.0]"),
        (lambda: MaterialSet.custom((0.5, 0.5, 0.5), 2, 0.5, triplanar_scale=0), ValueError,
         "triplanar_scale must be > 0"),
        (lambda: MaterialSet.terrain_default(normal_strength=-1), ValueError, "normal_strength must be >= 0"),
        (lambda: MaterialSet.terrain_default(blend_sharpness=0), ValueError, "blend_sharpness must be > 0"),
        (lambda: MaterialSet.custom((0.5, 0.5, 0.5), 0.0, 0.5, triplanar_scale=math.nan), ValueError,
         "triplanar_scale must be finite as a 32-bit float (got NaN)"),
        (lambda: MaterialSet.terrain_default(blend_sharpness=math.inf), ValueError,
         "blend_sharpness must be finite as a 32-bit float (got inf)"),
        (lambda: MaterialSet.custom((0.5, 1e300, 0.5), 0.0, 0.5), ValueError,
         "base_color must be finite as a 32-bit float (got inf)"),
        (lambda: MaterialSet.custom((0.5, 0.5), 0.0, 0.5), ValueError,
         "expected tuple of length 3, but got tuple of length 2"),
        (lambda: MaterialSet.custom([0.5, 0.5, 0.5], 0.0, 0.5), TypeError, "argument 'base_color': "),
        (lambda: MaterialSet.custom((0.5, "x", 0.5), 0.0, 0.5), TypeError, "argument 'base_color': "),
        (lambda: MaterialSet.custom((0.5, 0.5, 0.5), "0", 0.5), TypeError, "argument 'metallic': "),
        (lambda: MaterialSet.terrain_default(blend_sharpness=None), TypeError, "argument 'blend_sharpness': "),
        (lambda: MaterialSet.custom((0.5, 0.5, 0.5), 0.0), TypeError, None),
    ],
)
def test_refused_arguments(call, error, message):
    """Exact texts for checks; argument errors name the parameter."""
    with pytest.raises(error) as info:
        call()
    if message is not None and message.endswith(": "):
        assert str(info.value).startswith(message)
    elif message is not None:
        assert str(info.value) == message


@pytest.mark.parametrize("roughness", [0.04, 1.0])
def test_roughness_bounds_are_accepted(roughness):
    assert MaterialSet.custom((0.1, 0.2, 0.3), 0.0, roughness).material_count == 1


@pytest.mark.parametrize("name", ["material_count", "triplanar_scale", "normal_strength", "blend_sharpness"])
def test_properties_are_read_only(name):
    s = MaterialSet.terrain_default()
    with pytest.raises(AttributeError):
        setattr(s, name, 1.0)
    with pytest.raises(AttributeError):
        delattr(s, name)


def test_factory_documentation_and_signatures():
    assert MaterialSet.terrain_default.__text_signature__ == (
        "(triplanar_scale=6.0, normal_strength=1.0, blend_sharpness=4.0)")
    assert MaterialSet.terrain_default.__doc__ == (
        "Create default terrain material set\n\nArgs:\n"
        "    triplanar_scale: Texture scaling for triplanar mapping (default: 6.0)\n"
        "    normal_strength: Normal map strength multiplier (default: 1.0)\n"
        "    blend_sharpness: Triplanar blend sharpness (default: 4.0)\n\n"
        "Returns:\n    MaterialSet with rock, grass, and snow materials")
    assert MaterialSet.custom.__text_signature__ == (
        "(base_color, metallic, roughness, triplanar_scale=1.0, normal_strength=0.0, blend_sharpness=1.0)")
    assert MaterialSet.custom.__doc__ == "Create a material set with a single custom material"
