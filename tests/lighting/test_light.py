"""Light: construction-time vector checks; everything else is stored as given."""

import pytest

from mervane import Light

COLOR = "color must have 3 elements (RGB)"
POSITION = "position must have 3 elements (XYZ)"
DIRECTION = "direction must have 3 elements (XYZ)"


@pytest.mark.parametrize(
    "kwargs,message",
    [
        ({"color": [1, 1]}, COLOR),
        ({"color": (1, 1, 1, 1), "position": [0]}, COLOR),
        ({"color": [], "position": [0], "direction": [0]}, COLOR),
        ({"position": [0, 0]}, POSITION),
        ({"position": [0, 0], "direction": [0]}, POSITION),
        ({"direction": [0, -1, 0, 0]}, DIRECTION),
    ],
)
def test_vector_lengths_checked_in_order(kwargs, message):
    """color, then position, then direction must hold three values; the first failure is raised."""
    with pytest.raises(ValueError, match=f"^{message}$".replace("(", r"\(").replace(")", r"\)")):
        Light(**kwargs)


def test_none_vectors_take_the_defaults():
    """None for a vector means its default, as does leaving it out."""
    light = Light(color=None, position=None, direction=None)
    assert (light.color, light.position, light.direction) == ([1.0, 1.0, 1.0], [0.0, 0.0, 0.0], [0.0, -1.0, 0.0])


@pytest.mark.parametrize("light_type", ["Directional", "point", "AREA-RECT", "", "Unknown thing"])
def test_light_type_kept_unchecked(light_type):
    """Any light type text is accepted and kept as written."""
    assert Light(light_type).light_type == light_type


def test_setters_do_not_check_lengths_or_ranges():
    """After construction a two-number colour, a negative range or an odd angle are stored as given."""
    light = Light()
    light.color = [0.5, 0.25]
    light.range = -1
    light.spot_outer = 720
    assert light.color == [0.5, 0.25] and light.range == -1.0 and light.spot_outer == 720.0


def test_env_texture_index_is_unsigned():
    """env_texture_index takes integers 0..2**32-1 only."""
    with pytest.raises(OverflowError):
        Light(env_texture_index=-1)
    with pytest.raises(OverflowError):
        Light(env_texture_index=2**32)
    with pytest.raises(TypeError, match="^argument 'env_texture_index': "):
        Light(env_texture_index=1.0)
