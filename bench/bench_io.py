"""Image I/O against independent baselines, as ratios in one run.

1. PNG: Frame.save of an RGBA8 frame (read-back, alpha forced, fast
   compression, no row filter) against to_numpy plus Pillow's PNG writer at
   the same zlib level (1), both writing the same pixels.
2. EXR: numpy_to_exr of a float32 RGBA image against the OpenEXR package
   writing the same four float channels with the same tiling and compression.
3. Read-back: Frame.to_numpy of a 4096x4096 RGBA8 frame against a plain copy
   of the same 64 MiB into new memory (numpy copy).

Each time is the best of several runs. A ratio below 1 means mervane is
faster. Aims: PNG and EXR at most 1, read-back at most 4.
"""

import os
import tempfile

import numpy as np

os.environ.setdefault("MERVANE_BACKENDS", "vulkan")

import mervane  # noqa: E402
import OpenEXR  # noqa: E402
from PIL import Image  # noqa: E402
from bench_common import best  # noqa: E402


def bench_png(tmp, size=2048, repeat=5):
    frame = mervane.render_debug_pattern_frame(size, size)
    ours_path = os.path.join(tmp, "ours.png")
    pil_path = os.path.join(tmp, "pillow.png")

    def pillow():
        pixels = frame.to_numpy()
        pixels[:, :, 3] = 255
        Image.fromarray(pixels, "RGBA").save(pil_path, compress_level=1)

    ours = best(lambda: frame.save(ours_path), repeat)
    theirs = best(pillow, repeat)
    with Image.open(ours_path) as a, Image.open(pil_path) as b:
        assert np.array_equal(np.asarray(a), np.asarray(b)), "PNG files differ in content"
    sizes = os.path.getsize(ours_path) / os.path.getsize(pil_path)
    return f"PNG {size}x{size} save vs Pillow (level 1)", ours, theirs, f"file size ratio {sizes:.2f}"


def bench_exr(tmp, height=2048, width=2048, repeat=5):
    rng = np.random.default_rng(1)
    data = rng.random((height, width, 4), dtype=np.float32)
    ours_path = os.path.join(tmp, "ours.exr")
    theirs_path = os.path.join(tmp, "openexr.exr")
    tiles = OpenEXR.TileDescription()
    tiles.xSize, tiles.ySize, tiles.mode = 64, 64, OpenEXR.ONE_LEVEL
    header = {
        "compression": OpenEXR.RLE_COMPRESSION,
        "type": OpenEXR.tiledimage,
        "tiles": tiles,
        "lineOrder": OpenEXR.RANDOM_Y,
    }

    def openexr():
        channels = {f"beauty.{c}": np.ascontiguousarray(data[:, :, i]) for i, c in enumerate("RGBA")}
        with OpenEXR.File(header, channels) as f:
            f.write(theirs_path)

    ours = best(lambda: mervane.numpy_to_exr(ours_path, data), repeat)
    theirs = best(openexr, repeat)
    with OpenEXR.File(ours_path, separate_channels=True) as f:
        got = np.stack([f.channels()[f"beauty.{c}"].pixels for c in "RGBA"], axis=-1)
    assert np.array_equal(got, data), "EXR content differs"
    return f"EXR {width}x{height} RGBA float vs OpenEXR package", ours, theirs, ""


def bench_readback(size=4096, repeat=7):
    frame = mervane.render_debug_pattern_frame(size, size)
    reference = frame.to_numpy()
    ours = best(frame.to_numpy, repeat)
    theirs = best(reference.copy, repeat)
    return f"read-back {size}x{size} RGBA8 vs memory copy", ours, theirs, ""


def main():
    with tempfile.TemporaryDirectory() as tmp:
        rows = [bench_png(tmp), bench_exr(tmp), bench_readback()]
    print(f"{'case':48} {'mervane ms':>11} {'baseline ms':>12} {'ratio':>7}")
    for name, ours, theirs, note in rows:
        print(f"{name:48} {ours * 1e3:11.1f} {theirs * 1e3:12.1f} {ours / theirs:7.2f}  {note}")


if __name__ == "__main__":
    main()
