"""The built-in viridis and magma tables are the published ramps after the 8-bit conversion."""

import re
from pathlib import Path

import numpy as np
import pytest

TABLES = Path(__file__).resolve().parents[2] / "src" / "colormap" / "builtin_tables.cpp"


def source_table(name):
    """The RGB literal of one ramp as written in the C++ source, shape (256, 3)."""
    text = TABLES.read_text()
    body = re.search(rf"{name}\[256\]\[3\] = \{{(.*?)\}};", text, re.S)
    assert body, f"{name} not found in {TABLES}"
    values = [int(v) for v in re.findall(r"\d+", body.group(1))]
    return np.array(values, dtype=np.int64).reshape(-1, 3)


@pytest.mark.parametrize("name, table", [("viridis", "kViridis"), ("magma", "kMagma")])
def test_table_matches_the_published_ramp_truncated_to_8_bits(name, table):
    """All 256 entries equal int(value * 255) of the published ramp."""
    matplotlib = pytest.importorskip("matplotlib")
    published = np.asarray(matplotlib.colormaps[name].colors, dtype=np.float64)
    assert published.shape == (256, 3)
    expected = np.trunc(published * 255).astype(np.int64)
    np.testing.assert_array_equal(source_table(table), expected)
