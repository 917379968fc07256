"""Shared fixtures of the camera and transform tests."""

import numpy as np
import pytest


@pytest.fixture
def rng():
    """A seeded generator, so random-input tests are repeatable."""
    return np.random.default_rng(20240613)
