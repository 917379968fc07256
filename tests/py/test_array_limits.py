"""Array arguments are refused from their shape alone when they exceed the limit of
the function that reads them: a zero-stride view claiming billions of rows raises a
clear ValueError at once, in a child process whose address space is capped at
4 GiB, without the module allocating its logical size.
"""

import json
import os
import re
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

import mervane
from mervane import _mervane as m

pytestmark = pytest.mark.no_sanitizer  # the children run under an address-space cap

CAP = 4 << 30
HANG_GUARD = 120  # seconds; a refusal takes milliseconds, an unchecked copy minutes
MAX_RSS = 512 << 20

# The child: caps its address space, builds the input as zero-stride views and
# reports what the call raised, with its peak resident memory.
CHILD = """
import json, resource, sys
resource.setrlimit(resource.RLIMIT_AS, ({cap}, {cap}))
import numpy as np
from mervane import _mervane as m
F, U = np.float32, np.uint32

def z(shape, dtype=F):
    return np.broadcast_to(np.zeros((), dtype), shape)

def tri(**items):
    return {{"positions": np.zeros((3, 3), F), "indices": np.array([0, 1, 2], U), **items}}

try:
    {call}
    outcome = ["returned", ""]
except BaseException as e:
    outcome = [type(e).__name__, str(e)]
# VmHWM belongs to this process image; ru_maxrss would carry over the forking parent's peak.
rss = next(int(line.split()[1]) * 1024 for line in open("/proc/self/status") if line.startswith("VmHWM:"))
print(json.dumps(outcome + [rss]))
"""

ROWS = "^{} must have at most {} {}, got {}$"

