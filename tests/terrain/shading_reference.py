"""NumPy versions of the terrain shader's formulas for screen-mode frames whose size equals the height map's.

Every pixel centre then lies on a texel centre, so the shader's unfiltered height reads are texel lookups.
The shading frame is the shader's: normals are Y-up (x, up, row axis), world positions are (x, row, height).
"""

import math

import numpy as np

f32 = np.float32


def orbit_eye(target, radius, phi_deg, theta_deg):
    """Eye of the orbit camera: theta from +Y, phi in the XZ plane from +X towards +Z."""
    phi, theta = math.radians(phi_deg), math.radians(theta_deg)
    return np.array([target[0] + radius * math.sin(theta) * math.cos(phi), target[1] + radius * math.cos(theta),
                     target[2] + radius * math.sin(theta) * math.sin(phi)], f32)


def mesh_orbit_eye(target, radius, phi_deg, theta_deg):
    """Eye of the mesh camera over the Z-up map: theta above the map plane, phi about its up axis from +X."""
    phi, theta = math.radians(phi_deg), math.radians(theta_deg)
    return np.array([target[0] + radius * math.cos(theta) * math.cos(phi),
                     target[1] + radius * math.cos(theta) * math.sin(phi),
                     target[2] + radius * math.sin(theta)], f32)


def normalize(v):
    return v / np.linalg.norm(v, axis=-1, keepdims=True)


def pixel_uv(n):
    """Texture coordinates of the pixel centres of an n x n frame, indexed [row, column] with row 0 at uv.y ~ 0."""
    c = (np.arange(n, dtype=f32) + f32(0.5)) / f32(n)
    u, v = np.meshgrid(c, c)
    return np.stack([u, v], axis=-1)


def texel(heights, uv):
    """Unfiltered read at uv (clamped to [0, 1])."""
    rows, cols = heights.shape
    uv = np.clip(uv, 0.0, 1.0)
    x = np.clip(np.floor(uv[..., 0] * cols).astype(int), 0, cols - 1)
    y = np.clip(np.floor(uv[..., 1] * rows).astype(int), 0, rows - 1)
    return heights[y, x]


def bilinear(values, uv):
    """Read at uv, bilinear between texel centres (edge texels repeat outwards)."""
    rows, cols = values.shape
    x = uv[..., 0] * f32(cols) - f32(0.5)
    y = uv[..., 1] * f32(rows) - f32(0.5)
    x0, y0 = np.floor(x), np.floor(y)
    fx, fy = (x - x0).astype(f32), (y - y0).astype(f32)
    xi = lambda i: np.clip(x0.astype(int) + i, 0, cols - 1)
    yi = lambda i: np.clip(y0.astype(int) + i, 0, rows - 1)
    top = values[yi(0), xi(0)] * (1 - fx) + values[yi(0), xi(1)] * fx
    bottom = values[yi(1), xi(0)] * (1 - fx) + values[yi(1), xi(1)] * fx
    return top * (1 - fy) + bottom * fy


def height_curve(t, mode="linear", strength=1.0, power=1.0, lut=None):
    """The curve applied to normalised heights t in [0, 1]."""
    t = np.asarray(t, f32)
    if strength <= 0.0:
        return t
    if mode == "pow":
        curved = t ** f32(max(power, 0.01))
    elif mode == "smoothstep":
        curved = t * t * (3 - 2 * t)
    elif mode == "lut":
        table = np.asarray(lut, f32)
        curved = table[np.rint(np.clip(t, 0, 1) * (len(table) - 1)).astype(int)]
    else:
        curved = t
    s = f32(min(strength, 1.0))
    return t + (curved - t) * s


def geometric(heights, uv, **curve):
    """Geometric height for the height range (0, 1)."""
    return height_curve(np.clip(texel(heights, uv), 0.0, 1.0), **curve)


