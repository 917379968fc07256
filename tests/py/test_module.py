"""The module entry: attributes, registration order, and what import does not do."""

import os
import subprocess
import sys
import textwrap

import pytest

import mervane
from mervane import _mervane

from registration_order import CLASS_NAMES, REGISTRATION_ORDER


def test_module_attributes():
    """__doc__ and __version__ are the first two entries of __all__."""
    assert _mervane.__doc__ == "mervane native module"
    assert _mervane.__version__ == "1.13.0"
    assert _mervane.__all__[:2] == ["__doc__", "__version__"]
    assert mervane.__version__ == "1.13.0"


def test_registered_names_follow_the_fixed_order():
    """Every name in __all__ after the first two is registered, in the fixed order, once."""
    names = _mervane.__all__[2:]
    assert len(names) == len(set(names))
    positions = [REGISTRATION_ORDER.index(n) for n in names]
    assert positions == sorted(positions)
    for name in names:
        assert getattr(_mervane, name) is not None


def test_classes_report_their_module():
    """Classes report mervane._mervane as module (the two clipmap classes report builtins)."""
    for name in CLASS_NAMES:
        cls = getattr(_mervane, name, None)
        if cls is None:
            continue
        expected = "builtins" if name in ("ClipmapConfig", "ClipmapMesh") else "mervane._mervane"
        assert cls.__module__ == expected, name
        assert cls.__name__ == cls.__qualname__ == name


def test_panic_exception_is_a_base_exception_outside_all():
    """PanicException derives from BaseException and is not a registered name."""
    assert issubclass(mervane.PanicException, BaseException)
    assert not issubclass(mervane.PanicException, Exception)
    assert mervane.PanicException.__module__ == "mervane"
    assert "PanicException" not in _mervane.__all__


def _run(code, **env):
    full_env = dict(os.environ, **env)
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                          env=full_env, timeout=120)


def test_import_starts_no_thread_and_needs_no_gpu():
    """Importing works with the Vulkan driver hidden and adds no OS thread."""
    code = """
        import os
        import numpy  # its own thread pool starts here, not with mervane
        before = len(os.listdir('/proc/self/task'))
        import mervane
        after = len(os.listdir('/proc/self/task'))
        print(before, after)
    """
    r = _run(code, VK_ICD_FILENAMES="/nonexistent.json", MERVANE_BACKENDS="vulkan")
    assert r.returncode == 0, r.stderr
    before, after = map(int, r.stdout.split())
    assert after == before


def test_second_initialisation_returns_the_same_module():
    """Calling the entry point again in the same interpreter returns the first module object."""
    import ctypes

    entry = ctypes.PyDLL(_mervane.__file__).PyInit__mervane
    entry.restype = ctypes.py_object
    count = len(_mervane.__all__)
    assert entry() is _mervane
    assert len(_mervane.__all__) == count


def test_sub_interpreters_are_refused():
    """A second interpreter in the process cannot import the module."""
    code = """
        import mervane
        try:
            import _xxsubinterpreters as interpreters
        except ImportError:
            print("SKIP")
            raise SystemExit
        interp = interpreters.create()
        try:
            interpreters.run_string(interp, "import mervane._mervane")
        except Exception as e:
            print("REFUSED", type(e).__name__, e)
        else:
            print("IMPORTED")
    """
    r = _run(code)
    if r.stdout.strip() == "SKIP":
        pytest.skip("no sub-interpreter support in this Python")
    assert "REFUSED" in r.stdout, r.stdout + r.stderr
    assert "sub-interpreters" in r.stdout
