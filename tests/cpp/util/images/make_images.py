"""Writes the decoder fixtures of this folder with Pillow, and what Pillow reads back from them.

For each image <name>: <name>.rgba holds the RGBA pixels Pillow reads from it (16-bit grey: scaled, not
clipped as Pillow does), and a line in
expected.txt names the file, its size and the largest per-channel difference a decoder may show.
resize_src.png is resampled by Pillow (Lanczos) into resize_<w>x<h>.rgba.
Run from anywhere: python make_images.py
"""

from pathlib import Path

import numpy as np
from PIL import Image

HERE = Path(__file__).resolve().parent


def pattern(w, h, channels, seed):
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:h, 0:w]
    base = np.stack([(x * 255 // max(w - 1, 1)), (y * 255 // max(h - 1, 1)), ((x + y) * 37) % 256], -1)
    noise = rng.integers(0, 40, size=(h, w, 3))
    rgb = np.clip(base + noise, 0, 255).astype(np.uint8)
    if channels == 4:
        alpha = ((x * 31 + y * 17) % 256).astype(np.uint8)[..., None]
        return np.concatenate([rgb, alpha], -1)
    return rgb


def main():
    lines = []

    def add(name, image, tolerance, expected=None, **save):
        path = HERE / name
        image.save(path, **save)
        back = np.asarray(Image.open(path).convert("RGBA")) if expected is None else expected
        (HERE / (name + ".rgba")).write_bytes(back.tobytes())
        lines.append(f"{name} {back.shape[1]} {back.shape[0]} {tolerance}")

    add("rgb.png", Image.fromarray(pattern(7, 5, 3, 1)), 0)
    add("rgba.png", Image.fromarray(pattern(6, 4, 4, 2)), 0)
    add("gray.png", Image.fromarray(pattern(5, 3, 3, 3)[..., 0]), 0)
    add("gray_alpha.png", Image.fromarray(pattern(5, 4, 4, 4)[..., [0, 3]], mode="LA"), 0)
    palette = Image.fromarray(pattern(9, 6, 3, 5)).quantize(7)
    add("palette.png", palette, 0, transparency=2)
    add("bilevel.png", Image.fromarray(pattern(11, 3, 3, 6)[..., 0] > 128), 0)
    # Pillow narrows 16-bit grey by clipping; a decoder scales to 8 bits, rounded.
    grey16 = (pattern(6, 2, 3, 12)[..., 0].astype(np.uint16) * 257 + np.arange(6, dtype=np.uint16) * 97)
    scaled = np.round(grey16 / 257.0).astype(np.uint8)
    add("gray16.png", Image.fromarray(grey16), 0,
        expected=np.dstack([scaled, scaled, scaled, np.full_like(scaled, 255)]))
    add("baseline.jpg", Image.fromarray(pattern(19, 13, 3, 7)), 2, quality=90)
    add("progressive.jpg", Image.fromarray(pattern(17, 9, 3, 8)), 2, quality=85, progressive=True)
    add("gray.jpg", Image.fromarray(pattern(10, 10, 3, 9)[..., 1]), 2, quality=95)
    add("cmyk.jpg", Image.fromarray(pattern(8, 8, 3, 10)).convert("CMYK"), 2, quality=95)
    (HERE / "expected.txt").write_text("\n".join(lines) + "\n")

    src = Image.fromarray(pattern(40, 30, 3, 11))
    src.save(HERE / "resize_src.png")
    for w, h in [(17, 11), (64, 45), (40, 7), (3, 30)]:
        out = np.asarray(src.resize((w, h), Image.Resampling.LANCZOS).convert("RGBA"))
        (HERE / f"resize_{w}x{h}.rgba").write_bytes(out.tobytes())


if __name__ == "__main__":
    main()
