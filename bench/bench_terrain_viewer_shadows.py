"""The terrain viewer's lit frame with a 256x256 snapshot, shadows on against
shadows off, measured in the same run.

Runs the C++ program mervane_terrain_viewer_shadows_bench of the build folder
(built with the C++ tests) on a 256x256 DEM of hills written by tifffile. Each
frame draws the lit terrain on screen (four 2048² cascades and, for EVSM, the
moment pass) and the snapshot, then waits. The reference is the same frame
with the technique "none", which records no cascade pass. Prints the best
frame times and each technique's ratio to the reference.

    .venv/bin/python bench/bench_terrain_viewer_shadows.py [BUILD_DIR]
"""

import os
import subprocess
import tempfile

import numpy as np
import tifffile

from bench_common import bench_program, ms_figures

SIDE = 256


def hills():
    y, x = np.mgrid[0:SIDE, 0:SIDE].astype(np.float32) / SIDE
    return (40.0 * np.sin(x * 9.0) * np.cos(y * 7.0) + 60.0 * x).astype(np.float32)


def main():
    exe = bench_program("mervane_terrain_viewer_shadows_bench")
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "hills.tif")
        tifffile.imwrite(path, hills())
        out = subprocess.run([exe, path, "5"], check=True, capture_output=True, text=True).stdout
    figures = {key[:-3]: value for key, value in ms_figures(out).items()}
    off = figures["none"]
    print(f"{'256x256 lit frame + snapshot':30} {'ms':>8} {'ratio':>6}")
    for technique, ms in figures.items():
        print(f"{'shadows ' + technique:30} {ms:8.2f} {ms / off:6.2f}")


if __name__ == "__main__":
    main()