def height_normal(heights, z_scale, **curve):
    """The Sobel normal of every pixel (level 0, spacing 1): each Sobel sum is 8 x step x the slope of the drawn
    surface (x, row, height x z_scale)."""
    n = heights.shape[0]
    uv = pixel_uv(n)
    step = f32(1.0 / n)

    def h(dx, dy):
        return geometric(heights, uv + np.array([dx * step, dy * step], f32), **curve)

    dx = (h(1, -1) + 2 * h(1, 0) + h(1, 1)) - (h(-1, -1) + 2 * h(-1, 0) + h(-1, 1))
    dy = (h(-1, 1) + 2 * h(0, 1) + h(1, 1)) - (h(-1, -1) + 2 * h(0, -1) + h(1, -1))
    one = np.ones_like(dx)
    return normalize(np.stack([-z_scale * dx / (8 * step), one, -z_scale * dy / (8 * step)], axis=-1).astype(f32))


def world_position(heights, z_scale, **curve):
    """The interpolated world position: the screen triangle's corners carry the heights of uv (0, 0), (1, 0), (0, 1)."""
    n = heights.shape[0]
    uv = pixel_uv(n)
    corner = lambda u, v: geometric(heights, np.array([u, v], f32), **curve)
    h00, h10, h01 = corner(0.0, 0.0), corner(1.0, 0.0), corner(0.0, 1.0)
    z = h00 + (h10 - h00) * uv[..., 0] / 2 + (h01 - h00) * uv[..., 1] / 2
    return np.stack([uv[..., 0] - 0.5, uv[..., 1] - 0.5, z * z_scale], axis=-1).astype(f32)


def view_vector(eye, position):
    return normalize(eye - position)


def parallax_position(heights, view, scale, min_steps, max_steps, refine_steps):
    """The parallax coordinate of every pixel: the march away from the eye in the flat frame of the uv plane
    (t = +u, b = +v, n = up), then its refinement."""
    n = heights.shape[0]
    uv = pixel_uv(n)
    v = normalize(view[..., [0, 2, 1]])
    lo = min(max(min_steps, 1), 128)
    hi = min(max(max_steps, lo), 128)
    count = np.clip((hi + (lo - hi) * np.clip(np.abs(v[..., 2]), 0, 1) + 0.5).astype(int), 1, hi)
    step = (1.0 / count).astype(f32)[..., None]
    along = v[..., :2]
    direction = normalize(along) * f32(scale)
    position = uv.copy()
    layer = np.zeros(uv.shape[:2] + (1,), f32)
    h = texel(heights, position)[..., None]
    for i in range(128):
        going = (i < count[..., None]) & (layer < h)
        position = np.where(going, position - direction * step, position)
        layer = np.where(going, layer + step, layer)
        h = texel(heights, position)[..., None]
    size = step.copy()
    for _ in range(min(max(refine_steps, 0), 32)):
        delta = direction * size * 0.5
        size = size * 0.5
        h = texel(heights, position)[..., None]
        above = layer >= h
        position = np.where(above, position + delta, position - delta)
        layer = np.where(above, layer - size, layer + size)
    still = np.linalg.norm(along, axis=-1, keepdims=True) < 1e-5
    return np.where(still, uv, position)


def parallax_offset(heights, view, **march):
    """Length of the parallax shift of every pixel."""
    return np.linalg.norm(parallax_position(heights, view, **march) - pixel_uv(heights.shape[0]), axis=-1)


def fresnel_split(n_dot_v, roughness, f0=0.04):
    """The split evaluation's Fresnel term (all three channels equal for a grey F0)."""
    r = np.clip(roughness, 0, 1)
    return f0 + (max(1 - r, f0) - f0) * np.clip(1 - n_dot_v, 0, 1) ** 5


