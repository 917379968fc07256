"""Static constructors and methods of the sky, screen-space and volumetric settings."""

import math

import numpy as np
import pytest

from mervane import SkySettings, SSAOSettings, VolumetricSettings

from lighting_support import f32, f32_list


@pytest.mark.parametrize(
    "azimuth,elevation,direction",
    [
        (0, 90, (-0.0, 1.0, -4.371138828673793e-08)),
        (90, 0, (1.0, 0.0, -4.371138828673793e-08)),
        (180, 45, (-6.181723932741079e-08, 0.7071067690849304, -0.7071067690849304)),
        (270, 0, (-1.0, 0.0, 1.1924880638503055e-08)),
    ],
)
def test_with_sun_angles_sets_direction_in_single_precision(azimuth, elevation, direction):
    """(sin a·cos e, sin e, cos a·cos e) in f32, azimuth 0 towards +Z and 90 towards +X; returns None."""
    sky = SkySettings(turbidity=4.0)
    assert sky.with_sun_angles(azimuth, elevation) is None
    got = sky.sun_direction
    assert got == pytest.approx(list(direction), abs=1e-12)
    assert math.copysign(1, got[0]) == math.copysign(1, direction[0])
    assert sky.turbidity == 4.0


def test_with_sun_angles_takes_the_receiver_exclusively():
    """An argument conversion that reads the same object meets the exclusive borrow."""
    sky = SkySettings()

    class Sneaky:
        def __float__(self):
            return sky.turbidity

    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        sky.with_sun_angles(Sneaky(), 0)
    sky.with_sun_angles(0, 0)
    assert sky.sun_direction == [0.0, 0.0, 1.0]


def test_reentered_exclusive_operations_are_refused_and_the_outer_call_goes_on():
    """While with_sun_angles holds the receiver, a setter or a second with_sun_angles from its
    argument conversion raises "Already borrowed"; the outer call then completes."""
    sky = SkySettings()
    seen = []

    class Reentrant:
        def __float__(self):
            for attempt in (lambda: setattr(sky, "turbidity", 9.0), lambda: sky.with_sun_angles(0, 0)):
                try:
                    attempt()
                    seen.append("ran")
                except RuntimeError as error:
                    seen.append(str(error))
            return 90.0

    assert sky.with_sun_angles(Reentrant(), 0) is None
    assert seen == ["Already borrowed", "Already borrowed"]
    assert sky.turbidity == 2.5
    assert sky.sun_direction == [1.0, 0.0, pytest.approx(-4.371138828673793e-08, abs=1e-15)]


def test_with_sun_angles_argument_errors():
    """Both angles are required real numbers."""
    with pytest.raises(TypeError, match="^argument 'elevation_deg': "):
        SkySettings().with_sun_angles(0, "up")
    with pytest.raises(TypeError):
        SkySettings().with_sun_angles(0)
    assert SkySettings.with_sun_angles.__text_signature__ == "($self, azimuth_deg, elevation_deg)"


@pytest.mark.parametrize("name,model", [("preetham", "preetham"), ("hosek_wilkie", "hosek-wilkie")])
def test_sky_presets(name, model):
    """Each preset sets turbidity, ground albedo and model and keeps the other defaults."""
    sky = getattr(SkySettings, name)(3.0, ground_albedo=0.1)
    assert (sky.model, sky.turbidity, sky.ground_albedo) == (model, 3.0, f32(0.1))
    assert (sky.sun_direction, sky.sun_intensity, sky.exposure) == (f32_list([0.3, 0.8, 0.5]), 20.0, 1.0)
    with pytest.raises(TypeError):
        getattr(SkySettings, name)(3.0)


@pytest.mark.parametrize(
    "make,technique",
    [(lambda: SSAOSettings.gtao(1.5, 2.0), "GTAO"), (lambda: SSAOSettings.ssao(radius=1.5, intensity=2.0), "SSAO")],
)
def test_ssao_presets(make, technique):
    """ssao and gtao set radius, intensity and technique; the rest are defaults."""
    s = make()
    assert (s.technique, s.radius, s.intensity) == (technique, 1.5, 2.0)
    assert (s.bias, s.sample_count, s.spiral_turns, s.blur_radius, s.temporal_alpha) == (f32(0.025), 16, 7.0, 2, 0.0)


def test_ssao_preset_arguments_required():
    """Both arguments of the presets are required; a wrong kind names the argument."""
    with pytest.raises(TypeError):
        SSAOSettings.ssao(1.0)
    with pytest.raises(TypeError, match="^argument 'intensity': "):
        SSAOSettings.gtao(1.0, None)
    assert SSAOSettings.gtao.__text_signature__ == "(radius, intensity)"
    assert SSAOSettings.gtao.__doc__ is None


def fields(v):
    names = ["density", "height_falloff", "phase_g", "max_steps", "start_distance", "max_distance", "absorption",
             "sun_intensity", "scattering_color", "temporal_alpha", "ambient_color", "use_shadows",
             "jitter_strength", "phase_function"]
    return {n: getattr(v, n) for n in names}


def test_volumetric_with_god_rays():
    """with_god_rays sets density and phase_g; every other field equals a default record's."""
    v = fields(VolumetricSettings.with_god_rays(0.05, phase_g=0.8))
    expected = fields(VolumetricSettings())
    expected.update(density=0.05000000074505806, phase_g=0.800000011920929)
    assert v == expected


def test_volumetric_uniform_fog():
    """uniform_fog: isotropic, no falloff, 32 steps, no shadows; the rest defaults."""
    v = fields(VolumetricSettings.uniform_fog(0.02))
    expected = fields(VolumetricSettings())
    expected.update(density=0.019999999552965164, height_falloff=0.0, phase_g=0.0, max_steps=32, use_shadows=False,
                    phase_function="isotropic")
    assert v == expected


def test_volumetric_preset_errors():
    """Missing or wrongly typed preset arguments are TypeErrors."""
    with pytest.raises(TypeError):
        VolumetricSettings.uniform_fog()
    with pytest.raises(TypeError, match="^argument 'phase_g': "):
        VolumetricSettings.with_god_rays(0.1, "forward")


def test_colour_from_numpy_and_none_refused():
    """A colour accepts a 1-D array of three; None is refused naming the parameter."""
    v = VolumetricSettings(scattering_color=np.array([1, 0.5, 0], dtype=np.float64))
    assert v.scattering_color == [1.0, 0.5, 0.0]
    with pytest.raises(TypeError, match="^argument 'ambient_color': "):
        VolumetricSettings(ambient_color=None)
