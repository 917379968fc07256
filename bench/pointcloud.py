"""Point clouds: read_laz_points_info and PointBuffer.create_viewer_gpu_buffer
against laspy and NumPy, measured in the same run.

- read_laz_points_info on a 10M-point LAS and LAZ file against laspy.open
  plus reading the first points (aim: at most 1x, since only the header, the
  VLRs and the first chunk are read);
- create_viewer_gpu_buffer of 10M points against the same array built with a
  NumPy expression (aim: at most 1x).
Prints native / reference ratios (below 1 is faster than the reference).
"""

import sys
import tempfile
from pathlib import Path

import laspy
import numpy as np

from mervane import _mervane as m
from bench_common import best

N = 10_000_000


def write_files(folder, n):
    rng = np.random.default_rng(1)
    header = laspy.LasHeader(point_format=3, version="1.2")
    header.scales = np.array([0.01, 0.01, 0.01])
    header.offsets = np.array([500000.0, 4000000.0, 0.0])
    las = laspy.LasData(header)
    las.x = 500000.0 + rng.uniform(0, 1000, n)
    las.y = 4000000.0 + rng.uniform(0, 1000, n)
    las.z = rng.uniform(0, 300, n)
    las.red = rng.integers(0, 65536, n, dtype=np.uint16)
    las.green = las.red
    las.blue = las.red
    paths = {"las": folder / "big.las", "laz": folder / "big.laz"}
    las.write(str(paths["las"]))
    las.write(str(paths["laz"]), laz_backend=laspy.LazBackend.LazrsParallel)
    return paths


def laspy_first_points(path):
    with laspy.open(str(path)) as reader:
        return reader.header.point_count, reader.read_points(3)


def numpy_viewer_buffer(xyz, rgb, lo, hi):
    rng = max(hi - lo, np.float32(0.001))
    elevation = np.clip((xyz[:, 1] - lo) / rng, 0, 1)
    n = len(xyz)
    ones = np.ones(n, np.float32)
    return np.column_stack([xyz, elevation, rgb, ones * 0.5, ones, np.zeros((n, 3), np.float32)]).ravel()


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else N
    print(f"{'case':34} {'native ms':>10} {'reference ms':>13} {'ratio':>7}")
    with tempfile.TemporaryDirectory() as tmp:
        paths = write_files(Path(tmp), n)
        for kind, path in paths.items():
            native = best(lambda: m.read_laz_points_info(str(path)), repeat=5)
            reference = best(lambda: laspy_first_points(path), repeat=5)
            print(f"{'read_laz_points_info ' + kind:34} {native * 1e3:10.3f} {reference * 1e3:13.3f} "
                  f"{native / reference:7.2f}")

    rng = np.random.default_rng(2)
    xyz = rng.uniform(-100, 100, (n, 3)).astype(np.float32)
    colors = rng.integers(0, 256, (n, 3), dtype=np.uint8)
    rgb = colors.astype(np.float32) / np.float32(255)
    buf = m.PointBuffer(xyz.ravel().tolist(), colors.ravel().tolist())
    lo, hi = np.float32(-50), np.float32(50)
    native = best(lambda: buf.create_viewer_gpu_buffer([0, lo, 0], [0, hi, 0]), repeat=3)
    reference = best(lambda: numpy_viewer_buffer(xyz, rgb, lo, hi), repeat=3)
    assert np.array_equal(buf.create_viewer_gpu_buffer([0, lo, 0], [0, hi, 0]), numpy_viewer_buffer(xyz, rgb, lo, hi))
    print(f"{'create_viewer_gpu_buffer':34} {native * 1e3:10.3f} {reference * 1e3:13.3f} {native / reference:7.2f}")


if __name__ == "__main__":
    main()
