"""The three scheduling demos as module functions: signatures and bad input."""

import pytest

from mervane import _mervane as m

NAMES = ["c5_build_framegraph_report", "c6_mt_record_demo", "c7_async_compute_demo"]


@pytest.mark.parametrize("name", NAMES)
def test_registered_without_parameters_or_doc(name):
    """Each demo has the text signature "()" and no documentation."""
    f = getattr(m, name)
    assert f.__text_signature__ == "()"
    assert not f.__doc__
    assert name in m.__all__


@pytest.mark.parametrize("name", NAMES)
@pytest.mark.parametrize("args, kwargs", [((1,), {}), ((), {"x": 1})])
def test_any_argument_is_a_type_error(name, args, kwargs):
    """Positional or keyword arguments are refused with TypeError before any work."""
    with pytest.raises(TypeError):
        getattr(m, name)(*args, **kwargs)
