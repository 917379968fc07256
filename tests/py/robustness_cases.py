"""Hostile-argument tables for the robustness sweep of `mervane._mervane`, and
the child process that runs them.

Run as a script, it calls every case of the named targets in order (or every
n-th case, for one shard of n) and writes one line per case to stdout,
unbuffered, so a crash loses nothing:

    S <index> <description>        before the call
    R <index> <verdict> <detail>   after it; verdict "ok" or "bad"
    DONE                           after the last case

A call is "ok" when it returns or raises an Exception other than SystemError
and MemoryError (none of the values needs gigabytes, so a MemoryError marks a
size that went unchecked; the child's address space is capped at
MEMORY_LIMIT). PanicException, SystemError, MemoryError and any other
BaseException are "bad", except the KeyboardInterrupt that the Interrupts
hooks raise themselves. A crash or a hang (faulthandler ends the process after
CALL_TIMEOUT seconds) leaves an "S" line without its "R" line.

Cases are generated from the module at run time. Every function and class in
`__all__` gets the generic table: no arguments, each hostile value alone and
in every position, surplus and unknown arguments. Classes also get their
static methods, properties (read, deleted, assigned every value, read after
the instance is gone) and methods on the instances they can build. Callables
with a valid call in SEEDS also get each parameter of it replaced by every
hostile value, the items of its dict and short tuple/list arguments replaced
the same way, conversion hooks that re-enter the module or the receiver, and
the call from several threads at once.
"""

from __future__ import annotations

import copy
import faulthandler
import gc
import inspect
import math
import os
import pickle
import resource
import sys
import threading
import time

import numpy as np

CALL_TIMEOUT = 30.0
MEMORY_LIMIT = 8 << 30
F32 = np.float32
U32 = np.uint32


# ---- hostile values ------------------------------------------------------------


class Raises:
    """Every conversion hook raises ValueError."""

    def _boom(self, *args):
        raise ValueError("hostile hook")

    __float__ = __index__ = __int__ = __len__ = __iter__ = __getitem__ = _boom
    __bool__ = __str__ = __hash__ = __array__ = __fspath__ = _boom

    def __repr__(self):
        return "Raises()"


class Interrupts(Raises):
    """Every conversion hook raises KeyboardInterrupt, which must come out
    of the call unchanged."""

    def _boom(self, *args):
        raise KeyboardInterrupt("hostile hook")

    __float__ = __index__ = __int__ = __len__ = __iter__ = __getitem__ = _boom
    __bool__ = __str__ = __hash__ = __array__ = __fspath__ = _boom

    def __repr__(self):
        return "Interrupts()"


class LyingSequence:
    """Claims `n` items but holds only one."""

    def __init__(self, n):
        self.n = n

    def __len__(self):
        return self.n

    def __getitem__(self, i):
        if i != 0:
            raise IndexError(i)
        return 1.0


class ShrinkingList(list):
    """A list whose first item empties the list while it converts."""

    def __init__(self):
        outer = self

        class Clearing:
            def __float__(self):
                outer.clear()
                return 1.0

            __index__ = lambda self: (outer.clear(), 1)[1]  # noqa: E731

        super().__init__([Clearing(), 2.0, 3.0, 4.0])


class Reentrant:
    """Converts to 1 after running `hook` (which touches the receiver)."""

    def __init__(self, hook):
        self.hook = hook

    def _run(self):
        try:
            self.hook()
        except Exception:
            pass

    def __float__(self):
        self._run()
        return 1.0

    def __index__(self):
        self._run()
        return 1

    def __len__(self):
        self._run()
        return 3

    def __getitem__(self, i):
        self._run()
        if i >= 3:
            raise IndexError(i)
        return 1.0


class Recursing:
    """Every conversion hook makes the same seeded call again, with a new
    Recursing in the same place, so the calls nest until RecursionError."""

    def __init__(self, *call):
        self.call = call

    def _again(self, *args):
        fn, seed_key, s, pname, positions = self.call
        _seed_call(fn, seed_key, s, pname, positions, lambda: Recursing(*self.call))
        return 1

    __float__ = __index__ = __len__ = __getitem__ = __iter__ = _again


def _unaligned_f32():
    return np.ndarray((4, 3), F32, buffer=bytearray(4 * 12 + 1), offset=1)


def _huge(shape, dtype=F32):
    """A zero-stride view claiming `shape`: billions of elements in no memory."""
    return np.broadcast_to(np.zeros((), dtype), shape)


def _tri(**extra):
    mesh = {
        "positions": np.array([[0, 0, 0], [1, 0, 0], [0, 0, 1]], F32),
        "indices": np.array([0, 1, 2], U32),
    }
    mesh.update(extra)
    return mesh


