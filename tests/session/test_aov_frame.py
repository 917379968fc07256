"""AovFrame as Python sees the class: only the system creates instances."""

import pytest

from mervane import _mervane as m


def test_class_texts():
    """The class carries its documentation, an empty signature and the method texts."""
    assert m.AovFrame.__doc__ == (
        "M1: AOV (Arbitrary Output Variable) frame container\n"
        "Holds the auxiliary render outputs captured alongside the beauty pass"
    )
    assert m.AovFrame.__text_signature__ == "()"
    assert m.AovFrame.__module__ == "mervane._mervane"
    for name, doc, sig in [
        ("save_albedo", "Save albedo AOV to PNG file", "($self, path)"),
        ("save_normal", "Save normal AOV to PNG file", "($self, path)"),
        ("save_depth", "Save depth AOV to PNG file", "($self, path)"),
        ("save_all", "Save all AOVs to directory with standard naming", "($self, output_dir, base_name)"),
    ]:
        method = getattr(m.AovFrame, name)
        assert method.__doc__ == doc
        assert method.__text_signature__ == sig


def test_calling_the_class_refuses():
    """The constructor refuses with its text; with arguments it fails in argument parsing first."""
    with pytest.raises(RuntimeError, match="^AovFrame objects are constructed internally by mervane$"):
        m.AovFrame()
    with pytest.raises(TypeError):
        m.AovFrame(1)
    with pytest.raises(TypeError):
        m.AovFrame(albedo=None)