def hue_variation(c, slope_factor, height_norm, s=0.08):
    """The fixed hue shift of land albedo, per pixel."""
    c = np.asarray(c, np.float64)
    hi, lo = c.max(axis=-1), c.min(axis=-1)
    delta = hi - lo
    r, g, b = c[..., 0], c[..., 1], c[..., 2]
    safe = np.where(delta < 0.001, 1.0, delta)
    hue = np.where(hi == r, ((g - b) / safe) / 6.0, np.where(hi == g, (2 + (b - r) / safe) / 6.0,
                                                           (4 + (r - g) / safe) / 6.0))
    hue = np.where(hue < 0, hue + 1, hue)
    sat = delta / np.where(hi > 0, hi, 1.0)
    new = np.mod(hue + (slope_factor - 0.5) * s + (height_norm - 0.5) * s * 0.4 + (sat - 0.5) * s * 0.5, 1.0)
    chroma = sat * hi
    x = chroma * (1 - np.abs(np.mod(new * 6, 1.0) * 2 - 1))
    m = hi - chroma
    z = np.zeros_like(x)
    sector = np.floor(new * 6).astype(int).clip(0, 5)
    table = np.stack([np.stack(p, -1) for p in [(chroma, x, z), (x, chroma, z), (z, chroma, x), (z, x, chroma),
                                                (x, z, chroma), (chroma, z, x)]], 0)
    rgb = np.take_along_axis(table, sector[None, ..., None].repeat(3, -1), 0)[0] + m[..., None]
    return np.where((delta < 0.001)[..., None], c, rgb)


def srgb_to_linear(c):
    c = np.asarray(c, np.float64)
    return np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)


def _march_grid(heights, out, span, z_scale, max_distance, steps):
    """Shared set-up of the height-field passes: output uv, height lookup, extent and uv step."""
    rows, cols = heights.shape
    c = (np.arange(out, dtype=f32) + f32(0.5)) / f32(out)
    uv = np.stack(np.meshgrid(c, c), axis=-1)
    extent = np.array([span / cols * cols, span / rows * rows], f32)
    uv_step = f32(max_distance) / extent.max() / f32(steps)

    def height_at(p):
        return bilinear(heights, p) * f32(z_scale)

    return uv, height_at, extent, uv_step


def _outside(p):
    return (p[..., 0] < 0) | (p[..., 1] < 0) | (p[..., 0] > 1) | (p[..., 1] > 1)


def height_ao(heights, out, span, z_scale, directions=6, steps=16, max_distance=200.0, strength=1.0):
    """The horizon occlusion of every output texel: 1 open, lower under higher ground."""
    uv, height_at, extent, uv_step = _march_grid(heights, out, span, z_scale, max_distance, steps)
    centre = height_at(uv)
    total = np.zeros(uv.shape[:2], np.float64)
    for d in range(directions):
        angle = f32(d) / f32(directions) * f32(2 * 3.14159265359)
        direction = np.array([np.cos(angle), np.sin(angle)], f32)
        highest = np.full(uv.shape[:2], -999.0, f32)
        alive = np.ones(uv.shape[:2], bool)
        for s in range(1, steps + 1):
            p = uv + direction * uv_step * f32(s)
            alive &= ~_outside(p)
            distance = np.linalg.norm((p - uv) * extent, axis=-1)
            rise = (height_at(np.clip(p, 0, 1)) - centre) / np.maximum(distance, 1e-9)
            highest = np.where(alive & (distance > 0.001), np.maximum(highest, rise), highest)
        total += np.where(highest > -999.0, np.clip(np.arctan(highest) / (np.pi / 2), 0, 1), 0.0)
    ao = 1 - total / directions
    return np.clip(1 + (ao - 1) * strength, 0, 1)


def coarse_ao(heights):
    """The coarse horizon AO factor of every sample of a height map, in 32-bit floats: 1 minus the mean, over its
    17 x 17 window, of atan(10 x the rise of each higher sample over its distance in samples) / (pi/2), the mean
    capped at 0.9."""
    heights = heights.astype(f32)
    rows, cols = heights.shape
    total = np.zeros(heights.shape, f32)
    count = np.zeros(heights.shape, f32)
    padded = np.pad(heights, 8)
    inside = np.pad(np.ones(heights.shape, bool), 8, constant_values=False)
    for dy in range(-8, 9):
        for dx in range(-8, 9):
            if dx == dy == 0:
                continue
            window = (slice(8 + dy, 8 + dy + rows), slice(8 + dx, 8 + dx + cols))
            d = (padded[window] - heights) * f32(10.0)
            angle = np.minimum(np.arctan(d / np.sqrt(f32(dx * dx + dy * dy))) / f32(1.5707964), f32(1.0))
            count += inside[window]
            total += np.where(inside[window] & (d > 0), angle, f32(0.0))
    return np.where(count > 0, np.maximum(1 - np.minimum(total / np.maximum(count, 1), f32(0.9)), f32(0.01)), 1.0)