# id -> factory (fresh value per call, so a callee that keeps or changes a
# value cannot affect the next case).
HOSTILE = {
    # scalars
    "None": lambda: None,
    "True": lambda: True,
    "0": lambda: 0,
    "1": lambda: 1,
    "3": lambda: 3,
    "257": lambda: 257,
    "-1": lambda: -1,
    "65536": lambda: 65536,
    "100000": lambda: 100_000,
    "2**31": lambda: 2**31,
    "2**32-1": lambda: 2**32 - 1,
    "2**32": lambda: 2**32,
    "2**63": lambda: 2**63,
    "2**64": lambda: 2**64,
    "-2**70": lambda: -(2**70),
    "0.5": lambda: 0.5,
    "-0.0": lambda: -0.0,
    "-1.5": lambda: -1.5,
    "1e10": lambda: 1e10,
    "nan": lambda: math.nan,
    "inf": lambda: math.inf,
    "-inf": lambda: -math.inf,
    "1e300": lambda: 1e300,
    "5e-324": lambda: 5e-324,
    "1j": lambda: 1j,
    "np.float64(nan)": lambda: np.float64("nan"),
    "np.uint64(max)": lambda: np.uint64(2**64 - 1),
    "np.int64(-1)": lambda: np.int64(-1),
    "np.bool_": lambda: np.bool_(True),
    # text and bytes
    "''": lambda: "",
    "'bogus'": lambda: "bogus",
    "'a\\0b'": lambda: "a\0b",
    "'\\ud800'": lambda: "\ud800",
    "'é∂'": lambda: "é∂",
    "1MiB str": lambda: "x" * (1 << 20),
    "'/'": lambda: "/",
    "'gl'": lambda: "gl",
    "'/dev/full'": lambda: "/dev/full",
    "'/nonexistent/d/f.png'": lambda: "/nonexistent/d/f.png",
    "b'abc'": lambda: b"abc",
    # containers
    "[]": lambda: [],
    "()": lambda: (),
    "[[]]": lambda: [[]],
    "[1,2,3]": lambda: [1.0, 2.0, 3.0],
    "(1,2,3)": lambda: (1.0, 2.0, 3.0),
    "(nan,)*3": lambda: (math.nan,) * 3,
    "(1,2)": lambda: (1.0, 2.0),
    "(1,2,3,4)": lambda: (1.0, 2.0, 3.0, 4.0),
    "ragged": lambda: [[1.0, 2.0], [3.0]],
    "deep": lambda: [[[[1.0]]]],
    "[None]*3": lambda: [None] * 3,
    "['a']*3": lambda: ["a"] * 3,
    "{}": lambda: {},
    "{1: 2}": lambda: {1: 2},
    "{'a': None}": lambda: {"a": None},
    "{1,2,3}": lambda: {1, 2, 3},
    "iter": lambda: iter([1.0, 2.0, 3.0]),
    "range(3)": lambda: range(3),
    "object()": lambda: object(),
    "memoryview": lambda: memoryview(b"abcd"),
    # objects whose hooks misbehave
    "Raises()": lambda: Raises(),
    "Interrupts()": lambda: Interrupts(),
    "(Raises(),)*3": lambda: (Raises(),) * 3,
    "[Raises()]*3": lambda: [Raises()] * 3,
    "LyingSequence(3)": lambda: LyingSequence(3),
    "LyingSequence(maxsize)": lambda: LyingSequence(sys.maxsize),
    "LyingSequence(-1)": lambda: LyingSequence(-1),
    "ShrinkingList": lambda: ShrinkingList(),
    "PickResult": lambda: _module().PickResult(1, 2, 3),
    "Light": lambda: _module().Light(),
    # arrays
    "f32[0]": lambda: np.zeros(0, F32),
    "f32[0,3]": lambda: np.zeros((0, 3), F32),
    "f32[0,0]": lambda: np.zeros((0, 0), F32),
    "f32[3,0]": lambda: np.zeros((3, 0), F32),
    "f32 0-d": lambda: np.array(1.0, F32),
    "f32[3]": lambda: np.ones(3, F32),
    "f32[4,3]": lambda: np.ones((4, 3), F32),
    "f32[4,2]": lambda: np.ones((4, 2), F32),
    "f32[2,2,2]": lambda: np.ones((2, 2, 2), F32),
    "f32[4,4]": lambda: np.eye(4, dtype=F32),
    "f32[4,4] zero": lambda: np.zeros((4, 4), F32),
    "f32[1,16]": lambda: np.eye(4, dtype=F32).reshape(1, 16),
    "f32 transposed": lambda: np.ones((3, 4), F32).T,
    "f32 strided": lambda: np.ones((8, 3), F32)[::2],
    "f32 reversed": lambda: np.arange(12, dtype=F32).reshape(4, 3)[::-1],
    "f32 broadcast": lambda: np.broadcast_to(np.ones(3, F32), (4, 3)),
    "f32 unaligned": _unaligned_f32,
    "f32 nan": lambda: np.full((4, 3), np.nan, F32),
    "f32 inf": lambda: np.full((4, 3), np.inf, F32),
    "f32 3e38": lambda: np.full((4, 3), 3e38, F32),
    ">f4[4,3]": lambda: np.ones((4, 3), ">f4"),
    "f64[4,3]": lambda: np.ones((4, 3)),
    "f64[4,4]": lambda: np.eye(4),
    "f16[4,3]": lambda: np.ones((4, 3), np.float16),
    "i32[4,3]": lambda: np.ones((4, 3), np.int32),
    "u8[4,4,4]": lambda: np.zeros((4, 4, 4), np.uint8),
    "u32[3]": lambda: np.array([0, 1, 2], U32),
    "u32 out of range": lambda: np.array([0, 1, 4_000_000_000], U32),
    "u32[2]": lambda: np.array([0, 1], U32),
    "u32[1,3]": lambda: np.array([[0, 1, 2]], U32),
    "u32[1,3] out of range": lambda: np.array([[0, 1, 99]], U32),
    "i64[3]": lambda: np.array([0, 1, 2], np.int64),
    "u8[3] 255": lambda: np.full(3, 255, np.uint8),
    "bool[3]": lambda: np.ones(3, bool),
    "object[3]": lambda: np.array([None, 1, "a"], object),
    "complex[3]": lambda: np.ones(3, complex),
    "record[3]": lambda: np.zeros(3, dtype=[("a", F32), ("b", U32)]),
    # zero-stride views beyond every size limit, one per kind of array
    # argument (positions and paths, uvs and polygons, tangents, transforms,
    # images and height maps, index triples, crease pairs, join styles,
    # coordinates, polygon lists)
    "f32[2**31,3] zero-stride": lambda: _huge((2**31, 3)),
    "f32[2**31,2] zero-stride": lambda: _huge((2**31, 2)),
    "f32[2**31,4] zero-stride": lambda: _huge((2**31, 4)),
    "f32[2**31,16] zero-stride": lambda: _huge((2**31, 16)),
    "f32[65536,65536] zero-stride": lambda: _huge((65536, 65536)),
    "f32[2,2**31,3] zero-stride": lambda: _huge((2, 2**31, 3)),
    "u32[2**31+1,3] zero-stride": lambda: _huge((2**31 + 1, 3), U32),
    "u32[2**31,2] zero-stride": lambda: _huge((2**31, 2), U32),
    "u8[2**31] zero-stride": lambda: _huge(2**31, np.uint8),
    "f64[2**31,2] zero-stride": lambda: _huge((2**31, 2), np.float64),
    "[f32[2**31,3] zero-stride]": lambda: [_huge((2**31, 3))],
    # mesh dicts
    "mesh tri": lambda: _tri(),
    "mesh no indices": lambda: {"positions": np.ones((3, 3), F32)},
    "mesh f64 positions": lambda: _tri(positions=np.ones((3, 3))),
    "mesh bad index": lambda: _tri(indices=np.array([0, 1, 7], U32)),
    "mesh huge index": lambda: _tri(indices=np.array([0, 1, 2**32 - 1], U32)),
    "mesh 2 indices": lambda: _tri(indices=np.array([0, 1], U32)),
    "mesh short normals": lambda: _tri(normals=np.ones((2, 3), F32)),
    "mesh short uvs": lambda: _tri(uvs=np.ones((1, 2), F32)),
    "mesh bad tangents": lambda: _tri(tangents=np.ones((3, 3), F32)),
    "mesh nan": lambda: _tri(positions=np.full((3, 3), np.nan, F32)),
    "mesh empty": lambda: {"positions": np.zeros((0, 3), F32), "indices": np.zeros(0, U32)},
    "mesh list values": lambda: {"positions": [[0, 0, 0]] * 3, "indices": [0, 1, 2]},
    "mesh Raises": lambda: {"positions": Raises(), "indices": Raises()},
}


