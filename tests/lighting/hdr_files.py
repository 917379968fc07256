"""Radiance HDR files built byte by byte: flat and run-length scanlines."""

import numpy as np


def header(width, height, extra=b""):
    return b"#?RADIANCE\n" + extra + b"FORMAT=32-bit_rle_rgbe\n\n-Y %d +X %d\n" % (height, width)


def rgbe_pixels(width, height, seed=0):
    """(height, width, 4) uint8 pixels with runs and zero exponents."""
    rng = np.random.default_rng(seed)
    px = rng.integers(0, 256, size=(height, width, 4), dtype=np.uint8)
    px[:, : width // 2] = px[:, :1]  # long runs in the left half
    px[:, ::5, 3] = 0
    return px


def flat_rows(px):
    return px.tobytes()


def rle_rows(px):
    height, width, _ = px.shape
    out = bytearray()
    for row in px:
        out += bytes([2, 2, (width >> 8) & 0xFF, width & 0xFF])
        for plane in row.T:
            x = 0
            while x < width:
                run = 1
                while x + run < width and run < 127 and plane[x + run] == plane[x]:
                    run += 1
                if run >= 3:
                    out += bytes([128 + run, plane[x]])
                    x += run
                else:
                    n = min(run, width - x)
                    out += bytes([n]) + bytes(plane[x : x + n])
                    x += n
    return bytes(out)


def hdr_file(path, width, height, rle=False, extra=b"", seed=0):
    px = rgbe_pixels(width, height, seed)
    path.write_bytes(header(width, height, extra) + (rle_rows(px) if rle else flat_rows(px)))
    return str(path)