def sun_visibility(heights, out, span, z_scale, sun, samples=4, steps=24, max_distance=400.0, softness=1.0,
                   bias=0.01):
    """Visibility of the sun (a unit vector, vertical second) from every output texel."""
    uv, height_at, extent, uv_step = _march_grid(heights, out, span, z_scale, max_distance, steps)
    horizontal = np.array([sun[0], sun[2]], f32)
    length = np.linalg.norm(horizontal)
    march, rise = horizontal / length, f32(sun[1] / length)
    centre = height_at(uv)
    total = np.zeros(uv.shape[:2], np.float64)
    for s in range(samples):
        jitter = (s - (samples - 1) * 0.5) * 0.1
        ray = normalize((march + np.array([jitter, -jitter])).astype(f32))
        occlusion = np.zeros(uv.shape[:2], np.float64)
        blocked = np.zeros(uv.shape[:2], bool)
        alive = np.ones(uv.shape[:2], bool)
        for t in range(1, steps + 1):
            p = uv + ray * uv_step * f32(t)
            alive &= ~_outside(p)
            distance = np.linalg.norm((p - uv) * extent, axis=-1)
            difference = height_at(np.clip(p, 0, 1)) - (centre + f32(bias) + distance * rise)
            hit = alive & (difference > 0)
            if softness > 0:
                x = np.clip(difference / softness, 0, 1)
                occlusion = np.where(hit, np.maximum(occlusion, x * x * (3 - 2 * x)), occlusion)
            else:
                blocked |= hit
        total += 1 - occlusion if softness > 0 else np.where(blocked, 0.0, 1.0)
    return total / samples


def look_at(eye, target, up=(0.0, 1.0, 0.0)):
    """Right, up and forward axes of the right-handed look-at camera."""
    f = normalize(np.asarray(target, f32) - eye)
    s = normalize(np.cross(f, np.asarray(up, f32)))
    return s, np.cross(s, f), f


def mesh_camera(eye, target):
    """Right, up and forward axes of the upright mesh camera: look-at up +Z, north up when looking straight down."""
    f = normalize(np.asarray(target, f32) - eye)
    up = (0.0, 0.0, 1.0) if np.linalg.norm(np.cross(f, (0.0, 0.0, 1.0))) > 1e-4 else (0.0, -np.sign(f[2]), 0.0)
    return look_at(eye, target, up)


def mesh_rays(eye, target, width, height, fov_y_deg):
    """Rays through the pixel centres of a mesh-mode frame, indexed [row, column], row 0 at the top."""
    s, u, f = mesh_camera(eye, target)
    tan_half = math.tan(math.radians(fov_y_deg) / 2)
    x = ((np.arange(width) + 0.5) / width * 2 - 1) * tan_half * width / height
    y = (1 - (np.arange(height) + 0.5) / height * 2) * tan_half
    xs, ys = np.meshgrid(x, y)
    return s * xs[..., None] + u * ys[..., None] + f


def mesh_plane_hits(eye, target, width, height, fov_y_deg, plane_z):
    """Where the ray through each pixel centre of a mesh-mode frame meets the plane z = plane_z.

    Indexed [row, column] with row 0 at the top of the frame; rays that miss are NaN.
    """
    ray = mesh_rays(eye, target, width, height, fov_y_deg)
    t = (plane_z - eye[2]) / ray[..., 2]
    hit = eye + ray * t[..., None]
    return np.where((t > 0)[..., None], hit, np.nan)