# ---- valid calls -----------------------------------------------------------------


def _path():
    return np.array([[0, 0, 0], [1, 0, 0], [2, 1, 0]], F32)


def _quad():
    return _tri(
        positions=np.array([[0, 0, 0], [1, 0, 0], [1, 0, 1], [0, 0, 1]], F32),
        normals=np.tile(np.array([0, 1, 0], F32), (4, 1)),
        uvs=np.array([[0, 0], [1, 0], [1, 1], [0, 1]], F32),
        tangents=np.tile(np.array([1, 0, 0, 1], F32), (4, 1)),
        indices=np.array([0, 2, 1, 0, 3, 2], U32),
    )


def _stops():
    return [(0.0, "#000000"), (1.0, "#ffffff")]


def _eye():
    return np.eye(4, dtype=F32)


def _colormap():
    return _module().Colormap1D.from_stops(_stops(), (0.0, 1.0))


def _terrain_config():
    """A valid terrain configuration object with one overlay layer."""
    from types import SimpleNamespace as S

    m = _module()
    return S(
        size_px=(64, 48), render_scale=1.0, terrain_span=100.0, msaa_samples=1, z_scale=1.0,
        cam_target=[0.0, 0.0, 0.0], cam_radius=50.0, cam_phi_deg=30.0, cam_theta_deg=45.0, cam_gamma_deg=0.0,
        fov_y_deg=45.0, clip=(0.1, 500.0), exposure=1.0, gamma=2.2, albedo_mode="mix", colormap_strength=0.5,
        height_curve_mode="lut", height_curve_strength=0.5, height_curve_power=1.0,
        height_curve_lut=[0.5] * 256, overlays=[m.OverlayLayer.from_colormap1d(_colormap())],
        light=S(light_type="directional", azimuth_deg=0.0, elevation_deg=45.0, intensity=1.0, color=(1, 1, 1)),
        ibl=S(), shadows=S(softness=1.0, enabled=True, technique="PCF", resolution=512, cascades=2,
                           max_distance=100.0, intensity=1.0, slope_scale_bias=0.0, depth_bias=0.0, normal_bias=0.0),
        triplanar=S(scale=1.0, blend_sharpness=1.0, normal_strength=1.0),
        pom=S(enabled=True, scale=0.1, min_steps=4, max_steps=8, refine_steps=2, shadow=True, occlusion=True),
        lod=S(level=0, bias=0.0, lod0_bias=0.0),
        sampling=S(mag_filter="Linear", min_filter="Linear", mip_filter="Linear", anisotropy=4,
                   address_u="Repeat", address_v="Repeat", address_w="Repeat"),
        clamp=S(height_range=(0.0, 1.0), slope_range=(0.0, 1.0), ambient_range=(0.0, 1.0),
                shadow_range=(0.0, 1.0), occlusion_range=(0.0, 1.0)),
        fog=S(density=0.1, inscatter=(1, 1, 1)), tonemap={"operator": "aces"},
    )


