"""ShadowSettings: validation texts at construction and in memory_mb, and the estimate."""

import pytest

from mervane import ShadowSettings


@pytest.mark.parametrize(
    "kwargs,message",
    [
        ({"technique": "pcf"}, "Unknown shadow technique: pcf"),
        ({"technique": "hard", "map_res": 0}, "Unknown shadow technique: hard"),
        ({"technique": "PCF "}, "Unknown shadow technique: PCF "),
        ({"map_res": 0}, "map_res must be greater than zero"),
        ({"map_res": 4097}, "map_res must be <= 4096, got 4097"),
        ({"map_res": 3000}, "map_res must be power of two, got 3000"),
        ({"technique": "VSM", "moment_bias": 0}, "moment_bias must be positive for moment-based techniques"),
        ({"technique": "MSM", "moment_bias": -1}, "moment_bias must be positive for moment-based techniques"),
        ({"technique": "PCSS", "pcss_blocker_radius": -1, "pcss_filter_radius": -1},
         "pcss_blocker_radius must be non-negative"),
        ({"technique": "PCSS", "pcss_filter_radius": -0.1}, "pcss_filter_radius must be non-negative"),
        ({"technique": "PCSS", "light_size": 0}, "light_size must be positive for PCSS"),
    ],
)
def test_constructor_refuses_invalid_settings(kwargs, message):
    """The first failing check is raised as ValueError and no object is made."""
    with pytest.raises(ValueError) as info:
        ShadowSettings(**kwargs)
    assert str(info.value) == message


@pytest.mark.parametrize(
    "kwargs,mb",
    [
        ({}, 16.0),
        ({"map_res": 4096}, 64.0),
        ({"map_res": 1}, 4 / 1048576),
        ({"technique": "Hard"}, 16.0),
        ({"technique": "PCSS"}, 16.0),
        ({"technique": "CSM"}, 16.0),
        ({"technique": "VSM"}, 48.0),
        ({"technique": "EVSM"}, 80.0),
        ({"technique": "MSM"}, 80.0),
        ({"technique": "PCF", "moment_bias": 0}, 16.0),
        ({"technique": "PCSS", "bias": -5, "softness": 1e30}, 16.0),
    ],
)
def test_memory_estimate(kwargs, mb):
    """Depth map 4 bytes per texel, plus 8 (VSM) or 16 (EVSM, MSM); unchecked fields pass."""
    assert ShadowSettings(**kwargs).memory_mb() == mb


def test_setters_store_without_checking_and_memory_mb_checks():
    """An invalid value can be assigned; the next memory_mb raises its message and changes nothing."""
    s = ShadowSettings()
    s.map_res = 3
    s.technique = "vsm"
    with pytest.raises(ValueError, match="^Unknown shadow technique: vsm$"):
        s.memory_mb()
    s.technique = "VSM"
    with pytest.raises(ValueError, match="^map_res must be power of two, got 3$"):
        s.memory_mb()
    assert s.map_res == 3 and s.technique == "VSM"
    s.map_res = 1024
    assert s.memory_mb() == 12.0


def test_memory_mb_signature():
    """memory_mb takes no arguments."""
    assert ShadowSettings.memory_mb.__text_signature__ == "($self)"
    with pytest.raises(TypeError):
        ShadowSettings().memory_mb(1)