def mesh_surface_uv(eye, target, width, height, fov_y_deg, heights, span, z_scale, steps=2000):
    """The map coordinate where the ray through each pixel centre first meets the drawn mesh-mode surface (heights
    bilinear between texel centres, lowered by the height range's centre 0.5), NaN where it misses; rows from the
    top of the frame."""
    ray = mesh_rays(eye, target, width, height, fov_y_deg)
    ray = ray / np.linalg.norm(ray, axis=-1, keepdims=True)
    far = np.linalg.norm(eye) + 2 * span
    uv = np.full(ray.shape[:2] + (2,), np.nan, f32)
    open_ = np.ones(ray.shape[:2], bool)
    for t in np.linspace(0.0, far, steps):
        p = eye + ray * t
        q = p[..., :2] / span + 0.5
        inside = np.all((q >= 0) & (q < 1), axis=-1)
        below = inside & (p[..., 2] <= (bilinear(heights, q) - 0.5) * z_scale)
        hit = open_ & below
        uv[hit] = q[hit]
        open_ &= ~hit
    return uv


def mesh_project(eye, target, width, height, fov_y_deg, points):
    """(column, row) in pixels of world points in a mesh-mode frame, row 0 at the top."""
    s, u, f = mesh_camera(eye, target)
    d = np.asarray(points, f32) - eye
    tan_half = math.tan(math.radians(fov_y_deg) / 2)
    x = (d @ s) / (d @ f) / (tan_half * width / height)
    y = (d @ u) / (d @ f) / tan_half
    return np.stack([(x + 1) / 2 * width, (1 - y) / 2 * height], axis=-1)


def mesh_view_vector(eye, drawn):
    """The view vector of a mesh-mode point in the Y-up shading frame: (x, up, row) of eye - drawn point."""
    return normalize(eye - drawn)[..., [0, 2, 1]]


def filmic(x):
    """The output tone curve, white 11.2."""
    def curve(c):
        return (c * (0.22 * c + 0.03) + 0.002) / (c * (0.22 * c + 0.30) + 0.06) - 0.01 / 0.30

    return np.clip(curve(np.maximum(x, 0)) / curve(11.2), 0, 1)


def wave_normal(world, depth):
    """The wind-wave normal of water (Y-up) at world positions (x, row, height)."""
    c, s = math.cos(0.7), math.sin(0.7)
    along = world[..., 0] * c + world[..., 1] * s
    across = -world[..., 0] * s + world[..., 1] * c
    calm = 0.3 + 0.7 * depth
    waves = (np.sin(along * 0.05) * 0.07 * calm + np.sin(along * 0.15 + across * 0.03) * 0.035 * calm
             + np.sin(along * 0.4 + 1.7) * 0.018)
    cross_wave = np.sin(across * 0.12 + 0.5) * 0.02 * calm
    return normalize(np.stack([waves * c - cross_wave * s, np.ones_like(waves), waves * s + cross_wave * c], -1))


def water_shading(world, view, sun, light_rgb, depth):
    """Water colour before the tone curve with no image-based light: sun glint on the wave normal and scatter.

    world: positions (x, row, height); view: unit view vectors and sun: the unit sun vector, both Y-up.
    """
    n = wave_normal(world, depth)
    h = normalize(view + sun)
    n_v = np.maximum((n * view).sum(-1), 0.001)
    n_l = np.maximum((n * sun).sum(-1), 0.0)
    n_h = np.maximum((n * h).sum(-1), 0.0)
    v_h = np.maximum((view * h).sum(-1), 0.001)
    alpha = 0.02 ** 2
    a2 = max(alpha * alpha, 1e-8)
    d = a2 / (np.pi * (n_h * n_h * (a2 - 1) + 1) ** 2)
    f0 = ((1.33 - 1) / (1.33 + 1)) ** 2
    fresnel = f0 + (1 - f0) * (1 - v_h) ** 5
    k = alpha / 2
    g = (n_v / (n_v * (1 - k) + k)) * (n_l / (n_l * (1 - k) + k))
    glint = (d * fresnel * g / (4 * n_v * n_l + 0.0001) * light_rgb[2] * n_l)[..., None] * np.array([1.0, 0.98, 0.95])
    depth = np.asarray(depth)[..., None]
    underwater = np.array([0.1, 0.5, 0.85]) * (1 - depth) + np.array([0.05, 0.45, 0.95]) * depth
    scatter = underwater * (1 - depth * 0.3) * 1.2
    reflective = glint * 0.5 * (1 - 0.7 * depth)
    return reflective * 0.3 + np.array([0.15, 0.45, 0.85]) * 0.8 + scatter * 2.0