# (call, message pattern)
CASES = {
    "exr total of (H, W)": ("m.numpy_to_exr(PATH, z((1431655765, 4)))",
                            ROWS.format("array", 2147483647, "elements", 5726623060)),
    "exr total of (H, W, C)": ("m.numpy_to_exr(PATH, z((2, 1431655766, 3)))",
                               ROWS.format("array", 2147483647, "elements", 8589934596)),
    "weld positions": ("m.geometry_weld_mesh_py(z((1431655766, 3)), np.zeros((1, 3), U))",
                       ROWS.format("positions", 134217728, "rows", 1431655766)),
    "weld indices": ("m.geometry_weld_mesh_py(np.zeros((3, 3), F), z((2**31 + 1, 3), U))",
                     ROWS.format("indices", 402653184, "elements", 6442450947)),
    "weld uvs": ("m.geometry_weld_mesh_py(np.zeros((3, 3), F), np.zeros((1, 3), U), z((2**31, 2)))",
                 ROWS.format("uvs", 134217728, "rows", 2**31)),
    "validate positions": ("m.geometry_validate_mesh_py(z((715827883, 3)), np.zeros((1, 3), U))",
                           ROWS.format("positions", 134217728, "rows", 715827883)),
    "validate indices": ("m.geometry_validate_mesh_py(np.zeros((3, 3), F), z((1, 2**31), U))",
                         ROWS.format("indices", 402653184, "elements", 2**31)),
    "ribbon path": ("m.geometry_generate_ribbon_py(z((2**31, 3)), 1.0, 1.0)",
                    ROWS.format("path", 134217728, "rows", 2**31)),
    "ribbon join styles": ("m.geometry_generate_ribbon_py(np.zeros((3, 3), F), 1.0, 1.0, join_styles=z(2**31, np.uint8))",
                           ROWS.format("join_styles", 134217728, "elements", 2**31)),
    "tube path": ("m.geometry_generate_tube_py(z((2**31, 3)), 1.0, 1.0, 8, True)",
                  ROWS.format("path", 134217728, "rows", 2**31)),
    "tube path, no segments to make": ("m.geometry_generate_tube_py(z((2**31, 3)), 1.0, 1.0, 2, True)",
                                       ROWS.format("path", 134217728, "rows", 2**31)),
    "tube path within the point limit": ("m.geometry_generate_tube_py(z((2**26, 3)), 1.0, 1.0, 8, True)",
                                         "^a tube of 67108864 points and 8 segments would produce "),
    "thick polyline path": ("m.geometry_generate_thick_polyline_py(z((2**31, 3)), 1.0)",
                            ROWS.format("path", 134217728, "rows", 2**31)),
    "ribbon path within the point limit": ("m.geometry_generate_thick_polyline_py(z((2**27, 3)), 1.0)",
                                           "^a strip of 134217728 points would produce "),
    "extruded polygon": ("m.geometry_extrude_polygon_py(z((2**31, 2)), 1.0)",
                         ROWS.format("polygon", 134217728, "rows", 2**31)),
    "multipolygon": ("m.converters_multipolygonz_to_obj_py([np.zeros((4, 3), F), z((357913942, 3))])",
                     "^these polygons would produce 357913946 vertices and 1073741826 indices; the limit is "),
    "multipolygon, counts beyond 64 bits": ("m.converters_multipolygonz_to_obj_py([z((2**59, 3))] * 40)",
                                            "^these polygons would produce 18446744073709551615 vertices "),
    "height map": ("m.geometry_displace_heightmap_py(tri(), z((65536, 65536)), 1.0)",
                   ROWS.format("heightmap", 268435456, "elements", 2**32)),
    "adaptive subdivision creases": ("m.geometry_subdivide_adaptive_py(tri(), creases=z((2**31, 2), U))",
                                     ROWS.format("creases", 402653184, "rows", 2**31)),
    "instancing transforms, empty mesh": (
        "m.geometry_instance_mesh_py(tri(positions=np.zeros((0, 3), F), indices=np.zeros(0, U)), z((2**31, 16)))",
        ROWS.format("transforms", 402653184, "rows", 2**31)),
    "mesh dict positions": ("m.geometry_transform_bounds_py(tri(positions=z((2**31, 3))))",
                            ROWS.format("positions array", 134217728, "rows", 2**31)),
    "mesh dict normals": ("m.geometry_generate_tangents_py(tri(normals=z((2**31, 3))))",
                          ROWS.format("normals array", 134217728, "rows", 2**31)),
    "mesh dict uvs": ("m.uv_spherical_unwrap_py(tri(uvs=z((2**31, 2))))",
                      ROWS.format("uvs array", 134217728, "rows", 2**31)),
    "mesh dict tangents": ("m.geometry_attach_tangents_py(tri(tangents=z((2**31, 4))))",
                           ROWS.format("tangents array", 134217728, "rows", 2**31)),
    "mesh dict indices": ("m.geometry_subdivide_py(tri(indices=z((2**31 + 1, 3), U)), 1)",
                          ROWS.format("indices array", 402653184, "elements", 6442450947)),
    "light colour": ("setattr(m.Light(), 'color', z(2**31, np.uint8))",
                     r"^expected a sequence of at most 134217728 items \(got 2147483648\)$"),
    "light direction argument": ("m.Light(direction=z(2**31))",
                                 r"^expected a sequence of at most 134217728 items \(got 2147483648\)$"),
    "reprojected coordinates": ("m.reproject_coords(z((2**31, 2), np.float64), 'EPSG:4326', 'EPSG:3857')",
                                "^PROJ feature not enabled$", "RuntimeError"),
    # One array at its limit and the next beyond it: every size is checked before any copy.
    "weld positions at the limit, indices beyond": (
        "m.geometry_weld_mesh_py(z((2**27, 3)), z((2**31 + 1, 3), U))",
        ROWS.format("indices", 402653184, "elements", 6442450947)),
    "validate positions at the limit, indices beyond": (
        "m.geometry_validate_mesh_py(z((2**27, 3)), z((2**31 + 1, 3), U))",
        ROWS.format("indices", 402653184, "elements", 6442450947)),
    "mesh dict positions at the limit, indices beyond": (
        "m.geometry_subdivide_py(tri(positions=z((2**27, 3)), indices=z((2**31 + 1, 3), U)), 1)",
        ROWS.format("indices array", 402653184, "elements", 6442450947)),
    "mesh dict positions at the limit, tangents beyond": (
        "m.geometry_attach_tangents_py(tri(positions=z((2**27, 3)), tangents=z((2**31, 4))))",
        ROWS.format("tangents array", 134217728, "rows", 2**31)),
    "height map at the limit, mesh positions beyond": (
        "m.geometry_displace_heightmap_py(tri(positions=z((2**31, 3))), z((16384, 16384)), 1.0)",
        ROWS.format("positions array", 134217728, "rows", 2**31)),
    "mesh at the limit, creases beyond": (
        "m.geometry_subdivide_py(tri(positions=z((2**27, 3))), 1, creases=z((2**31, 2), U))",
        ROWS.format("creases", 402653184, "rows", 2**31)),
    "mesh at the limit, instancing transforms beyond": (
        "m.geometry_instance_mesh_py(tri(positions=z((2**27, 3))), z((2**31, 16)))",
        ROWS.format("transforms", 402653184, "rows", 2**31)),
    "traced mesh vertices at the limit, indices beyond": (
        "m._pt_render_gpu_mesh(8, 8, z((2**27, 3)), z((2**30, 3), U), {}, 0, 1, 'flat', 1.0, 0.0, 45.0, True, 0.5)",
        ROWS.format("indices", 134217728, "rows", 2**30)),
    "traced mesh vertices": (
        "m._pt_render_gpu_mesh(8, 8, z((2**31, 3)), np.zeros((1, 3), U), {}, 0, 1, 'flat', 1.0, 0.0, 45.0, True, 0.5)",
        ROWS.format("vertices", 134217728, "rows", 2**31)),
    "OBJ export mesh": ("m.io_export_obj_py(PATH, tri(positions=z((2**31, 3))))",
                        ROWS.format("positions array", 134217728, "rows", 2**31)),
    "OBJ export group": ("m.io_export_obj_py(PATH, tri(), material_groups={'a': z(2**31, U)})",
                         "^The given array is not contiguous$", "TypeError"),
    "vector extrusion polygon": ("m.extrude_polygon_py(z((2**31, 2)), 1.0)",
                                 ROWS.format("polygon", 134217728, "rows", 2**31)),
    "GPU extrusion polygons, total": ("m.extrude_polygon_gpu_py([z((2**26, 2))] * 3, 1.0)",
                                      ROWS.format("polygons", 134217728, "rows", 3 * 2**26)),
    # Coordinate readers of the vector layer take contiguous arrays only; a zero-stride view is not.
    "polygon fill exterior": ("m.vector_render_polygons_fill_py(8, 8, [z((2**31, 2), np.float64)])",
                              "^Upload error: Polygon exterior array must be C-contiguous", "RuntimeError"),
    "polygon fill hole": ("m.vector_render_polygons_fill_py(8, 8, [np.zeros((3, 2))], [[z((2**31, 2), np.float64)]])",
                          "^Upload error: Polygon exterior array must be C-contiguous", "RuntimeError"),
    "vector store polygon": ("m.add_polygons_py(z((2**31, 2), np.float64))",
                             "Polygon exterior array must be C-contiguous", "RuntimeError"),
    "vector store line": ("m.add_lines_py(z((2**31, 2), np.float64))",
                          "^Path array must be C-contiguous", "RuntimeError"),
    "vector store points": ("m.add_points_py(z((2**31, 2), np.float64))",
                            "^Positions array must be C-contiguous", "RuntimeError"),
    "vector store graph nodes": ("m.add_graph_py(z((2**31, 2), np.float64), np.zeros((1, 2), U))",
                                 "^Nodes array must be C-contiguous", "RuntimeError"),
    "vector store graph edges": ("m.add_graph_py(np.zeros((2, 2)), z((2**31, 2), U))",
                                 "^Edges array must be C-contiguous", "RuntimeError"),
    "point buffer positions": ("m.PointBuffer(z(2**31))",
                               r"^expected a sequence of at most 134217728 items \(got 2147483648\)$"),
    "point buffer colours": ("m.PointBuffer(np.zeros(3, F), z(2**31, np.uint8))",
                             r"^expected a sequence of at most 134217728 items \(got 2147483648\)$"),
}


