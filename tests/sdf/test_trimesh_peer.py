"""Signed distances and silhouettes against trimesh as an independent peer:
its proximity query on a box and an icosphere (positive inside, so the sign
flips) and its ray casting of the tracer's own primary rays."""

import numpy as np
import pytest

trimesh = pytest.importorskip("trimesh")

CENTER = (0.2, -0.1, 0.3)


@pytest.mark.parametrize(
    "kind,tolerance",
    [("box", 1e-5), ("sphere", 2e-3)],  # the icosphere's facets lie up to ~1e-3 inside the sphere
)
def test_distances_agree_with_trimesh(mv, kind, tolerance):
    """At random points in and around the solid, our distance is minus
    trimesh's signed distance to the mesh."""
    if kind == "box":
        prim = mv.SdfPrimitive.box(CENTER, (0.5, 0.8, 0.6), 0)
        mesh = trimesh.creation.box(extents=(1.0, 1.6, 1.2))
    else:
        prim = mv.SdfPrimitive.sphere(CENTER, 0.9, 0)
        mesh = trimesh.creation.icosphere(subdivisions=4, radius=0.9)
    mesh.apply_translation(CENTER)
    scene = mv.SdfScene.single_primitive(prim)
    points = np.random.default_rng(5).uniform(-1.2, 1.2, (400, 3)) + CENTER
    ours = np.array([scene.evaluate(tuple(map(float, p)))[0] for p in points])
    theirs = -trimesh.proximity.signed_distance(mesh, points)
    assert (ours < 0).sum() > 20  # some points inside
    np.testing.assert_allclose(ours, theirs, atol=tolerance)


def test_sphere_silhouette_matches_trimesh_ray_casting(mv, ref):
    """The pixels our tracer colours are the rays that hit the icosphere,
    except on the silhouette's edge."""
    camera = {"origin": (1.0, 2.0, 4.0), "target": CENTER, "fov_degrees": 40.0}
    w, h = 64, 48
    scene = mv.SdfScene.single_primitive(mv.SdfPrimitive.sphere(CENTER, 1.0, 3))
    ours = (mv.hybrid_render(w, h, scene, camera)[..., :3] == (51, 51, 204)).all(axis=-1)

    mesh = trimesh.creation.icosphere(subdivisions=4, radius=1.0)
    mesh.apply_translation(CENTER)
    origin, dirs = ref.camera_rays(camera, w, h)
    origins = np.broadcast_to(origin, dirs.shape).astype(np.float64)
    theirs = mesh.ray.intersects_any(origins, dirs.astype(np.float64)).reshape(h, w)

    pad = np.pad(theirs, 1, mode="edge")
    edge = np.zeros_like(theirs)
    for dy, dx in ((0, 1), (2, 1), (1, 0), (1, 2)):
        edge |= pad[dy:dy + h, dx:dx + w] != theirs
    assert theirs.sum() > 500
    assert (ours[~edge] == theirs[~edge]).all()
    assert (ours != theirs).sum() <= edge.sum()
