"""Loading 256 PNG height tiles through TerrainSpike's asynchronous loader against Pillow.

Writes 256 grey 64 x 64 PNG tiles (lod 4), then times, in one run:
- the loader (pool 4, max_in_flight 256) filling the tile cache through streaming calls, from the first
  request until all 256 tiles are delivered;
- Pillow decoding the same files into float32 heights in a 4-thread ThreadPoolExecutor.
Prints the ratio loader / Pillow (below 1 is faster than Pillow). The loader's time includes the
streaming calls that request, drain and cache the tiles.
"""

import tempfile
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy as np
from PIL import Image

import mervane

LOD = 4
N = 2**LOD
CAMERA = ((500.0, 100.0, 500.0), (0.0, -1.0, 0.0))


def write_tiles(folder):
    rng = np.random.default_rng(1)
    for x in range(N):
        for y in range(N):
            Image.fromarray(rng.integers(0, 256, (64, 64), dtype=np.uint8)).save(folder / f"{x}_{y}.png")
    return str(folder / "{x}_{y}.png")


def loader_seconds(template):
    s = mervane.TerrainSpike(8, 8, 2)
    s.enable_tiling(0.0, 0.0, 1000.0, 1000.0, cache_capacity=N * N, max_lod=LOD)
    s.enable_height_mosaic(64, 4, 4)
    s.enable_async_loader(64, N * N, 4, template, 1.0, 0.0)
    start = time.perf_counter()
    while s.debug_async_loader_counters()[5] < N * N:
        s.stream_tiles_to_height_mosaic_at_lod(*CAMERA, LOD, far=5000.0, max_uploads=N * N)
    elapsed = time.perf_counter() - start
    assert s.get_cache_stats()["current_size"] == N * N
    return elapsed


def pillow_seconds(folder):
    def read(path):
        return np.asarray(Image.open(path).convert("I;16"), dtype=np.float32) / 65535.0

    paths = [folder / f"{x}_{y}.png" for x in range(N) for y in range(N)]
    start = time.perf_counter()
    with ThreadPoolExecutor(4) as pool:
        tiles = list(pool.map(read, paths))
    elapsed = time.perf_counter() - start
    assert len(tiles) == N * N
    return elapsed


def main():
    with tempfile.TemporaryDirectory() as d:
        folder = Path(d)
        template = write_tiles(folder)
        loader = min(loader_seconds(template) for _ in range(3))
        pillow = min(pillow_seconds(folder) for _ in range(3))
    print(f"{'case':28} {'loader ms':>10} {'pillow ms':>10} {'ratio':>7}")
    print(f"{'256 PNG tiles, 4 threads':28} {loader * 1e3:10.1f} {pillow * 1e3:10.1f} {loader / pillow:7.2f}")


if __name__ == "__main__":
    main()
