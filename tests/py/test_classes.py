"""Flags and texts every native class shows to Python, whatever its methods."""

import types
import weakref

import pytest

from mervane import _mervane

from registration_order import CLASS_NAMES

BUILT = [name for name in CLASS_NAMES if hasattr(_mervane, name)]

# (class, expected __doc__, expected __text_signature__) for the classes built.
DOCS = {
    "PickResult": ("", "(feature_id, screen_x, screen_y)"),
    "TerrainQueryResult": ("", "(elevation, slope, aspect)"),
    "SelectionStyle": ("", "(color=..., outline=False, outline_width=2.0, glow=False, glow_intensity=0.5)"),
    "RichPickResult": ("", "(feature_id, layer_name)"),
    "HighlightStyle": ("", '(color=..., effect="color_tint", outline_width=2.0, glow_intensity=0.5, '
                           'glow_radius=8.0, pulse_speed=0.0)'),
    "LassoState": ("", '(state="inactive")'),
    "HeightfieldHit": (None, None),
    "Session": ("GPU session managing device lifecycle.", "(window=False, backend=None)"),
    "Frame": ("", "()"),
    "SdfPrimitive": (None, None),
    "SdfScene": ("", "()"),
    "SdfSceneBuilder": ("", "()"),
    "SunPosition": (None, None),
    "OverlayLayer": ("Overlay layer configuration used by the terrain renderer.", None),
    "TerrainRenderParams": ("Terrain render parameter wrapper used by the native renderer.", "(params)"),
    "MaterialSet": ("Material set for terrain rendering", None),
    "TerrainSpike": ("", "(width, height, grid=128, colormap='viridis')"),
    "LabelFlags": ("Python wrapper for LabelFlags.", "(underline=False, small_caps=False, leader=False)"),
    "LabelStyle": ("Python wrapper for LabelStyle.",
                   "(size=14.0, color=..., halo_color=..., halo_width=1.5, priority=0, min_depth=0.0, "
                   "max_depth=1.0, depth_fade=0.0, min_zoom=0.0, max_zoom=3.4028235e38, rotation=0.0, "
                   "offset=..., flags=None, horizon_fade_angle=5.0)"),
}

# One cheap instance per constructible class, for the instance-level checks.
SAMPLES = {
    "PickResult": lambda: _mervane.PickResult(1, 2, 3),
    "TerrainQueryResult": lambda: _mervane.TerrainQueryResult(1, 2, 3),
    "SelectionStyle": lambda: _mervane.SelectionStyle(),
    "RichPickResult": lambda: _mervane.RichPickResult(1, "a"),
    "HighlightStyle": lambda: _mervane.HighlightStyle(),
    "LassoState": lambda: _mervane.LassoState(),
    "MaterialSet": lambda: _mervane.MaterialSet.terrain_default(),
    "LabelFlags": lambda: _mervane.LabelFlags(),
    "LabelStyle": lambda: _mervane.LabelStyle(),
    "SdfPrimitive": lambda: _mervane.SdfPrimitive.torus((0.0, 0.0, 0.0), 2.0, 0.5, 7),
}


@pytest.mark.parametrize("name", [n for n in DOCS if hasattr(_mervane, n)])
def test_documentation_and_text_signature(name):
    """__doc__ is the text after the signature marker (None without any); the signature is the constructor's."""
    cls = getattr(_mervane, name)
    doc, signature = DOCS[name]
    assert cls.__doc__ == doc
    assert getattr(cls, "__text_signature__", None) == signature


@pytest.mark.parametrize("name", BUILT)
def test_classes_cannot_be_subclassed(name):
    """No native class is usable as a base class."""
    with pytest.raises(TypeError):
        type("Sub", (getattr(_mervane, name),), {})


@pytest.mark.parametrize("name", BUILT)
def test_classes_are_plain_object_subclasses(name):
    """Based directly on object, with no __dict__ or weak-reference slot."""
    cls = getattr(_mervane, name)
    assert cls.__bases__ == (object,)
    assert cls.__dictoffset__ == 0
    assert cls.__weakrefoffset__ == 0


@pytest.mark.parametrize("name", sorted(SAMPLES))
def test_instances_refuse_weakrefs_and_stray_attributes(name):
    """Weak references and undefined attributes are refused."""
    obj = SAMPLES[name]()
    with pytest.raises(TypeError):
        weakref.ref(obj)
    with pytest.raises(AttributeError):
        obj.not_an_attribute = 1
    assert str(obj) == repr(obj)
    assert obj != SAMPLES[name]()


@pytest.mark.parametrize("name", ["HeightfieldHit", "SunPosition", "IBL", "CameraState", "Colormap1D",
                                  "OverlayLayer", "MaterialSet", "SdfPrimitive"])
def test_classes_without_constructor_refuse_calls(name):
    """Calling a class that only the system creates raises "No constructor defined"."""
    cls = getattr(_mervane, name, None)
    if cls is None:
        pytest.skip(f"{name} not built yet")
    with pytest.raises(TypeError, match="^No constructor defined$"):
        cls()


def _instances():
    """One instance of each class that can be made without a GPU or a file."""
    made = {name: make() for name, make in SAMPLES.items()}
    for name in BUILT:
        if name in made or name in ("Session", "Frame", "AovFrame", "ScreenSpaceGI"):
            continue
        try:
            made[name] = getattr(_mervane, name)()
        except Exception:
            pass
    return made


INSTANCES = _instances()


def _properties(obj):
    return {a: d for a, d in vars(type(obj)).items() if isinstance(d, types.GetSetDescriptorType)}


@pytest.mark.parametrize("name", sorted(n for n, obj in INSTANCES.items() if _properties(obj)))
def test_property_reads_match_their_descriptors(name):
    """Reading a property by attribute gives what the class's own descriptor gives."""
    obj = INSTANCES[name]
    props = _properties(obj)
    for attr, descriptor in props.items():
        assert repr(getattr(obj, attr)) == repr(descriptor.__get__(obj)), attr
        assert repr(getattr(obj, attr[:1] + attr[1:])) == repr(descriptor.__get__(obj)), attr  # not interned


@pytest.mark.parametrize("name", ["PickResult", "SSAOSettings"])
def test_property_reads_follow_a_changed_class(name):
    """A property replaced on the class is what instances read; restoring it restores the value."""
    cls = getattr(_mervane, name)
    obj = INSTANCES[name]
    attr = next(a for a, d in vars(cls).items() if isinstance(d, types.GetSetDescriptorType))
    original = vars(cls)[attr]
    before = getattr(obj, attr)
    setattr(cls, attr, property(lambda self: "replaced"))
    try:
        assert getattr(obj, attr) == "replaced"
    finally:
        setattr(cls, attr, original)
    assert getattr(obj, attr) == before
    with pytest.raises(AttributeError):
        obj.not_an_attribute
