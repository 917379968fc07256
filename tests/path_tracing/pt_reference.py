"""NumPy model of the sphere tracer's kernel and of the mesh tracer's camera
rays, written from the shading formulas (float64, so pixels agree within one
8-bit step)."""

import numpy as np

LIGHT = np.array([0.4, 1.0, 0.2]) / np.linalg.norm([0.4, 1.0, 0.2])
RADIANCE = np.array([1.0, 0.95, 0.90]) * 2.5
DEFAULT_FOV_Y = np.pi / 4  # radians


def normalize_or_zero(v):
    n = np.linalg.norm(v)
    return v / n if n > 0 and np.isfinite(1 / n) else np.zeros(3)


def basis(origin, look_at, up=(0.0, 1.0, 0.0)):
    f = normalize_or_zero(np.subtract(look_at, origin, dtype=float))
    r = normalize_or_zero(np.cross(f, up))
    return f, r, normalize_or_zero(np.cross(r, f))


def env(d):
    t = np.clip(0.5 * (d[1] + 1.0), 0.0, 1.0)
    sky = (1 - t) * np.array([0.9, 0.95, 1.0]) + t * np.array([0.2, 0.4, 0.8])
    return (1 - t) * np.array([0.08, 0.08, 0.08]) + t * sky


def reflect(i, n):
    return i - 2.0 * np.dot(n, i) * n


def tangent_basis(n):
    s = -1.0 if n[2] < 0 else 1.0
    q = -1.0 / (s + n[2])
    w = n[0] * n[1] * q
    return np.array([1 + s * n[0] ** 2 * q, s * w, -s * n[0]]), np.array([w, s + n[1] ** 2 * q, -n[1]])


def shade_pbr(v, n, m):
    albedo = np.maximum(np.array(m.get("albedo", (0.8, 0.8, 0.8))), 0)
    metallic = np.clip(m.get("metallic", 0.0), 0, 1)
    rough = np.clip(m.get("roughness", 0.5), 0, 1)
    ax, ay = max(0.002, m.get("ax", 0.2)), max(0.002, m.get("ay", 0.2))
    h = LIGHT + v
    h /= np.linalg.norm(h)
    nl, nv, nh, vh = (max(np.dot(a, b), 0.0) for a, b in ((n, LIGHT), (n, v), (n, h), (v, h)))
    if abs(ax - ay) < 1e-4:
        a = max(0.02, rough * rough)
        d = a * a / max(np.pi * (nh * nh * (a * a - 1) + 1) ** 2, 1e-6)
        k = (a + 1) ** 2 / 8
        g = (nl / (nl * (1 - k) + k)) * (nv / (nv * (1 - k) + k))
    else:
        t, b = tangent_basis(n)
        e = np.dot(h, t) ** 2 / max(ax * ax, 1e-8) + np.dot(h, b) ** 2 / max(ay * ay, 1e-8) + nh**2
        d = 1.0 / max(np.pi * ax * ay * e * e, 1e-6)

        def lam(w):
            al = np.sqrt(np.dot(w, t) ** 2 * ax * ax + np.dot(w, b) ** 2 * ay * ay) / max(max(np.dot(w, n), 0), 1e-6)
            return 2 / (1 + np.sqrt(1 + al * al))

        g = lam(LIGHT) * lam(v)
    f0 = 0.04 * (1 - metallic) + albedo * metallic
    f = f0 + (1 - f0) * (1 - np.clip(vh, 0, 1)) ** 5
    kd = (1 - f) * (1 - metallic)
    direct = (kd * albedo / np.pi + d * g / max(4 * nl * nv, 1e-6) * f) * RADIANCE * nl
    f_ibl = f0 + (np.maximum(1 - rough, f0) - f0) * (1 - nv) ** 5
    indirect = env(reflect(-v, n)) * (0.5 * f_ibl + 0.5 * kd * albedo)
    return direct + indirect + np.maximum(np.array(m.get("emissive", (0.0, 0.0, 0.0))), 0)


def shade_ground(ro, rd, p):
    n = np.array([0.0, 1.0, 0.0])
    v = -rd / np.linalg.norm(rd)
    h = LIGHT + v
    h /= np.linalg.norm(h)
    nl, nv, nh, vh = (max(np.dot(a, b), 0.0) for a, b in ((n, LIGHT), (n, v), (n, h), (v, h)))
    a2 = 0.04**2
    d = a2 / max(np.pi * (nh * nh * (a2 - 1) + 1) ** 2, 1e-6)
    k = 0.18
    g = (nv / (nv * (1 - k) + k)) * (nl / (nl * (1 - k) + k))
    f = 0.04 + 0.96 * (1 - vh) ** 5
    direct = ((1 - f) * 0.6 / np.pi + d * g / max(4 * nv * nl, 1e-6) * f) * RADIANCE * nl
    f_ibl = 0.04 + (0.8 - 0.04) * (1 - nv) ** 5
    indirect = env(reflect(-v, n)) * (0.5 * f_ibl + 0.5 * (1 - f) * 0.6)
    fog = np.clip(np.linalg.norm(p - ro) / 50.0, 0, 1)
    return (1 - fog) * (direct + indirect) + fog * env(np.array([1.0, 0.0, 0.0]))  # the horizon's colour


