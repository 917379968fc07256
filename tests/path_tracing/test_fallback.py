"""Both GPU tracers without a usable adapter: the green fallback rows and one
line on standard error saying why (a child process asks for an unavailable
back end)."""

import os
import subprocess
import sys

import pytest

CALLS = {
    "_pt_render_gpu": "m._pt_render_gpu(3, 4, [], {'origin': (0.0, 1.0, 5.0), 'look_at': (0.0, 0.0, 0.0)}, 0, 0)",
    "_pt_render_gpu_mesh": (
        "m._pt_render_gpu_mesh(3, 4, np.eye(3, dtype=np.float32), np.array([[0, 1, 2]], np.uint32), "
        "{'origin': (0.0, 0.0, 5.0), 'look_at': (0.0, 0.0, 0.0)}, 0, 0, 'flat', 1.0, 0.0, 0.0, False, 0.0)"
    ),
}


@pytest.mark.parametrize("function", sorted(CALLS))
def test_without_an_adapter_the_fallback_image_is_returned_and_reported(function):
    code = (
        "import numpy as np\n"
        "from mervane import _mervane as m\n"
        f"a = {CALLS[function]}\n"
        "b = " + CALLS[function].replace("(3, 4,", "(0, 4,") + "\n"
        "print(a[:, 0].tolist(), (a == a[:, :1]).all(), b.shape)\n"
    )
    env = dict(os.environ, MERVANE_BACKENDS="metal")
    out = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    rows = [[127, 255, 85, 255], [94, 188, 62, 255], [40, 80, 26, 255], [60, 120, 40, 255]]
    assert out.stdout.strip() == f"{rows} True (4, 0, 4)"
    lines = [line for line in out.stderr.splitlines() if "GPU render failed" in line]
    assert lines == [f"{function}: GPU render failed, returning the fallback image: No suitable GPU adapter"]


@pytest.mark.parametrize("function", sorted(CALLS))
@pytest.mark.parametrize("size", [(2**31, 2**31), (2**32 - 1, 2**32 - 1), (2**31, 8), (16385, 1)])
def test_without_an_adapter_an_oversized_image_is_refused_before_allocating(function, size):
    """The fallback image is held to the CPU image limit: ValueError naming
    the size, never a huge allocation."""
    w, h = size
    call = CALLS[function].replace("(3, 4,", f"({w}, {h},")
    code = (
        "import numpy as np\n"
        "from mervane import _mervane as m\n"
        f"try:\n    {call}\nexcept ValueError as e:\n    print(e)\n"
    )
    env = dict(os.environ, MERVANE_BACKENDS="metal")
    out = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == f"image size {w}x{h} exceeds the limit of 16384 pixels per side"
    assert "GPU render failed" not in out.stderr
