"""Loading a 4096 x 4096 float32 DEM against tifffile.

Runs the C++ program mervane_dem_bench of the build folder (built with the C++
tests) on a DEM written by tifffile: the terrain viewer's CPU load (decode,
f32 conversion, height range, cleaning). The reference, measured in the same
run, is tifffile.imread of the same file plus NumPy's min and max. Prints both
times and the ratio (below 1: faster), for strips and for tiles.

    .venv/bin/python bench/bench_dem.py [BUILD_DIR]
"""

import os
import subprocess
import tempfile

import numpy as np
import tifffile

from bench_common import bench_program, best

SIDE = 4096


def reference(path):
    heights = tifffile.imread(path)
    return float(np.min(heights)), float(np.max(heights))


def main():
    exe = bench_program("mervane_dem_bench")
    rng = np.random.default_rng(3)
    heights = (rng.random((SIDE, SIDE), dtype=np.float32) * 3000.0).astype(np.float32)
    print(f"{'layout':>8} {'load ms':>9} {'tifffile ms':>12} {'ratio':>6}")
    with tempfile.TemporaryDirectory() as folder:
        for layout, options in (("strips", {}), ("tiles", {"tile": (256, 256)})):
            path = os.path.join(folder, layout + ".tif")
            tifffile.imwrite(path, heights, **options)
            out = subprocess.run([exe, path, "3"], check=True, capture_output=True, text=True).stdout
            native = dict(line.split(None, 1) for line in out.splitlines())
            load_ms = float(native["load_ms"])
            ref_ms = best(lambda: reference(path), warmup=True) * 1000.0
            print(f"{layout:>8} {load_ms:9.1f} {ref_ms:12.1f} {load_ms / ref_ms:6.2f}")


if __name__ == "__main__":
    main()
