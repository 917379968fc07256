"""Frames draw with pipelines specialised to their switches (debug mode, shadows, material layers, micro
detail, height curve, triplanar side projections): the images stay those of the run-time tests."""

import numpy as np
import pytest

import mervane
from renderer_support import image, params, ridge
from terrain_support import Section


def shadows(enabled):
    return Section(enabled=enabled, technique="PCF", resolution=512, cascades=1, max_distance=3000.0,
                   softness=0.01, intensity=1.0, slope_scale_bias=0.002, depth_bias=0.001, normal_bias=0.0005,
                   pcss_light_radius=0.5)


def mesh_view(sharpness=4.0, **changes):
    """An oblique mesh-camera view of a ridge, so that every triplanar projection has its own footprint."""
    values = dict(camera_mode="mesh", z_scale=0.5, cam_radius=1.0, cam_theta_deg=50.0, cam_phi_deg=30.0,
                  clip=(0.01, 100.0), terrain_span=1.0,
                  triplanar=Section(scale=6.0, blend_sharpness=sharpness, normal_strength=1.0))
    values.update(changes)
    return params(mervane, size=(96, 64), **values)


def test_dropping_the_side_projections_leaves_the_image(renderer, inputs):
    # Sharpness 1.49 draws all three projections, 1.5 the z projection only; between the two the side
    # weights (about 1e-9 of the total) change far below an 8-bit step.
    materials, ibl = inputs
    heights = ridge()
    full, z_only = (image(renderer.render_terrain_pbr_pom(materials, ibl, mesh_view(k), heights))
                    for k in (1.49, 1.5))
    assert np.abs(full.astype(int) - z_only.astype(int)).max() <= 1
    # The textured layers show: the frame is not one flat colour.
    assert full[..., :3].std() > 2.0


@pytest.mark.parametrize("camera", ["screen", "mesh"])
def test_a_frame_draws_the_same_after_frames_with_other_switches(renderer, inputs, camera):
    materials, ibl = inputs
    # A ridge on a floor: its shadow falls on lit ground, so switching shadows changes the picture.
    heights = np.maximum(ridge(), np.float32(0.5))
    view = mesh_view if camera == "mesh" else (lambda **c: params(mervane, size=(64, 64), z_scale=0.3, **c))
    cases = [dict(shadows=shadows(True)), dict(shadows=shadows(False)), dict(debug_mode=31, shadows=shadows(True)),
             dict(debug_mode=30, shadows=shadows(False)), dict(height_curve_mode="pow", height_curve_strength=1.0,
                                                              height_curve_power=2.0, shadows=shadows(False))]
    frames = [view(**c) for c in cases]
    first = [image(renderer.render_terrain_pbr_pom(materials, ibl, p, heights)) for p in frames]
    again = [image(renderer.render_terrain_pbr_pom(materials, ibl, p, heights)) for p in reversed(frames)][::-1]
    for case, a, b in zip(cases, first, again):
        np.testing.assert_array_equal(a, b, err_msg=str(case))
    # Each switch changed the picture.
    for i in range(len(first)):
        for j in range(i):
            assert not np.array_equal(first[i], first[j]), (cases[i], cases[j])
