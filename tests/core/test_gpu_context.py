"""The process-wide GPU context: back-end choice from the environment, fatal
errors as PanicException, and a retry after a failed creation. Each case runs
in a fresh interpreter, because a created context lasts for the process."""

import pytest

# Renders a 1x1 pattern (which needs the context) and reports the outcome.
ATTEMPT = """
import mervane

def attempt():
    try:
        mervane.render_debug_pattern_frame(1, 1)
        return "ok"
    except mervane.PanicException as e:
        return "panic: " + str(e)
"""

NO_DRIVER = "/nonexistent/no_icd.json"


@pytest.mark.parametrize(
    "backends, backend, expected",
    [
        # The list variable decides when it is set; upper case counts.
        ("VULKAN", None, "ok"),
        ("dx12,vulkan", None, "ok"),  # Vulkan is searched before Direct3D 12
        ("metal vulkan", None, "panic: No suitable GPU adapter"),  # Metal comes first
        ("metal", "vulkan", "panic: No suitable GPU adapter"),  # the single variable is not read
        # An empty list, or one naming no back end, offers all back ends and
        # ignores the single variable.
        ("", "metal", "ok"),
        ("cpu-please", "metal", "ok"),
        # Without the list variable the single one decides.
        (None, "METAL", "panic: No suitable GPU adapter"),
        (None, "vulkan", "ok"),
        (None, None, "ok"),
    ],
)
def test_backend_variables_choose_the_adapter(run_python, backends, backend, expected):
    """MERVANE_BACKENDS is read first and MERVANE_BACKEND only when it is unset;
    the first back-end word contained wins (this machine has Vulkan only)."""
    result = run_python(ATTEMPT + "print(attempt())\n", MERVANE_BACKENDS=backends, MERVANE_BACKEND=backend)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == expected


def test_missing_driver_is_fatal_and_retried_after_the_environment_changes(run_python):
    """Without a Vulkan driver every call fails with the fatal text; once the
    back-end variable changes, the next call creates the context."""
    code = ATTEMPT + """
import os
print(attempt())
print(attempt())                      # still failing: each call tries again
os.environ["MERVANE_BACKENDS"] = "vulkan"
os.environ["VK_ICD_FILENAMES"] = os.environ["REAL_ICD"]
print(attempt())
"""
    import glob

    icds = sorted(glob.glob("/usr/share/vulkan/icd.d/lvp_icd*.json"))
    if not icds:
        pytest.skip("lavapipe's driver manifest is not installed")
    result = run_python(code, MERVANE_BACKENDS="vulkan", VK_ICD_FILENAMES=NO_DRIVER, REAL_ICD=icds[0])
    assert result.returncode == 0, result.stderr
    assert result.stdout.split("\n")[:3] == [
        "panic: No suitable GPU adapter",
        "panic: No suitable GPU adapter",
        "ok",
    ]


def test_fatal_error_is_a_base_exception_not_an_exception(run_python):
    """The fatal error passes `except Exception` and reaches the caller as
    mervane.PanicException, a BaseException reported from module mervane."""
    code = """
import mervane
try:
    try:
        mervane.render_debug_pattern_frame(4, 4)
    except Exception:
        print("caught as Exception")
except BaseException as e:
    print(type(e).__module__, type(e).__name__, issubclass(type(e), Exception), str(e))
"""
    result = run_python(code, MERVANE_BACKENDS="metal")
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "mervane PanicException False No suitable GPU adapter"


def test_import_does_no_gpu_work(run_python):
    """Importing, and calls that need no GPU, succeed where no adapter exists;
    the context is made only by the first call that needs it."""
    code = """
import numpy as np, sys, mervane
mervane.numpy_to_exr(sys.argv[0] + ".exr", np.zeros((2, 2), np.float32))
print("imported")
"""
    result = run_python(code, MERVANE_BACKENDS="vulkan", VK_ICD_FILENAMES=NO_DRIVER)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "imported"


def test_size_check_runs_after_the_context_is_created(run_python):
    """A zero size is refused only after the context exists, so a machine
    without an adapter reports the fatal error first."""
    code = ATTEMPT + """
try:
    mervane.render_debug_pattern_frame(0, 4)
except BaseException as e:
    print(type(e).__name__, e)
"""
    result = run_python(code, MERVANE_BACKENDS="metal")
    assert result.stdout.strip() == "PanicException No suitable GPU adapter"
