"""Scene ground plane: methods, presets and errors, and the plane drawn in the
main pass (alone, and against terrain at 4 samples)."""

import numpy as np
import pytest

import mervane

SIZE = 64
CLEAR = np.array([5, 5, 8, 255])
NOT_ENABLED = "Ground plane not enabled. Call enable_ground_plane() first."
RED = np.array([232, 0, 0, 255])


@pytest.fixture
def plane(scene):
    scene.enable_ground_plane()
    return scene


def solid_red(s):
    s.set_ground_plane_mode("solid")
    s.set_ground_plane_color(1.0, 0.0, 0.0, 1.0)


SETTERS = [
    ("set_ground_plane_mode", ("grid",)),
    ("set_ground_plane_height", (1.0,)),
    ("set_ground_plane_size", (1.0,)),
    ("set_ground_plane_grid_spacing", (1.0, 1.0)),
    ("set_ground_plane_grid_width", (1.0, 1.0)),
    ("set_ground_plane_color", (1.0, 1.0, 1.0, 1.0)),
    ("set_ground_plane_grid_colors", (1.0,) * 8),
    ("set_ground_plane_z_bias", (0.0,)),
    ("set_ground_plane_preset", ("simple",)),
    ("get_ground_plane_params", ()),
]


@pytest.mark.parametrize("name, args", SETTERS)
def test_methods_before_enable_raise_not_enabled(scene, name, args):
    assert scene.is_ground_plane_enabled() is False
    with pytest.raises(RuntimeError, match=r"^Ground plane not enabled\. Call enable_ground_plane\(\) first\.$"):
        getattr(scene, name)(*args)


def test_defaults_and_setters(plane):
    assert plane.is_ground_plane_enabled() is True
    assert plane.get_ground_plane_params() == (0.0, 10.0, 1.0, 9.999999747378752e-05)
    plane.set_ground_plane_height(5.0)
    plane.set_ground_plane_grid_spacing(4.0, 0.5)
    plane.set_ground_plane_z_bias(-2.0)  # stored unclamped
    assert plane.get_ground_plane_params() == (5.0, 4.0, 0.5, -2.0)
    plane.enable_ground_plane()  # a fresh renderer
    assert plane.get_ground_plane_params() == (0.0, 10.0, 1.0, 9.999999747378752e-05)
    plane.disable_ground_plane()
    assert plane.is_ground_plane_enabled() is False
    with pytest.raises(RuntimeError, match="Ground plane not enabled"):
        plane.get_ground_plane_params()


@pytest.mark.parametrize(
    "method, name, message",
    [
        ("set_ground_plane_mode", "Grid", "Mode must be one of: 'disabled', 'solid', 'grid', 'checkerboard'"),
        ("set_ground_plane_mode", "", "Mode must be one of: 'disabled', 'solid', 'grid', 'checkerboard'"),
        ("set_ground_plane_preset", "Simple", "Preset must be one of: 'engineering', 'architectural', 'simple'"),
    ],
)
def test_unknown_names_raise_and_change_nothing(plane, method, name, message):
    solid_red(plane)
    with pytest.raises(ValueError) as e:
        getattr(plane, method)(name)
    assert str(e.value) == message
    assert (plane.render_rgba()[32, 32] == RED).all()


def test_argument_errors_come_before_not_enabled(scene):
    with pytest.raises(TypeError, match="argument 'major_alpha'"):
        scene.set_ground_plane_grid_colors(1, 1, 1, "x", 1, 1, 1, 1)
    with pytest.raises(TypeError):
        scene.set_ground_plane_mode(3)


def test_solid_red_plane_centre_pixel(plane):
    solid_red(plane)
    px = plane.render_rgba()[32, 32].astype(int)
    assert np.abs(px - RED).max() <= 1, px


def test_mode_switch_and_presets_draw(plane):
    clear = CLEAR
    solid_red(plane)
    plane.set_ground_plane_mode("disabled")
    assert (plane.render_rgba() == clear).all()
    plane.set_ground_plane_preset("engineering")  # a preset leaves the switch off
    assert (plane.render_rgba() == clear).all()
    plane.set_ground_plane_mode("grid")
    img = plane.render_rgba().astype(int)
    assert (img[..., 1] > img[..., 0]).any()  # green engineering lines
    plane.set_ground_plane_mode("checkerboard")  # plain albedo, no lines
    img = plane.render_rgba().astype(int)
    assert not (img[..., 1] > img[..., 0] + 2).any()


def test_preset_resets_height(plane):
    plane.set_ground_plane_height(5.0)
    plane.set_ground_plane_preset("simple")
    assert plane.get_ground_plane_params()[0] == 0.0


def test_size_does_not_change_the_quad(plane):
    solid_red(plane)
    before = plane.render_rgba()
    plane.set_ground_plane_size(10.0)
    assert (plane.render_rgba() == before).all()


def test_plane_wins_over_terrain_at_its_height_and_loses_below_it():
    s = mervane.Scene(SIZE, SIZE, grid=16)
    s.enable_ground_plane()
    s.set_msaa_samples(4)  # rebuilds the plane's pipeline with depth
    solid_red(s)
    s.set_height_from_r32f(np.zeros((16, 16), np.float32))
    img = s.render_rgba().astype(int)
    centre = img[24:40, 24:40].reshape(-1, 4)
    assert (np.abs(centre - RED).max(axis=1) <= 1).all()
    s.set_height_from_r32f(np.full((16, 16), 0.25, np.float32))
    img = s.render_rgba().astype(int)
    assert (np.abs(img[24:40, 24:40].reshape(-1, 4) - RED).max(axis=1) > 8).all()
