"""LAS and LAZ files written by laspy, an independent writer."""

import struct

import laspy
import numpy as np

COLOUR_FORMATS = {2, 3, 5, 7, 8, 10}


def laz_backend():
    """laszip where it installs, else lazrs."""
    for backend in (laspy.LazBackend.Laszip, laspy.LazBackend.Lazrs):
        if backend.is_available():
            return backend
    raise RuntimeError("no LAZ backend")


def las_data(version, point_format, count, seed=0):
    rng = np.random.default_rng(seed)
    header = laspy.LasHeader(point_format=point_format, version=version)
    header.scales = np.array([0.01, 0.01, 0.001])
    header.offsets = np.array([500000.0, 4000000.0, -10.0])
    las = laspy.LasData(header)
    las.x = 500000.0 + rng.uniform(0, 1000, count)
    las.y = 4000000.0 + rng.uniform(0, 1000, count)
    las.z = rng.uniform(-10, 300, count)
    las.intensity = rng.integers(0, 65536, count, dtype=np.uint16)
    if point_format in COLOUR_FORMATS:
        las.red = rng.integers(0, 65536, count, dtype=np.uint16)
        las.green = rng.integers(0, 65536, count, dtype=np.uint16)
        las.blue = rng.integers(0, 65536, count, dtype=np.uint16)
    return las


def write(path, version, point_format, count, compressed=False, seed=0):
    """Writes the file and returns laspy's view of it, read back."""
    las = las_data(version, point_format, count, seed)
    if compressed:
        las.write(str(path), laz_backend=laz_backend())
    else:
        las.write(str(path))
    return laspy.read(str(path))


def patch(path, offset, fmt, value):
    """Overwrites one little-endian header field in place."""
    with open(path, "r+b") as f:
        f.seek(offset)
        f.write(struct.pack("<" + fmt, value))