# name or "Class.member" -> valid calls [(args, kwargs)], built on demand.
SEEDS = {
    "geometry_extrude_polygon_py": lambda: [((np.array([[0, 0], [1, 0], [1, 1], [0, 1]], F32), 1.0), {})],
    "extrude_polygon_py": lambda: [((np.array([[0, 0], [1, 0], [1, 1], [0, 1]], F32), 1.0), {})],
    "extrude_polygon_gpu_py": lambda: [(([np.array([[0, 0], [1, 0], [1, 1]], F32), np.array([[2, 0], [3, 0], [3, 1]], F32)],
                                         1.0), {})],
    "add_polygons_py": lambda: [((np.array([[0, 0], [4, 0], [4, 4]], float), [np.array([[1, 1], [2, 1], [2, 2]], float)]),
                                 {})],
    "add_lines_py": lambda: [((np.array([[0, 0], [4, 0], [4, 4]], float),), {})],
    "add_points_py": lambda: [((np.array([[0, 0], [4, 0]], float),), {})],
    "add_graph_py": lambda: [((np.array([[0, 0], [4, 0]], float), np.array([[0, 1]], U32)), {})],
    "PointBuffer": lambda: [((np.zeros(6, F32), np.zeros(6, np.uint8)), {})],
    "io_export_obj_py": lambda: [(("out.obj", _quad()), {"material_groups": {"a": np.array([0], U32)}})],
    "_pt_render_gpu_mesh": lambda: [
        ((3, 4, np.eye(3, dtype=F32), np.array([[0, 1, 2]], U32), {"origin": (0.0, 0.0, 5.0), "look_at": (0.0, 0.0, 0.0)},
          0, 0, "flat", 1.0, 0.0, 0.0, False, 0.0), {})
    ],
    "vector_render_polygons_fill_py": lambda: [
        ((8, 8, [np.array([[0, 0], [4, 0], [4, 4], [0, 4]], float)]),
         {"holes": [[np.array([[1, 1], [2, 1], [2, 2]], float)]], "fill_rgba": (1.0, 0.0, 0.0, 0.5)})
    ],
    "geometry_generate_primitive_py": lambda: [
        (("cube",), {}),
        (("sphere", {"rings": 4, "radial_segments": 6}), {}),
    ],
    "geometry_validate_mesh_py": lambda: [((_quad()["positions"], _quad()["indices"].reshape(-1, 3)), {})],
    "geometry_weld_mesh_py": lambda: [
        ((_quad()["positions"], _quad()["indices"].reshape(-1, 3), _quad()["uvs"], {"position_epsilon": 1e-5}), {})
    ],
    "geometry_transform_center_py": lambda: [((_quad(), (0.0, 0.0, 0.0)), {})],
    "geometry_transform_scale_py": lambda: [((_quad(), (2.0, 2.0, 2.0), (0.0, 0.0, 0.0)), {})],
    "geometry_transform_flip_axis_py": lambda: [((_quad(), 0), {})],
    "geometry_transform_swap_axes_py": lambda: [((_quad(), 0, 1), {})],
    "geometry_transform_bounds_py": lambda: [((_quad(),), {})],
    "geometry_subdivide_py": lambda: [((_quad(), 1, np.array([[0, 1]], U32), True), {})],
    "geometry_displace_heightmap_py": lambda: [((_quad(), np.ones((2, 2), F32), 1.0, True), {})],
    "geometry_displace_procedural_py": lambda: [((_quad(), 0.1, 1.0), {})],
    "geometry_generate_ribbon_py": lambda: [((_path(), 1.0, 1.0, "bevel", 4.0, np.zeros(3, np.uint8)), {})],
    "geometry_generate_tube_py": lambda: [((_path(), 0.5, 0.5, 4, True), {})],
    "geometry_generate_thick_polyline_py": lambda: [((_path(), 1.0, 0.0, "miter", 4.0), {})],
    "geometry_generate_tangents_py": lambda: [((_quad(),), {})],
    "geometry_attach_tangents_py": lambda: [((_quad(),), {})],
    "geometry_subdivide_adaptive_py": lambda: [((_quad(), 0.5, 0.5, 1), {})],
    "geometry_instance_mesh_py": lambda: [((_quad(), _eye().reshape(1, 16)), {})],
    "geometry_instance_mesh_gpu_stub_py": lambda: [((_quad(), _eye().reshape(1, 16)), {})],
    "grid_generate": lambda: [((2, 3, (1.0, 1.0), "center"), {})],
    "uv_planar_unwrap_py": lambda: [((_quad(), 1), {})],
    "uv_spherical_unwrap_py": lambda: [((_quad(),), {})],
    "converters_multipolygonz_to_obj_py": lambda: [
        (([np.array([[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]], F32)],), {})
    ],
    "device_probe": lambda: [(("vulkan",), {})],
    "render_debug_pattern_frame": lambda: [((8, 8), {}), ((1, 65), {})],
    "numpy_to_exr": lambda: [(("out.exr", np.zeros((2, 2, 3), F32), "c"), {})],
    "camera_look_at": lambda: [(((0.0, 0.0, 5.0), (0.0, 0.0, 0.0), (0.0, 1.0, 0.0)), {})],
    "camera_perspective": lambda: [((45.0, 1.0, 0.1, 100.0, "wgpu"), {})],
    "camera_orthographic": lambda: [((-1.0, 1.0, -1.0, 1.0, 0.1, 10.0, "gl"), {})],
    "camera_view_proj": lambda: [
        (((0.0, 0.0, 5.0), (0.0, 0.0, 0.0), (0.0, 1.0, 0.0), 45.0, 1.0, 0.1, 100.0, "wgpu"), {})
    ],
    "camera_dof_params": lambda: [((0.1, 10.0, 50.0, True, 2.0), {})],
    "camera_f_stop_to_aperture": lambda: [((2.8,), {})],
    "camera_aperture_to_f_stop": lambda: [((0.1,), {})],
    "camera_hyperfocal_distance": lambda: [((50.0, 2.8, 0.03), {})],
    "camera_depth_of_field_range": lambda: [((50.0, 2.8, 1000.0, 0.03), {})],
    "camera_circle_of_confusion": lambda: [((1000.0, 50.0, 0.1, 500.0, 36.0), {})],
    "translate": lambda: [((1.0, 2.0, 3.0), {})],
    "rotate_x": lambda: [((30.0,), {})],
    "rotate_y": lambda: [((30.0,), {})],
    "rotate_z": lambda: [((30.0,), {})],
    "scale": lambda: [((1.0, 2.0, 3.0), {})],
    "scale_uniform": lambda: [((2.0,), {})],
    "compose_trs": lambda: [(((0.0, 0.0, 0.0), (0.0, 30.0, 0.0), (1.0, 1.0, 1.0)), {})],
    "look_at_transform": lambda: [(((0.0, 0.0, 5.0), (0.0, 0.0, 0.0), (0.0, 1.0, 0.0)), {})],
    "multiply_matrices": lambda: [((_eye(), _eye()), {})],
    "invert_matrix": lambda: [((_eye(),), {})],
    "compute_normal_matrix": lambda: [((_eye(),), {})],
    "render_brdf_tile": lambda: [(("ggx", 0.5, 8, 8), {"sphere_sectors": 8, "sphere_stacks": 4})],
    "render_brdf_tile_overrides": lambda: [
        (("ggx", 0.5, 8, 8), {"sphere_sectors": 8, "sphere_stacks": 4, "light_dir": (0.0, 0.0, 1.0)})
    ],
    "sun_position": lambda: [((45.0, 10.0, "2024-06-21T12:00:00Z"), {})],
    "sun_position_utc": lambda: [((45.0, 10.0, 2024, 6, 21, 12, 0, 0), {})],
    "reproject_coords": lambda: [((np.zeros((2, 2)), "EPSG:4326", "EPSG:3857"), {})],
    "mesh_generate_plane_tbn": lambda: [((2, 2), {})],
    "Session": lambda: [((False, "vulkan"), {})],
    "Colormap1D.from_stops": lambda: [((_stops(), (0.0, 1.0)), {})],
    "OverlayLayer.from_colormap1d": lambda: [((_colormap(), 0.5, 0.0, "add", (0.0, 2.0)), {})],
    "TerrainRenderParams": lambda: [((_terrain_config(),), {})],
    "TerrainSpike": lambda: [((16, 16), {"grid": 2})],
    "TerrainSpike.render_png": lambda: [(("spike.png",), {})],
    "TerrainSpike.set_lod_morph": lambda: [((0.5, 2.0), {})],
    "TerrainSpike.set_camera_look_at": lambda: [(((3.0, 2.0, 3.0), (0.0, 0.0, 0.0), (0.0, 1.0, 0.0), 45.0, 0.1, 100.0),
                                                 {})],
    "PickResult": lambda: [((1, 2, 3), {})],
    "TerrainQueryResult": lambda: [((1.0, 2.0, 3.0), {})],
    "RichPickResult": lambda: [((1, "layer"), {})],
    "RichPickResult.get_attribute": lambda: [(("key",), {})],
    "LassoState": lambda: [(("drawing",), {})],
    "SkySettings.with_sun_angles": lambda: [((10.0, 20.0), {})],
    "SkySettings.preetham": lambda: [((2.5, 0.2), {})],
    "SkySettings.hosek_wilkie": lambda: [((2.5, 0.2), {})],
    "Frame.save": lambda: [(("frame.png",), {})],
    "AovFrame.save_albedo": lambda: [(("albedo.png",), {})],
    "AovFrame.save_normal": lambda: [(("normal.png",), {})],
    "AovFrame.save_depth": lambda: [(("depth.png",), {})],
    "AovFrame.save_all": lambda: [((".", "aov"), {})],
    "CameraAnimation.add_keyframe": lambda: [((0.5, 10.0, 20.0, 5.0, 45.0), {})],
    "CameraAnimation.get_frame_count": lambda: [((30,), {})],
    "CameraAnimation.evaluate": lambda: [((0.5,), {})],
}


