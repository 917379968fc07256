"""NumPy reference of the BRDF tile: the analytic sphere seen by the tile's
fixed camera, and the Lambert, Phong, GGX and Disney models with the tile's
lighting and output encoding. Independent of the GPU path; used by the tests
and the benchmark."""

import math

import numpy as np

EYE = np.array([0.0, 0.0, 2.0])
DEFAULT_LIGHT = np.array([1.0, 1.0, 2.0]) / math.sqrt(6.0)
INV_PI = 0.318309886
MODELS = {"lambert": 0, "phong": 1, "ggx": 4, "disney": 6}


def _dot(a, b):
    return np.sum(a * b, axis=-1)


def _normalize(v):
    return v / np.linalg.norm(v, axis=-1, keepdims=True)


def sphere_hits(width, height):
    """Per pixel centre: (hit mask, world position, normal, view vector), rows
    from the top. The camera sits at (0, 0, 2) with a 60 degree vertical field
    of view; the unit sphere is at the origin."""
    px = (np.arange(width) + 0.5) / width * 2.0 - 1.0
    py = 1.0 - (np.arange(height) + 0.5) / height * 2.0
    x, y = np.meshgrid(px, py)
    t30 = math.tan(math.radians(30.0))
    aspect = width / height
    d = np.stack([x * aspect * t30, y * t30, -np.ones_like(x)], axis=-1)
    a = _dot(d, d)
    b = 2.0 * _dot(d, EYE)
    c = float(EYE @ EYE) - 1.0
    disc = b * b - 4.0 * a * c
    hit = disc >= 0.0
    t = (-b - np.sqrt(np.maximum(disc, 0.0))) / (2.0 * a)
    p = EYE + t[..., None] * d
    n = _normalize(np.where(hit[..., None], p, [0.0, 0.0, 1.0]))
    v = _normalize(EYE - p)
    return hit, p, n, v


def _sat(x):
    return np.clip(x, 0.0, 1.0)


def distribution_ggx(noh, roughness):
    a = np.clip(roughness * roughness, 1e-4, 1.0)
    a2 = a * a
    n = _sat(noh)
    d = np.maximum(n * n * (a2 - 1.0) + 1.0, a2)  # a2 is its value at N = H
    return a2 / (math.pi * d * d)


def fresnel_schlick(c, f0):
    f = np.clip(1.0 - c, 0.0, 1.0) ** 5
    return f0 + (1.0 - f0) * f[..., None]


def _lambda(x, a2):
    x = np.clip(x, 1e-4, 1.0)
    return 0.5 * (np.sqrt(1.0 + a2 * (1.0 - x * x) / (x * x)) - 1.0)


def smith_correlated(nov, nol, roughness):
    a = min(max(roughness, 1e-4), 1.0)
    a2 = a * a
    return np.clip(1.0 / (1.0 + _lambda(nov, a2) + _lambda(nol, a2)), 0.0, 1.0)


def _cosines(n, v, l):
    h = _normalize(v + l)
    return _sat(_dot(n, h)), _sat(_dot(n, v)), _sat(_dot(n, l)), _sat(_dot(v, h))


def _disney_layers(out, noh, nov, nol, voh, base, roughness, clearcoat, clearcoat_roughness, sheen,
                   sheen_tint):
    """The clear-coat and sheen lobes over the Disney result; each only above
    a strength of 1e-4."""
    if clearcoat > 1e-4:
        rc = min(max(clearcoat_roughness, 0.03), 0.2)
        fc = 0.04 + 0.96 * np.clip(1.0 - voh, 0.0, 1.0) ** 5
        k = (rc + 1.0) ** 2 / 8.0
        gc = nov / (nov * (1.0 - k) + k) * (nol / (nol * (1.0 - k) + k))
        coat = distribution_ggx(noh, rc) * fc * gc / np.maximum(4.0 * nol * nov, 1e-4)
        w = clearcoat * fc
        out = out * (1.0 - w)[..., None] + (coat * w)[..., None]
    if sheen > 1e-4:
        alpha = max(roughness, 1e-3)
        charlie = (2.0 + 1.0 / alpha) / (2.0 * math.pi) * noh ** (1.0 / alpha)
        tint = 1.0 + (base - 1.0) * sheen_tint
        out = out + tint * (charlie * sheen * (1.0 - nov) ** 5 * INV_PI)[..., None]
    return out


