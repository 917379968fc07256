"""mervane: GPU rendering of terrain and technical scenes with a NumPy interface."""

from . import _mervane
from ._mervane import *  # noqa: F401,F403
from ._mervane import PanicException, __version__  # noqa: F401

__all__ = list(_mervane.__all__[2:]) + ["PanicException"]
