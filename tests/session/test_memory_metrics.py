"""global_memory_metrics: the process-wide tracker as a dict."""

import subprocess
import sys

import pytest

from mervane import _mervane as m

KEYS = [
    "buffer_count",
    "texture_count",
    "buffer_bytes",
    "texture_bytes",
    "host_visible_bytes",
    "total_bytes",
    "limit_bytes",
    "within_budget",
    "utilization_ratio",
    "resident_tiles",
    "resident_tile_bytes",
    "staging_bytes_in_flight",
    "staging_ring_count",
    "staging_buffer_size",
    "staging_buffer_stalls",
]


def test_keys_in_order_and_types():
    """The dict has the fifteen keys in order; flags are bool, the ratio float, the rest int."""
    d = m.global_memory_metrics()
    assert list(d) == KEYS
    for key, value in d.items():
        if key == "within_budget":
            assert type(value) is bool
        elif key == "utilization_ratio":
            assert type(value) is float
        else:
            assert type(value) is int, key


def test_fresh_process_reports_zero_and_needs_no_gpu():
    """A fresh process reports zero counts against 512 MiB without creating a GPU context."""
    code = (
        "from mervane import _mervane as m\n"
        "import os\n"
        "os.environ['MERVANE_BACKENDS'] = 'metal'\n"  # a context would fail here
        "print(repr(m.global_memory_metrics()))\n"
    )
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True).stdout
    d = eval(out)
    assert d == {
        **{k: 0 for k in KEYS},
        "limit_bytes": 536870912,
        "within_budget": True,
        "utilization_ratio": 0.0,
    }


def test_takes_no_arguments():
    """The function is registered without parameters."""
    assert m.global_memory_metrics.__text_signature__ == "()"
    with pytest.raises(TypeError):
        m.global_memory_metrics(1)
