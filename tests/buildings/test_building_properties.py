"""Roof-type and material inference from building tags, through the Python functions."""

import json

import numpy as np
import pytest

from mervane import _mervane as m


def roof(props):
    return m.infer_roof_type_py(json.dumps(props) if not isinstance(props, str) else props)


@pytest.mark.parametrize(
    "props, expected",
    [
        ({"roof:shape": "Hipped "}, "hipped"),
        ({"roof:shape": "\u00a0DOME\u3000"}, "dome"),  # Unicode white space and case
        ({"roof:shape": "SKILLION".replace("K", "\u212a")}, "skillion"),  # Kelvin sign lowers to k
        ({"roof:shape": "pitched"}, "flat"),
        ({"roof:shape": "gable"}, "flat"),
        ({"roof:shape": "round"}, "flat"),
        ({"roof:shape": ""}, "flat"),
        ({"roof:shape": "lean_to"}, "shed"),
        ({"roof:shape": "lean-to"}, "shed"),
        ({"roof_shape": "gambrel", "building": "house"}, "gambrel"),
        ({"roof_shape": "mansard"}, "mansard"),
        ({"roof:shape": "pyramidal"}, "pyramidal"),
        ({"roof:shape": "onion"}, "onion"),
        ({"building:roof:shape": "dome", "roof:shape": "flat"}, "dome"),
        ({"roof:shape": None, "building": "house"}, "gabled"),
        ({"roof:shape": ["gabled"], "building": "house"}, "gabled"),
        ({"roof:shape": "unknown", "building": "house"}, "flat"),
        ({"building": "House"}, "gabled"),
        ({"building": " house"}, "flat"),
        ({"building": "yes"}, "flat"),
        ({"building": 5}, "flat"),
        ({"building": "greenhouse"}, "shed"),
        ({"building": "carport"}, "shed"),
        ({"building": "apartments"}, "hipped"),
        ({"building": "shrine"}, "hipped"),
        ({"building": "semidetached_house"}, "gabled"),
        ({"building": "bungalow"}, "gabled"),
        ({"building": "warehouse"}, "flat"),
        ({"building": "church", "religion": "christian", "denomination": "russian_orthodox"}, "onion"),
        ({"building": "church", "religion": "Christian", "denomination": "russian_orthodox"}, "gabled"),
        ({"building": "church", "religion": "christian", "denomination": "Orthodox"}, "gabled"),
        ({"building": "church"}, "gabled"),
        ({"building": "mosque"}, "gabled"),
        ({"building": "mosque", "religion": "christian", "denomination": "orthodox"}, "onion"),
        ({"building": "chapel", "religion": "christian", "denomination": "greek_orthodox"}, "onion"),
        ({}, "flat"),
        ([], "flat"),
        (3, "flat"),
        ("null", "flat"),
    ],
)
def test_roof_type_rules(props, expected):
    assert roof(props) == expected


@pytest.mark.parametrize("text", ["", "{", "{} x", "{'a': 1}", "[1,]", '"\\ud800"'])
def test_roof_type_refuses_text_that_is_not_one_json_document(text):
    with pytest.raises(ValueError, match=r"^invalid JSON: .*line \d+, column \d+"):
        m.infer_roof_type_py(text)


@pytest.mark.parametrize(
    "fn, arg", [("infer_roof_type_py", "properties_json"), ("material_from_tags_py", "tags_json"), ("material_from_name_py", "name")]
)
def test_text_arguments_refuse_other_types(fn, arg):
    with pytest.raises(TypeError, match=f"argument '{arg}'"):
        getattr(m, fn)(b"{}")


def test_deep_nesting_is_a_value_error():
    """Nesting beyond 512 levels is refused instead of recursing without bound."""
    assert m.infer_roof_type_py("[" * 512 + "]" * 512) == "flat"
    for depth in (513, 100_000):
        with pytest.raises(ValueError, match="^invalid JSON: nesting too deep"):
            m.infer_roof_type_py("[" * depth + "]" * depth)
        with pytest.raises(ValueError, match="^invalid JSON: nesting too deep"):
            m.material_from_tags_py('{"a":' * depth + "1" + "}" * depth)


