"""Lights, area lights, transparency and image-based lighting in a frame:
every enable builds valid GPU objects and leaves the rendered bytes as they
were; the clear-only shortcut of large frames."""

import numpy as np
import pytest

import mervane

CLEAR = np.array([5, 5, 8, 255], np.uint8)

ENABLE = {
    "point_spot_lights": lambda s: (s.enable_point_spot_lights(), s.add_light_preset("desk_lamp", 0, 2, 0)),
    "soft_light_radius": lambda s: s.enable_soft_light_radius(),
    "ltc_area_lights": lambda s: (s.enable_ltc_rect_area_lights(), s.add_rect_area_light(0, 2, 0, 1, 1, 1, 1, 1, 1)),
    "dual_source_oit": lambda s: s.enable_oit(),
    "ibl": lambda s: s.enable_ibl("low"),
}
DISABLE = {
    "point_spot_lights": lambda s: s.disable_point_spot_lights(),
    "soft_light_radius": lambda s: s.disable_soft_light_radius(),
    "ltc_area_lights": lambda s: s.disable_ltc_rect_area_lights(),
    "dual_source_oit": lambda s: s.disable_oit(),
    "ibl": lambda s: s.disable_ibl(),
}


@pytest.fixture(scope="module")
def scene():
    s = mervane.Scene(96, 64, grid=16)
    s.set_camera_look_at((2.5, 2.0, 2.5), (0, 0, 0), (0, 1, 0), 45.0, 0.1, 100.0)
    s.set_height_from_r32f(np.linspace(0, 1, 16 * 16, dtype=np.float32).reshape(16, 16))
    return s


@pytest.mark.parametrize("samples", [1, 4])
@pytest.mark.parametrize("feature", sorted(ENABLE))
def test_feature_leaves_the_frame_unchanged(scene, tmp_path, feature, samples):
    scene.set_msaa_samples(samples)
    before = scene.render_rgba()
    assert (before != CLEAR).any(), "the terrain should cover part of the frame"
    ENABLE[feature](scene)
    try:
        assert feature in scene.get_stats()["passes_enabled"]
        assert np.array_equal(scene.render_rgba(), before)
        scene.render_png(str(tmp_path / "frame.png"))
    finally:
        DISABLE[feature](scene)


@pytest.fixture(scope="module")
def full_hd():
    return mervane.Scene(1920, 1080, grid=8)


@pytest.mark.parametrize("terrain", [True, False])
def test_large_frame_with_only_the_soft_light_is_the_clear_colour(full_hd, terrain):
    """The shortcut ignores the terrain switch: even with terrain on the
    frame is cleared only."""
    (full_hd.enable_terrain if terrain else full_hd.disable_terrain)()
    full_hd.enable_soft_light_radius()
    try:
        img = full_hd.render_rgba()
        assert img.shape == (1080, 1920, 4)
        assert (img == CLEAR).all()
    finally:
        full_hd.disable_soft_light_radius()
        full_hd.enable_terrain()


@pytest.mark.parametrize("other", ["point_spot_lights", "ibl"])
def test_other_lighting_features_stop_the_shortcut(full_hd, other):
    full_hd.enable_soft_light_radius()
    ENABLE[other](full_hd)
    try:
        img = full_hd.render_rgba()
        assert (img[540, 960] != CLEAR).any(), "the terrain is drawn again"
    finally:
        DISABLE[other](full_hd)
        full_hd.disable_soft_light_radius()


def test_just_below_full_hd_the_terrain_is_drawn():
    s = mervane.Scene(1919, 1080, grid=8)
    s.enable_soft_light_radius()
    assert (s.render_rgba()[540, 960] != CLEAR).any()
