"""A NumPy model of signed-distance scenes and of the CPU sphere tracer, in
float32 and vectorised over points (or pixels).

`RefBuilder` offers the add_/operation methods of SdfSceneBuilder, so one
recipe builds the same scene in both; trees must be well formed (children
before parents)."""

import numpy as np

f32 = np.float32
INF = f32(np.inf)
PALETTE = np.array(
    [(230, 153, 76), (204, 51, 51), (51, 204, 51), (51, 51, 204), (210, 210, 210)], dtype=np.uint8
)
BACKGROUND = (153, 178, 229)


def _v(t):
    return np.asarray(t, dtype=f32)


def _len(v):
    return np.sqrt(np.sum(v * v, axis=-1, dtype=f32)).astype(f32)


def _len2(x, y):
    return np.sqrt(x * x + y * y)


class RefBuilder:
    def __init__(self):
        self.prims, self.nodes = [], []  # prims: (kind, fn); nodes: dicts

    def _leaf(self, dist, material_id):
        self.prims.append(dist)
        self.nodes.append({"leaf": True, "prim": len(self.prims) - 1, "mat": material_id})
        return len(self.nodes) - 1

    def add_sphere(self, center, radius, material_id):
        c, r = _v(center), f32(radius)
        return self._leaf(lambda p: _len(p - c) - r, material_id)

    def add_box(self, center, extents, material_id):
        c, e = _v(center), _v(extents)

        def dist(p):
            q = np.abs(p - c) - e
            return _len(np.maximum(q, f32(0))) + np.minimum(q.max(axis=-1), f32(0))

        return self._leaf(dist, material_id)

    def add_cylinder(self, center, radius, height, material_id):
        c, r, h = _v(center), f32(radius), f32(height)

        def dist(p):
            dx = np.abs(p[:, 1] - c[1]) - h / f32(2)
            dy = _len2(p[:, 0] - c[0], p[:, 2] - c[2]) - r
            return _len2(np.maximum(dx, f32(0)), np.maximum(dy, f32(0))) + np.minimum(np.maximum(dx, dy), f32(0))

        return self._leaf(dist, material_id)

    def add_torus(self, center, major_radius, minor_radius, material_id):
        c, R, r = _v(center), f32(major_radius), f32(minor_radius)
        return self._leaf(lambda p: _len2(_len2(p[:, 0] - c[0], p[:, 2] - c[2]) - R, p[:, 1] - c[1]) - r, material_id)

    def _op(self, op, left, right, k, material_id):
        self.nodes.append({"leaf": False, "op": op, "l": left, "r": right, "k": f32(k), "mat": material_id})
        return len(self.nodes) - 1

    def union(self, left, right, material_id):
        return self._op(0, left, right, 0, material_id)

    def intersect(self, left, right, material_id):
        return self._op(1, left, right, 0, material_id)

    def subtract(self, left, right, material_id):
        return self._op(2, left, right, 0, material_id)

    def smooth_union(self, left, right, smoothing, material_id):
        return self._op(3, left, right, smoothing, material_id)

    def smooth_intersection(self, left, right, smoothing, material_id):
        return self._op(4, left, right, smoothing, material_id)

    def smooth_subtraction(self, left, right, smoothing, material_id):
        return self._op(5, left, right, smoothing, material_id)

    def evaluate(self, p):
        """(distances, material ids) at the root for (N, 3) float32 points."""
        if not self.nodes:
            return np.full(len(p), INF), np.zeros(len(p), np.uint32)
        return self._node(len(self.nodes) - 1, p)

    def _node(self, i, p):
        n = self.nodes[i]
        if n["leaf"]:
            return self.prims[n["prim"]](p).astype(f32), np.full(len(p), n["mat"], np.uint32)
        (a, ma), (b, mb) = self._node(n["l"], p), self._node(n["r"], p)
        return combine(n["op"], a, ma, b, mb, n["k"])