DEFAULT = ((0.7, 0.7, 0.7), 0.6, 0.0, 1.5)
BRICK = ((0.55, 0.25, 0.18), 0.75, 0.0, 1.5)
PRESETS = {
    ("wood", "timber"): ((0.5, 0.35, 0.2), 0.7, 0.0, 1.5),
    ("brick", "bricks"): BRICK,
    ("brick_old", "old_brick", "weathered_brick"): ((0.45, 0.22, 0.15), 0.85, 0.0, 1.5),
    ("concrete", "cement"): ((0.6, 0.58, 0.55), 0.7, 0.0, 1.5),
    ("concrete_weathered", "weathered_concrete"): ((0.45, 0.42, 0.4), 0.8, 0.0, 1.5),
    ("stone", "limestone"): ((0.65, 0.6, 0.5), 0.6, 0.0, 1.5),
    ("sandstone",): ((0.76, 0.65, 0.45), 0.7, 0.0, 1.5),
    ("granite",): ((0.35, 0.33, 0.32), 0.4, 0.0, 1.5),
    ("marble",): ((0.92, 0.9, 0.88), 0.25, 0.0, 1.5),
    ("stucco", "render", "plaster"): ((0.88, 0.86, 0.82), 0.65, 0.0, 1.5),
    ("glass",): ((0.04, 0.04, 0.05), 0.1, 0.0, 1.52),
    ("steel", "metal"): ((0.56, 0.57, 0.58), 0.35, 0.9, 2.5),
    ("aluminum", "aluminium"): ((0.91, 0.92, 0.92), 0.3, 0.95, 1.44),
    ("roof_metal", "metal_roof"): ((0.6, 0.6, 0.62), 0.4, 0.7, 2.0),
    ("tiles", "roof_tiles", "terracotta"): ((0.6, 0.3, 0.15), 0.7, 0.0, 1.5),
    ("slate",): ((0.3, 0.32, 0.35), 0.5, 0.0, 1.5),
    ("asphalt", "shingles"): ((0.25, 0.25, 0.27), 0.9, 0.0, 1.5),
    ("wood_painted", "painted_wood"): ((0.9, 0.9, 0.88), 0.5, 0.0, 1.5),
}


def f32(x):
    return float(np.float32(x))


def expect(material, want):
    albedo, roughness, metallic, ior = want
    assert list(material) == ["albedo", "roughness", "metallic", "ior", "emissive"]
    assert material["albedo"] == tuple(f32(c) for c in albedo)
    assert (material["roughness"], material["metallic"], material["ior"], material["emissive"]) == (
        f32(roughness), f32(metallic), f32(ior), 0.0)


@pytest.mark.parametrize("names, want", PRESETS.items())
def test_every_preset_name(names, want):
    for name in names:
        expect(m.material_from_name_py(name), want)
        expect(m.material_from_tags_py(json.dumps({"building:material": name})), want)


@pytest.mark.parametrize(
    "name, want",
    [("Brick ", BRICK), ("\tWeathered_Concrete\u2003", PRESETS[("concrete_weathered", "weathered_concrete")]),
     ("", DEFAULT), ("bricks!", DEFAULT), ("b r i c k", DEFAULT)],
)
def test_material_by_name_lowers_and_trims(name, want):
    expect(m.material_from_name_py(name), want)


def srgb(v):
    c = np.float32(v) / np.float32(255)
    return f32(c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4)


COLOUR_NAMES = {
    "red": (1.0, 0.0, 0.0), "tan": (0.82, 0.71, 0.55), "blue": (0.0, 0.0, 1.0), "gray": (0.5, 0.5, 0.5),
    "grey": (0.5, 0.5, 0.5), "pink": (1.0, 0.75, 0.8), "white": (1.0, 1.0, 1.0), "black": (0.0, 0.0, 0.0),
    "green": (0.0, 0.5, 0.0), "brown": (0.6, 0.3, 0.1), "beige": (0.96, 0.96, 0.86), "cream": (1.0, 0.99, 0.82),
    "yellow": (1.0, 1.0, 0.0), "orange": (1.0, 0.65, 0.0),
}