def _animation(m):
    a = m.CameraAnimation()
    a.add_keyframe(0.0, 0.0, 10.0, 5.0, 45.0)
    a.add_keyframe(1.0, 90.0, 20.0, 6.0, 50.0)
    return a


# Instances of classes that are not built by calling the class, or whose
# methods behave differently once filled.
INSTANCES = {
    "Frame": lambda m: m.render_debug_pattern_frame(8, 8),
    "SunPosition": lambda m: m.sun_position(45.0, 10.0, "2024-06-21T12:00:00Z"),
    "CameraAnimation": _animation,
    "CameraState": lambda m: _animation(m).evaluate(0.5),
    "Colormap1D": lambda m: m.Colormap1D.from_stops(_stops(), (0.0, 1.0)),
    "OverlayLayer": lambda m: m.OverlayLayer.from_colormap1d(_colormap()),
}


# ---- case generation ---------------------------------------------------------


def _parameters(obj):
    """Parameter names from the text signature ([] when it has none)."""
    try:
        sig = inspect.signature(obj)
    except (ValueError, TypeError):
        return []
    return [p.name for p in sig.parameters.values() if p.kind not in (p.VAR_POSITIONAL, p.VAR_KEYWORD)]


# Values that are valid and merely slow for a target (legitimately large
# work), left out of its cases.
SLOW_VALUES = {
    "mesh_generate_plane_tbn": {"257", "65536", "100000"},  # width x height vertices as Python dicts
}