def _smooth_min(a, b, k):
    h = np.clip(f32(0.5) + f32(0.5) * (b - a) / k, f32(0), f32(1))
    return b * (f32(1) - h) + a * h - k * h * (f32(1) - h)


def _smooth_max(a, b, k):
    h = np.clip(f32(0.5) + f32(0.5) * (a - b) / k, f32(0), f32(1))
    return b * (f32(1) - h) + a * h + k * h * (f32(1) - h)


def combine(op, a, ma, b, mb, k):
    """The six operations on arrays of distances and materials (no NaN)."""
    with np.errstate(divide="ignore", invalid="ignore"):
        if op == 1:
            return np.where(a >= b, a, b), np.where(a >= b, ma, mb)
        if op == 2:
            return np.where(a >= -b, a, -b), np.where(a >= -b, ma, mb)
        if op == 3:
            d = _smooth_min(a, b, k) if k > 0 else np.minimum(a, b)
            return d, np.where(a <= b, ma, mb)
        if op == 4:
            return (_smooth_max(a, b, k) if k > 0 else np.maximum(a, b)), np.where(a >= b, ma, mb)
        if op == 5:
            return (_smooth_max(a, -b, k) if k > 0 else np.maximum(a, -b)), np.where(a >= -b, ma, mb)
        return np.where(a <= b, a, b), np.where(a <= b, ma, mb)


def _normalize_or(v, fallback):
    n = _len(v)
    with np.errstate(divide="ignore"):
        r = f32(1) / n
    ok = np.isfinite(r) & (r > 0)
    return np.where(ok[..., None], v / np.where(ok, n, f32(1))[..., None], fallback)


def camera_rays(camera, width, height):
    """Origin and (height * width, 3) directions of the primary rays."""
    origin = _v(camera.get("origin", (0, 0, 5)))
    target = _v(camera.get("target", (0, 0, 0)))
    up = _v(camera.get("up", (0, 1, 0)))
    fov = f32(camera.get("fov_degrees", 45))
    fwd = _normalize_or(target - origin, _v((0, 0, -1)))
    wup = _normalize_or(up, _v((0, 1, 0)))
    right = _normalize_or(np.cross(fwd, wup).astype(f32), _v((1, 0, 0)))
    cup = _normalize_or(np.cross(right, fwd).astype(f32), _v((0, 1, 0)))
    half_h = np.tan(fov * f32(0.017453292) * f32(0.5)).astype(f32)
    half_w = f32(width) / f32(height) * half_h
    ys, xs = np.meshgrid(np.arange(height, dtype=f32), np.arange(width, dtype=f32), indexing="ij")
    v = ((f32(1) - (ys + f32(0.5)) / f32(height)) * f32(2) - f32(1)) * half_h
    u = ((xs + f32(0.5)) / f32(width) * f32(2) - f32(1)) * half_w
    d = fwd + right * u.reshape(-1, 1) + cup * v.reshape(-1, 1)
    return origin, _normalize_or(d, fwd)


def trace(scene, camera, width, height):
    """The (height, width, 4) image of hybrid_render for a RefBuilder scene."""
    origin, dirs = camera_rays(camera, width, height)
    n = len(dirs)
    t = np.full(n, f32(0.001))
    hit = np.zeros(n, bool)
    material = np.zeros(n, np.uint32)
    active = np.full(n, bool(scene.nodes and scene.prims))
    for _ in range(128):
        active &= t < f32(100)
        idx = np.nonzero(active)[0]
        if not len(idx):
            break
        d, m = scene.evaluate(origin + dirs[idx] * t[idx, None])
        now = d < f32(0.001)
        hit[idx[now]] = True
        material[idx[now]] = m[now]
        active[idx[now]] = False
        go = idx[~now]
        t[go] += np.maximum(np.abs(d[~now]), f32(0.0001))
    img = np.empty((n, 4), np.uint8)
    img[:, :3] = BACKGROUND
    img[:, 3] = 255
    colours = PALETTE[np.where(material < len(PALETTE), material, 0)]
    img[hit, :3] = colours[hit]
    return img.reshape(height, width, 4)