@pytest.mark.parametrize("name, rgb", COLOUR_NAMES.items())
def test_colour_names_are_linear_albedo(name, rgb):
    expect(m.material_from_tags_py(json.dumps({"building:colour": name, "building": "house"})), (rgb, 0.6, 0.0, 1.5))


@pytest.mark.parametrize(
    "colour, rgb",
    [("#808080", (128, 128, 128)), ("#f00", (255, 0, 0)), ("#FFa500", (255, 165, 0)), (" #0a0B0c ", (10, 11, 12)),
     ("#+f+0+a", (15, 0, 10)), ("#abc", (0xAA, 0xBB, 0xCC)), ("#000", (0, 0, 0))],
)
def test_hex_colours_are_converted_from_srgb(colour, rgb):
    got = m.material_from_tags_py(json.dumps({"building:colour": colour}))
    assert got["albedo"] == tuple(srgb(c) for c in rgb)
    assert got["roughness"] == f32(0.6)


def test_srgb_grey_value():
    albedo = m.material_from_tags_py('{"building:colour": "#808080"}')["albedo"]
    assert albedo == pytest.approx((0.2158605,) * 3, abs=1e-7)


@pytest.mark.parametrize(
    "tags, want",
    [
        ({"building:material": "unobtainium", "building:colour": "red"}, DEFAULT),
        ({"material": "glass", "building:facade:material": "brick"}, BRICK),
        ({"building:facade:material": "unknown", "building": "house"}, DEFAULT),
        ({"building:colour": " Red "}, ((1.0, 0.0, 0.0), 0.6, 0.0, 1.5)),
        ({"building:colour": "red", "building:color": "blue"}, ((1.0, 0.0, 0.0), 0.6, 0.0, 1.5)),
        ({"building:color": "blue"}, ((0.0, 0.0, 1.0), 0.6, 0.0, 1.5)),
        ({"building:colour": "#12345", "building": "house"}, BRICK),
        ({"building:colour": "#ggg", "building": "house"}, BRICK),
        ({"building:colour": "#-1-1-1", "building": "house"}, BRICK),
        ({"building:colour": "#\u00e9\u00e9\u00e9", "building": "house"}, BRICK),
        ({"building:colour": "mauve"}, DEFAULT),
        ({"building": "House"}, BRICK),
        ({"building": " house"}, DEFAULT),
        ({"building": "yes"}, DEFAULT),
        ({}, DEFAULT),
    ],
)
def test_tag_rules(tags, want):
    expect(m.material_from_tags_py(json.dumps(tags)), want)


BUILDING_TYPES = {
    ("barn", "farm", "shed", "cabin"): PRESETS[("wood", "timber")],
    ("house", "terrace", "detached", "residential", "semidetached_house"): BRICK,
    ("hotel", "office", "retail", "commercial", "skyscraper"): PRESETS[("glass",)],
    ("hangar", "warehouse", "industrial", "apartments"): PRESETS[("concrete", "cement")],
    ("civic", "church", "castle", "palace", "public", "monument", "cathedral", "government"): PRESETS[("stone", "limestone")],
}


@pytest.mark.parametrize("types, want", BUILDING_TYPES.items())
def test_building_types(types, want):
    for t in types:
        expect(m.material_from_tags_py(json.dumps({"building": t})), want)


@pytest.mark.parametrize("text", ["[]", '{"building": 5}', '{"a": null}', "", '{"a": "b"} x', "{"])
def test_tags_must_be_an_object_of_strings(text):
    with pytest.raises(ValueError, match="^invalid JSON: "):
        m.material_from_tags_py(text)


def test_repeated_tag_keeps_last_value():
    expect(m.material_from_tags_py('{"building": "barn", "building": "house"}'), BRICK)