def sphere_ray(cam, width, height, x, y):
    """The sphere kernel's primary ray through image point (x, y) (pixel centre at +0.5)."""
    f, r, u = basis(cam["origin"], cam["look_at"], cam.get("up", (0.0, 1.0, 0.0)))
    fov = cam.get("fov_y", DEFAULT_FOV_Y)
    aspect = cam.get("aspect", width / height)
    th = np.tan(0.5 * fov)
    ndc_x = 2 * x / width - 1
    ndc_y = 1 - 2 * y / height
    d = f + ndc_x * aspect * th * r + ndc_y * th * u
    return np.array(cam["origin"], float), d / np.linalg.norm(d)


def trace(ro, rd, spheres):
    """(kind, shaded colour): kind is the sphere index, "ground" or "sky"."""
    best, best_t = None, 1e30
    for i, s in enumerate(spheres):
        if s["radius"] == 0:
            continue
        oc = ro - np.array(s["center"])
        b = np.dot(oc, rd)
        disc = b * b - (np.dot(oc, oc) - s["radius"] ** 2)
        if disc < 0:
            continue
        t = -b - np.sqrt(disc)
        if t <= 1e-4:
            t = -b + np.sqrt(disc)
        if t > 1e-4 and t < best_t:
            best, best_t = i, t
    if best is not None:
        p = ro + best_t * rd
        n = normalize_or_zero(p - np.array(spheres[best]["center"]))
        return best, shade_pbr(-rd, n, spheres[best])
    if rd[1] < -1e-5 and -ro[1] / rd[1] > 0:
        return "ground", shade_ground(ro, rd, ro + (-ro[1] / rd[1]) * rd)
    return "sky", env(rd)


def to_bytes(color, exposure=1.0):
    c = color * max(exposure, 1e-4)
    c = c / (c + 1)
    return np.floor(np.clip(c, 0, 1) * 255 + 0.5).astype(int)


def sphere_pixel(cam, spheres, width, height, x, y):
    """(kind, bytes) of pixel (x, y), or (None, None) on a silhouette (the
    kind changes within a tenth of a pixel)."""
    kinds = set()
    for dx, dy in ((0, 0), (0.1, 0), (-0.1, 0), (0, 0.1), (0, -0.1)):
        kinds.add(trace(*sphere_ray(cam, width, height, x + 0.5 + dx, y + 0.5 + dy), spheres)[0])
    if len(kinds) > 1:
        return None, None
    kind, color = trace(*sphere_ray(cam, width, height, x + 0.5, y + 0.5), spheres)
    return kind, to_bytes(color, cam.get("exposure", 1.0))


def xorshift32(state):
    """One draw from uint32 states (arrays): the new states and floats in [0, 1)."""
    state = state ^ (state << np.uint32(13))
    state = state ^ (state >> np.uint32(17))
    state = state ^ (state << np.uint32(5))
    return state, state.astype(np.float64) / 4294967296.0


def tent(u):
    t = 2 * u - 1
    return np.where(t < 0, 1 - t, 1 + t)


def mesh_rays(cam, width, height, seed):
    """Origins and unit directions of the mesh tracer's jittered camera rays,
    row-major (one per pixel)."""
    f, r, u = basis(cam["origin"], cam["look_at"], cam.get("up", (0.0, 1.0, 0.0)))
    half_h = np.tan(0.5 * cam.get("fov_y", DEFAULT_FOV_Y))
    half_w = cam.get("aspect", width / height) * half_h
    y, x = np.mgrid[0:height, 0:width].astype(np.uint32)
    with np.errstate(over="ignore"):
        st = np.uint32(seed) ^ (x * np.uint32(1664525)) ^ (y * np.uint32(1013904223))
    st, ux = xorshift32(st)
    st, uy = xorshift32(st)
    jx, jy = tent(ux) - 1.5, tent(uy) - 1.5
    ndc_x = (x + 0.5 + jx) / width * 2 - 1
    ndc_y = (1 - (y + 0.5 + jy) / height) * 2 - 1
    d = np.stack([ndc_x * half_w, ndc_y * half_h, -np.ones_like(ndc_x)], axis=-1).reshape(-1, 3)
    d /= np.linalg.norm(d, axis=1, keepdims=True)
    w = d[:, :1] * r + d[:, 1:2] * u - d[:, 2:3] * f
    w /= np.linalg.norm(w, axis=1, keepdims=True)
    return np.tile(np.array(cam["origin"], float), (len(w), 1)), w
