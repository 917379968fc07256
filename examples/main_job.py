"""Main job: render the most complete image mervane can make and save it.

A 2x2 sheet of lit spheres, one per BRDF model (Lambert, Phong, GGX, Disney),
rendered on the GPU, with the debug-pattern frame saved beside it.

Usage: python examples/main_job.py OUTPUT.png
"""

import os
import sys

import numpy as np
from PIL import Image

import mervane

TILE = 256
MODELS = [("lambert", 0.5), ("phong", 0.35), ("ggx", 0.3), ("disney", 0.45)]


def main(path: str) -> None:
    tiles = [
        mervane.render_brdf_tile(model, roughness, TILE, TILE, base_color=(0.85, 0.55, 0.35))
        for model, roughness in MODELS
    ]
    sheet = np.vstack([np.hstack(tiles[:2]), np.hstack(tiles[2:])])
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    Image.fromarray(sheet, "RGBA").save(path)
    print(f"wrote {path} ({sheet.shape[1]}x{sheet.shape[0]}, models: {', '.join(m for m, _ in MODELS)})")

    pattern_path = os.path.splitext(path)[0] + "_pattern.png"
    frame = mervane.render_debug_pattern_frame(TILE, TILE)
    frame.save(pattern_path)
    print(f"wrote {pattern_path} ({frame})")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "out/main.png")
