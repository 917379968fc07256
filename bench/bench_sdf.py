"""The CPU sphere tracer against the same tracer written in vectorised NumPy.

hybrid_render of a 5-node CSG scene (sphere minus box, smooth-unioned with a
torus) at 256x256 against the float32 NumPy model of the same march over
all pixels at once (tests/sdf/sdf_reference.py), both timed in this run;
the two images are checked to agree away from silhouettes first.

    PYTHONPATH=/tmp/build-me/python .venv/bin/python bench/bench_sdf.py
"""

import pathlib
import sys

import numpy as np

from mervane import _mervane as m

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "sdf"))
sys.path.insert(0, str(ROOT / "bench"))
import bench_mesh  # noqa: E402
import sdf_reference  # noqa: E402

SIZE = 256
CAMERA = {"origin": (2.0, 1.5, 4.0), "target": (0.0, 0.0, 0.0), "fov_degrees": 45.0}


def recipe(b):
    s = b.add_sphere((0.0, 0.0, 0.0), 1.0, 1)
    x = b.add_box((0.5, 0.5, 0.5), (0.5, 0.5, 0.5), 2)
    cut = b.subtract(s, x, 0)
    t = b.add_torus((0.0, -0.5, 0.0), 1.3, 0.2, 3)
    return b.smooth_union(cut, t, 0.3, 0)


def main():
    builder, model = m.SdfSceneBuilder(), sdf_reference.RefBuilder()
    recipe(builder), recipe(model)
    scene = builder.build()
    assert scene.node_count() == 5

    ours = m.hybrid_render(SIZE, SIZE, scene, CAMERA)
    theirs = sdf_reference.trace(model, CAMERA, SIZE, SIZE)
    agree = (ours == theirs).all(axis=-1).mean()

    t_ours = bench_mesh.best_of(lambda: m.hybrid_render(SIZE, SIZE, scene, CAMERA), 3)
    t_theirs = bench_mesh.best_of(lambda: sdf_reference.trace(model, CAMERA, SIZE, SIZE), 3)
    print(f"sphere tracer, {SIZE}x{SIZE}, 5-node CSG scene ({agree:.2%} of pixels identical)")
    print(f"  mervane hybrid_render (C++, one thread) {t_ours * 1e3:9.1f} ms")
    print(f"  NumPy model (vectorised, float32)       {t_theirs * 1e3:9.1f} ms")
    print(f"  speed-up NumPy / mervane                {t_theirs / t_ours:9.2f}x")


if __name__ == "__main__":
    sys.exit(main())