def _child_env():
    env = dict(os.environ)
    package_root = str(Path(mervane.__file__).resolve().parent.parent)
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [package_root, env.get("PYTHONPATH")]))
    env["OPENBLAS_NUM_THREADS"] = "1"
    return env


@pytest.mark.parametrize("case", CASES)
def test_oversized_array_is_refused_from_its_shape(case, tmp_path):
    """The call raises its ValueError (or the function's own error for that input) under
    a 4 GiB address-space cap, resident memory stays small, and no file is written."""
    call, pattern, *kind = CASES[case]
    target = tmp_path / ("out.obj" if "obj" in call else "out.exr")
    code = CHILD.format(cap=CAP, call=call.replace("PATH", repr(str(target))))
    proc = subprocess.run([sys.executable, "-c", code], env=_child_env(), capture_output=True, text=True,
                          timeout=HANG_GUARD)
    assert proc.returncode == 0, proc.stderr[-2000:]
    raised, message, rss = json.loads(proc.stdout.strip().splitlines()[-1])
    expected = kind[0] if kind else "ValueError"
    assert raised == expected, f"{raised}: {message}"
    assert re.search(pattern, message), message
    assert rss < MAX_RSS, f"peak resident memory {rss >> 20} MiB"
    assert not any(tmp_path.iterdir())