# Targets whose valid calls render on the GPU (tens of milliseconds each),
# and the number of processes the sweep splits their cases over. Their
# parameters are replaced by the values of RENDER_VALUES only: one of each
# kind of number the full table holds several of.
SHARDS = {"render_brdf_tile": 4, "render_brdf_tile_overrides": 4, "_pt_render_gpu_mesh": 4}
RENDER_VALUES = {
    "None", "True", "0", "1", "-1", "2**32", "2**64", "-2**70", "nan", "inf", "-inf", "1e300",
    "np.float64(nan)", "np.bool_", "''", "'bogus'", "'a\\0b'", "'\\ud800'", "1MiB str", "[]", "(1,2,3)",
    "(nan,)*3", "(1,2)", "[1,2,3]", "Raises()", "(Raises(),)*3", "LyingSequence(maxsize)", "object()",
    "f32[3]", "f32[4,3]", "f32 0-d", "f64[4,3]", "mesh tri", "PickResult",
    "f32[2**31,3] zero-stride", "u32[2**31+1,3] zero-stride",
}

_target = ""


def _hostile_items(seeded=False):
    """The hostile table less the values that are slow for the current target."""
    slow = SLOW_VALUES.get(_target, ())
    items = [(hid, make) for hid, make in HOSTILE.items() if hid not in slow]
    if seeded and _target in SHARDS:
        items = [(hid, make) for hid, make in items if hid in RENDER_VALUES]
    return items


def _call_cases(label, fn, seed_key):
    """(description, thunk) pairs for one callable."""
    names = _parameters(fn)
    yield f"{label}()", lambda: fn()
    yield f"{label}(<{len(names) + 1} surplus>)", lambda: fn(*([0] * (len(names) + 1)))
    yield f"{label}(bogus_keyword=1)", lambda: fn(bogus_keyword=1)
    for hid, make in _hostile_items():
        yield f"{label}({hid})", lambda make=make: fn(make())
        if len(names) > 1:
            yield f"{label}({hid} for all)", lambda make=make: fn(*[make() for _ in names])
    seeds = SEEDS.get(seed_key)
    if not seeds:
        return
    for s, (args, kwargs) in enumerate(seeds()):
        yield f"{label}(seed {s})", lambda s=s: _seed_call(fn, seed_key, s)
        positions = {n: i for i, n in enumerate(names) if i < len(args)}
        for pname in names:
            for hid, make in _hostile_items(seeded=True):
                yield (f"{label}(seed {s}, {pname}={hid})",
                       lambda s=s, p=pname, make=make: _seed_call(fn, seed_key, s, p, positions, make))
        yield (f"{label}(seed {s} in {THREADS} threads, GIL released while converting)",
               lambda s=s: _threaded(fn, seed_key, s, names, positions))
        # Conversion hooks that re-enter the module: the same call again, and
        # every function that takes no arguments; and the same call from its
        # own hook, nested until the interpreter's recursion limit.
        for pname in names:
            yield (f"{label}(seed {s}, {pname}=Recursing)",
                   lambda s=s, p=pname: _seed_call(fn, seed_key, s, p, positions,
                                                   lambda: Recursing(fn, seed_key, s, p, positions)))
            for what, hook in (("it again", lambda s=s: _seed_call(fn, seed_key, s)),
                               ("the module", _call_module)):
                yield (f"{label}(seed {s}, {pname}=Reentrant calling {what})",
                       lambda s=s, p=pname, hook=hook: _seed_call(
                           fn, seed_key, s, p, positions, lambda: Reentrant(hook)))
        # Items of dict and short sequence arguments.
        values = dict(zip(names, args)) | kwargs
        for pname, value in values.items():
            if isinstance(value, dict):
                keys = list(value) + ["bogus_key", 1]
            elif isinstance(value, (list, tuple)) and len(value) <= 4:
                keys = list(range(len(value)))
            else:
                continue
            for key in keys:
                for hid, make in _hostile_items(seeded=True) + [("Reentrant clearing it", None)]:
                    yield (f"{label}(seed {s}, {pname}[{key!r}]={hid})",
                           lambda s=s, p=pname, k=key, make=make: _seed_call(
                               fn, seed_key, s, p, positions, make, item=k))


