"""OverlayLayer: made only by from_colormap1d, checked in a fixed order, read-only."""

import math

import pytest

from mervane import Colormap1D, OverlayLayer

NAN = float("nan")
INF = float("inf")


def test_defaults_ignore_the_colormap_domain(colormap):
    layer = OverlayLayer.from_colormap1d(colormap)
    assert (layer.strength, layer.offset, layer.blend_mode) == (1.0, 0.0, "Alpha")
    assert layer.domain == (0.0, 1.0)
    assert layer.kind == "Colormap1D"
    assert repr(layer) == "OverlayLayer(kind='Colormap1D', strength=1.000, offset=0.000, blend_mode='Alpha')"


def test_arguments_by_keyword_and_position(colormap):
    layer = OverlayLayer.from_colormap1d(colormap, 0.25, -5, "add", (100.0, 2500.5))
    assert (layer.strength, layer.offset, layer.blend_mode, layer.domain) == (0.25, -5.0, "Add", (100.0, 2500.5))
    assert repr(layer) == "OverlayLayer(kind='Colormap1D', strength=0.250, offset=-5.000, blend_mode='Add')"
    same = OverlayLayer.from_colormap1d(colormap=colormap, domain=(100.0, 2500.5), blend_mode="add",
                                        offset=-5, strength=0.25)
    assert repr(same) == repr(layer) and same.domain == layer.domain


@pytest.mark.parametrize(
    "given, name",
    [("alpha", "Alpha"), ("ALPHA", "Alpha"), ("add", "Add"), ("Additive", "Add"), ("mul", "Multiply"),
     ("Multiply", "Multiply"), ("MULTIPLY", "Multiply")],
)
def test_blend_mode_names(colormap, given, name):
    assert OverlayLayer.from_colormap1d(colormap, blend_mode=given).blend_mode == name


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"blend_mode": "Screen"}, "Unsupported blend_mode 'screen'. Expected 'Alpha', 'Add', or 'Multiply'"),
        ({"blend_mode": " add"}, "Unsupported blend_mode ' add'. Expected 'Alpha', 'Add', or 'Multiply'"),
        ({"strength": -0.001}, "strength must be finite and >= 0"),
        ({"strength": NAN}, "strength must be finite and >= 0"),
        ({"strength": INF}, "strength must be finite and >= 0"),
        ({"strength": 1e39}, "strength must be finite and >= 0"),
        ({"offset": NAN}, "offset must be a finite value"),
        ({"offset": -INF}, "offset must be a finite value"),
        ({"domain": (NAN, 1.0)}, "domain values must be finite floats"),
        ({"domain": (0.0, INF)}, "domain values must be finite floats"),
        ({"domain": (1.0, 1.0)}, "domain min must be < max"),
        ({"domain": (2.0, -2.0)}, "domain min must be < max"),
        # checks run strength, offset, domain values, domain order, blend mode
        ({"strength": -1, "offset": NAN, "blend_mode": "x"}, "strength must be finite and >= 0"),
        ({"offset": NAN, "domain": (NAN, 0), "blend_mode": "x"}, "offset must be a finite value"),
        ({"domain": (1.0, 0.0), "blend_mode": "x"}, "domain min must be < max"),
    ],
)
def test_refused_values(colormap, kwargs, message):
    with pytest.raises(ValueError) as info:
        OverlayLayer.from_colormap1d(colormap, **kwargs)
    assert str(info.value) == message


def test_edge_values_accepted(colormap):
    layer = OverlayLayer.from_colormap1d(colormap, strength=-0.0, offset=-5, domain=(0, 1e-8))
    assert math.copysign(1.0, layer.strength) == -1.0
    assert layer.offset == -5.0


@pytest.mark.parametrize(
    "kwargs, name",
    [
        ({"colormap": "viridis"}, "colormap"),
        ({"colormap": None}, "colormap"),
        ({"strength": "1"}, "strength"),
        ({"offset": None}, "offset"),
        ({"blend_mode": 3}, "blend_mode"),
        ({"domain": [0.0, 1.0]}, "domain"),
        ({"domain": None}, "domain"),
        ({"domain": (0.0, "1")}, "domain"),
    ],
)
def test_argument_errors_name_the_argument(colormap, kwargs, name):
    args = {"colormap": colormap, **kwargs}
    with pytest.raises(TypeError) as info:
        OverlayLayer.from_colormap1d(**args)
    assert str(info.value).startswith(f"argument '{name}': ")


def test_missing_colormap_and_unknown_keyword():
    with pytest.raises(TypeError):
        OverlayLayer.from_colormap1d()
    with pytest.raises(TypeError):
        OverlayLayer.from_colormap1d(None, mode="add")


def test_colormap_property_shares_the_lookup_texture(colormap):
    """Each access makes a new Colormap1D over the same texture, with the colour map's own domain."""
    layer = OverlayLayer.from_colormap1d(colormap, domain=(0.0, 5.0))
    first = layer.colormap
    second = layer.colormap
    assert first is not second and type(first) is Colormap1D
    assert first.domain == colormap.domain == (-10.0, 10.0)
    # holders of the texture: the fixture, the layer and the two copies
    assert repr(second).endswith("lut_refs=4)")
    del first, second
    assert repr(colormap).endswith("lut_refs=2)")


def test_class_surface(colormap):
    with pytest.raises(TypeError, match="No constructor defined"):
        OverlayLayer()
    assert OverlayLayer.__doc__ == "Overlay layer configuration used by the terrain renderer."
    assert OverlayLayer.from_colormap1d.__doc__ == "Create an overlay sourced from a 1D colormap."
    assert OverlayLayer.from_colormap1d.__text_signature__ == (
        '(colormap, strength=1.0, offset=0.0, blend_mode="Alpha", domain=...)')
    assert OverlayLayer.kind.__doc__ == "Kind of overlay source (currently only `Colormap1D`)."
    layer = OverlayLayer.from_colormap1d(colormap)
    for name in ("strength", "offset", "blend_mode", "domain", "kind", "colormap"):
        with pytest.raises(AttributeError):
            setattr(layer, name, None)