def _unaligned(a):
    """A copy of `a` whose rows start one byte off the element alignment, read through strides."""
    raw = bytearray(a.nbytes * 2 + 1)
    out = np.ndarray(a.shape, a.dtype, buffer=raw, offset=1, strides=tuple(2 * s for s in a.strides))
    out[...] = a
    return out


@pytest.mark.parametrize("view", [
    lambda a: a[::-1][::-1],
    lambda a: np.asfortranarray(a),
    lambda a: np.broadcast_to(a[:1], a.shape),
    _unaligned,
], ids=["reversed twice", "fortran", "zero-stride rows", "unaligned strided"])
def test_views_are_read_like_their_contiguous_copies(view):
    """Every layout of a mesh dict's arrays and of a weld's arguments gives the result of
    its contiguous copy: one strided copy, in logical order."""
    rng = np.random.default_rng(7)
    p = rng.random((6, 3), np.float32)
    mesh = {"positions": p, "normals": rng.random((6, 3), np.float32), "uvs": rng.random((6, 2), np.float32),
            "tangents": rng.random((6, 4), np.float32), "indices": np.array([[0, 1, 2], [3, 4, 5]], np.uint32)}
    viewed = {k: view(v) for k, v in mesh.items()}
    plain = {k: np.ascontiguousarray(v) for k, v in viewed.items()}
    for key in ("positions", "normals", "uvs", "tangents", "indices"):
        np.testing.assert_array_equal(m.geometry_subdivide_py(viewed, 0)[key], m.geometry_subdivide_py(plain, 0)[key])
    a = m.geometry_weld_mesh_py(viewed["positions"], viewed["indices"], viewed["uvs"])
    b = m.geometry_weld_mesh_py(plain["positions"], plain["indices"], plain["uvs"])
    np.testing.assert_array_equal(a["remap"], b["remap"])
    np.testing.assert_array_equal(a["mesh"]["positions"], b["mesh"]["positions"])
