"""Text signatures of the vector functions; none carries a docstring."""

import pytest

SIGNATURES = {
    "add_polygons_py": "(exterior_coords, holes=None, fill_color=None, stroke_color=None, stroke_width=1.0)",
    "add_lines_py": "(path_coords, stroke_color=None, stroke_width=1.0)",
    "add_points_py": "(positions, fill_color=None, point_size=4.0)",
    "add_graph_py": "(nodes, edges, node_fill_color=None, node_size=4.0, edge_stroke_color=None, edge_width=1.0)",
    "clear_vectors_py": "()",
    "get_vector_counts_py": "()",
    "set_point_shape_mode": "(mode)",
    "set_point_lod_threshold": "(threshold)",
    "is_weighted_oit_available": "()",
    "copc_laz_enabled": "()",
    "vector_render_oit_py": "(width, height, points_xy=None, point_rgba=None, point_size=None, polylines=None, "
    "polyline_rgba=None, stroke_width=None)",
    "vector_render_pick_map_py": "(width, height, points_xy=None, polylines=None, base_pick_id=None)",
    "vector_render_oit_and_pick_py": "(width, height, points_xy=None, point_rgba=None, point_size=None, "
    "polylines=None, polyline_rgba=None, stroke_width=None, base_pick_id=None)",
    "vector_oit_and_pick_demo": "(width, height)",
}


@pytest.mark.parametrize("name, signature", SIGNATURES.items())
def test_text_signature_and_no_docstring(mv, name, signature):
    fn = getattr(mv, name)
    assert fn.__text_signature__ == signature
    assert fn.__doc__ is None
