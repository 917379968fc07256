"""Loading a 1 M-point LAS file into viewer point-cloud records against laspy.

Runs the C++ program mervane_pointcloud_bench of the build folder (built with
the C++ tests) on a LAS 1.2 point-format-3 file written by laspy: the
viewer's CPU load (read, records, intensity normalising, recentring). The
reference, measured in the same run, is laspy.read of the same file with its
scaled x, y, z, intensity and colours turned into arrays. Prints both times
and the ratio (below 1: faster).

    .venv/bin/python bench/bench_viewer_pointcloud.py [BUILD_DIR]
"""

import os
import subprocess
import tempfile

import laspy
import numpy as np

from bench_common import bench_program, best

COUNT = 1_000_000


def reference(path):
    las = laspy.read(path)
    return (np.asarray(las.x), np.asarray(las.y), np.asarray(las.z), np.asarray(las.intensity),
            np.asarray(las.red), np.asarray(las.green), np.asarray(las.blue))


def main():
    exe = bench_program("mervane_pointcloud_bench")
    rng = np.random.default_rng(5)
    header = laspy.LasHeader(point_format=3, version="1.2")
    header.scales = np.array([0.01, 0.01, 0.01])
    las = laspy.LasData(header)
    las.x = rng.uniform(0, 1000, COUNT)
    las.y = rng.uniform(0, 1000, COUNT)
    las.z = rng.uniform(0, 300, COUNT)
    las.intensity = rng.integers(0, 65536, COUNT, dtype=np.uint16)
    las.red = las.green = las.blue = rng.integers(0, 65536, COUNT, dtype=np.uint16)
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "cloud.las")
        las.write(path)
        out = subprocess.run([exe, path, str(COUNT), "3"], check=True, capture_output=True, text=True).stdout
        native = dict(line.split(None, 1) for line in out.splitlines() if line.startswith(("load_ms", "points")))
        load_ms = float(native["load_ms"])
        ref_ms = best(lambda: reference(path), warmup=True) * 1000.0
        print(f"{'points':>8} {'load ms':>9} {'laspy ms':>9} {'ratio':>6}")
        print(f"{int(native['points']):>8} {load_ms:9.1f} {ref_ms:9.1f} {load_ms / ref_ms:6.2f}")


if __name__ == "__main__":
    main()