THREADS = 4


def _threaded(fn, seed_key, s, names, positions):
    """The seed call from several threads at once, each conversion hook
    letting the others run; raises the first non-Exception any thread saw."""
    bad = []

    def work(k):
        for j in range(2):
            pname = names[(k * 2 + j) % len(names)] if names else None
            try:
                _seed_call(fn, seed_key, s, pname, positions, lambda: Reentrant(lambda: time.sleep(0.001)))
            except Exception:
                pass
            except BaseException as e:
                bad.append(e)

    threads = [threading.Thread(target=work, args=(k,)) for k in range(THREADS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if bad:
        raise bad[0]


def _seed_call(fn, seed_key, s, pname=None, positions=None, make=None, item=None):
    args, kwargs = SEEDS[seed_key]()[s]
    args, kwargs = list(args), dict(kwargs)
    if pname is not None:
        if pname in positions:
            current = args[positions[pname]]
        else:
            current = kwargs.get(pname)
        if item is None:
            value = make()
        else:
            value = dict(current) if isinstance(current, dict) else list(current)
            # None: an item whose conversion empties the container and
            # refills a dict with junk, dropping the other items' references.
            value[item] = make() if make is not None else Reentrant(lambda: _scramble(value))
            if isinstance(current, tuple):
                value = tuple(value)
        if pname in positions:
            args[positions[pname]] = value
        else:
            kwargs[pname] = value
    return fn(*args, **kwargs)


def _module():
    return sys.modules["mervane._mervane"]


def _call_module():
    """Calls every module function that takes no arguments."""
    m = _module()
    for name in m.__all__[2:]:
        fn = getattr(m, name)
        if not isinstance(fn, type) and not _parameters(fn):
            fn()


def _scramble(container):
    keys = list(container) if isinstance(container, dict) else []
    container.clear()
    for k in keys:
        container[k] = object()


def _instances(m, name, cls):
    """Up to two (maker, instance) pairs of `cls`: from the factory above,
    the seeded constructor calls, and the static methods without arguments."""
    makers = []
    if name in INSTANCES:
        makers.append(lambda: INSTANCES[name](m))
    for args, kwargs in (SEEDS[name]() if name in SEEDS else [((), {})]):
        makers.append(lambda args=args, kwargs=kwargs: cls(*args, **kwargs))
    for attr, raw in vars(cls).items():
        if isinstance(raw, staticmethod):
            makers.append(lambda attr=attr: getattr(cls, attr)())
    out = []
    for make in makers:
        try:
            obj = make()
        except Exception:
            continue
        if isinstance(obj, cls):
            out.append((make, obj))
            _KEEP.append(obj)
        if len(out) == 2:
            break
    return out


def _touch_receiver(x, write=True):
    """Uses an instance: text form, every property read (and written back),
    every method called without arguments."""
    repr(x)
    for attr, raw in vars(type(x)).items():
        if attr.startswith("__"):
            continue
        try:
            if inspect.isgetsetdescriptor(raw):
                value = getattr(x, attr)
                if write:
                    setattr(x, attr, value)
            elif inspect.ismethoddescriptor(raw):
                getattr(x, attr)()
        except Exception:
            pass


def _set_and_use(x, attr, value):
    """Assigns a property, then uses the instance with the value in place."""
    try:
        setattr(x, attr, value)
    finally:
        _touch_receiver(x, write=False)


def _class_cases(m, name, cls):
    yield f"{name} subclass", lambda: type("Sub", (cls,), {})
    yield f"{name}.__new__(object)", lambda: cls.__new__(object)
    yield from _call_cases(name, cls, name)
    for attr, raw in vars(cls).items():
        if isinstance(raw, staticmethod):
            yield from _call_cases(f"{name}.{attr}", getattr(cls, attr), f"{name}.{attr}")
        elif inspect.isgetsetdescriptor(raw):
            yield f"{name}.{attr}.__get__(object())", lambda raw=raw: raw.__get__(object())
        elif inspect.ismethoddescriptor(raw) and not attr.startswith("__"):
            yield f"{name}.{attr}(object())", lambda raw=raw: raw(object())
    for n, (make_x, x) in enumerate(_instances(m, name, cls)):
        label = f"{name}#{n}"
        yield f"repr({label})", lambda x=x: (repr(x), str(x))
        yield f"hash({label})", lambda x=x: hash(x)
        yield f"{label} == object()", lambda x=x: (x == object(), x != 1)
        yield f"copy({label})", lambda x=x: copy.copy(x)
        yield f"pickle({label})", lambda x=x: pickle.dumps(x)
        for attr, raw in vars(cls).items():
            if attr.startswith("__"):
                continue
            if inspect.isgetsetdescriptor(raw):
                yield f"{label}.{attr}", lambda x=x, a=attr: getattr(x, a)
                yield f"{label}.{attr} outliving it", lambda mk=make_x, a=attr: _outliving(mk, a, False)
                yield f"del {label}.{attr}", lambda x=x, a=attr: delattr(x, a)
                for hid, make in _hostile_items() + [("Reentrant", None)]:
                    yield (f"{label}.{attr} = {hid}",
                           lambda x=x, a=attr, make=make: _set_and_use(x, a, _value(make, x)))
            elif inspect.ismethoddescriptor(raw):
                bound = getattr(x, attr)
                yield from _call_cases(f"{label}.{attr}", bound, f"{name}.{attr}")
                count = len(_parameters(bound))
                if count == 0:
                    yield f"{label}.{attr}() outliving it", lambda mk=make_x, a=attr: _outliving(mk, a, True)
                yield (f"{label}.{attr}(Reentrant for all)",
                       lambda bound=bound, x=x, count=count: bound(
                           *[Reentrant(lambda: _touch_receiver(x)) for _ in range(count)]))


def _outliving(make, attr, call):
    """Reads what a property or method returned after its instance is gone."""
    x = make()
    r = getattr(x, attr)
    if call:
        r = r()
    del x
    gc.collect()
    _touch_result(r)


def _value(make, receiver):
    return Reentrant(lambda: _touch_receiver(receiver)) if make is None else make()


def cases(m, target):
    """All (description, thunk) pairs of one target, in a fixed order."""
    global _target
    _target = target
    obj = getattr(m, target)
    if isinstance(obj, type):
        return list(_class_cases(m, target, obj))
    return list(_call_cases(target, obj, target))


# ---- child process --------------------------------------------------------------


def _touch_result(r, depth=0):
    """Reads what a call returned, so memory it points at is used once."""
    if depth > 2:
        return
    if isinstance(r, np.ndarray):
        r.tobytes()
    elif isinstance(r, dict):
        for v in r.values():
            _touch_result(v, depth + 1)
    elif isinstance(r, (list, tuple)):
        for v in r[:64]:
            _touch_result(v, depth + 1)
    else:
        repr(r)


_PROTOCOL_FD = 1
_KEEP = []  # instances that live until interpreter exit


def _out(line):
    os.write(_PROTOCOL_FD, (line.replace("\n", "\\n") + "\n").encode("utf-8", "backslashreplace"))


def run(targets, resume, shard=(0, 1)):
    global _PROTOCOL_FD
    # The protocol keeps stdout to itself; anything else printed goes to stderr.
    _PROTOCOL_FD = os.dup(1)
    os.dup2(2, 1)
    if os.environ.get("MERVANE_SANITIZE") != "1":  # the sanitizers' shadow memory needs terabytes
        resource.setrlimit(resource.RLIMIT_AS, (MEMORY_LIMIT, MEMORY_LIMIT))
    import mervane._mervane as m

    panic = m.PanicException
    faulthandler.enable()
    for target in targets:
        _out(f"T {target}")
        for index, (desc, thunk) in enumerate(cases(m, target)):
            if (target == resume[0] and index <= resume[1]) or index % shard[1] != shard[0]:
                continue
            _out(f"S {index} {desc}")
            faulthandler.dump_traceback_later(CALL_TIMEOUT, exit=True)
            verdict, detail = "ok", ""
            try:
                _touch_result(thunk())
            except (SystemError, MemoryError) as e:  # MemoryError: a size that went unchecked
                verdict, detail = "bad", f"{type(e).__name__}: {e}"
            except Exception as e:  # the expected outcome for hostile input
                detail = type(e).__name__
            except KeyboardInterrupt as e:  # raised by the Interrupts hooks, passed through
                detail = f"KeyboardInterrupt: {e}"
                if str(e) != "hostile hook":
                    verdict = "bad"
            except BaseException as e:
                kind = "PanicException" if isinstance(e, panic) else type(e).__name__
                verdict, detail = "bad", f"{kind}: {e}"
            finally:
                faulthandler.cancel_dump_traceback_later()
            _out(f"R {index} {verdict} {detail[:300]}")
            if index % 256 == 0:
                gc.collect()
        gc.collect()
    _out("DONE")


if __name__ == "__main__":
    # argv: target,target,... [shard count] [resume_target resume_index]
    names = sys.argv[1].split(",")
    shard = (int(sys.argv[2]), int(sys.argv[3])) if len(sys.argv) > 3 else (0, 1)
    resume = (sys.argv[4], int(sys.argv[5])) if len(sys.argv) > 5 else ("", -1)
    run(names, resume, shard)