def brdf(model, n, v, l, base, metallic, roughness, clearcoat=0.0, clearcoat_roughness=0.0, sheen=0.0,
         sheen_tint=0.0):
    """The BRDF value (linear RGB) per pixel; zero where N.V or N.L vanish
    for the specular models. The layer strengths are used by Disney only."""
    base = np.asarray(base, dtype=np.float64)
    if model == "lambert":
        return np.broadcast_to(base * INV_PI, n.shape).copy()
    noh, nov, nol, voh = _cosines(n, v, l)
    live = ((nov >= 1e-6) & (nol >= 1e-6))[..., None]
    if model == "phong":
        alpha = min(max(roughness * roughness, 1e-4), 1.0)
        s = max(1.0, 2.0 / (alpha * alpha) - 2.0)
        d = (s + 2.0) / (2.0 * math.pi) * noh ** s
        f = fresnel_schlick(voh, np.full(3, 0.04))
        out = (1.0 - f) * base * INV_PI + d[..., None] * f * 0.5
        return np.where(live, out, 0.0)
    f0 = 0.04 * (1.0 - metallic) + base * metallic
    d = distribution_ggx(noh, roughness)
    f = fresnel_schlick(voh, f0)
    g = smith_correlated(nov, nol, roughness)
    spec = (d * g / np.maximum(4.0 * nol * nov, 1e-4))[..., None] * f
    if model == "ggx":
        out = (1.0 - f) * (1.0 - metallic) * base * INV_PI + np.maximum(spec, 0.0)
        return np.where(live, out, 0.0)
    if model == "disney":
        r = min(max(roughness, 0.0), 1.0)
        gl = 1.0 - r
        energy = min(max(1.0 - min(max(0.04 * gl + 0.5 * gl * gl + 0.16 * r + 0.01, 0.0), 1.0), 0.0), 1.0)
        fd90 = 0.5 + 2.0 * r * voh * voh
        burley = (1.0 + (fd90 - 1.0) * (1.0 - nol) ** 5) * (1.0 + (fd90 - 1.0) * (1.0 - nov) ** 5)
        diffuse = base * INV_PI * burley[..., None] * (1.0 - f) * (1.0 - metallic)
        out = diffuse + np.clip(spec, 0.0, 10.0) * energy
        out = _disney_layers(out, noh, nov, nol, voh, base, roughness, clearcoat, clearcoat_roughness, sheen,
                             sheen_tint)
        return np.where(live, out, 0.0)
    raise ValueError(model)


def linear_to_srgb(c):
    c = np.asarray(c, dtype=np.float64)
    hi = 1.055 * np.maximum(c, 0.0) ** (1.0 / 2.4) - 0.055
    return np.clip(np.where(c > 0.0031308, hi, 12.92 * c), 0.0, 1.0)


def to_u8(c):
    return np.round(np.clip(c, 0.0, 1.0) * 255.0).astype(np.int32)


def reference_tile(model, width, height, roughness=0.5, base_color=(0.5, 0.5, 0.5), metallic=0.0,
                   light_intensity=0.8, exposure=1.0, light_dir=None, srgb=True, **layers):
    """(hit mask, N.V, RGB 0..255 as int32) of a full-BRDF tile; `layers` are
    the Disney clearcoat, clearcoat_roughness, sheen and sheen_tint."""
    hit, _, n, v = sphere_hits(width, height)
    l = DEFAULT_LIGHT if light_dir is None else np.asarray(light_dir, float) / np.linalg.norm(light_dir)
    l = np.broadcast_to(l, n.shape)
    nol = _sat(_dot(n, l))
    lit = brdf(model, n, v, l, base_color, metallic, roughness, **layers)
    lit = lit * (light_intensity * nol * exposure)[..., None]
    lit = np.where(((nol > 0.0) & hit)[..., None], lit, 0.0)
    out = linear_to_srgb(lit) if srgb else lit
    return hit, _sat(_dot(n, v)), to_u8(out)
