"""c5_build_framegraph_report: the frame-graph demo's report."""

import pytest

from mervane import _mervane as m


def test_report_keys_in_order_and_values():
    """Two calls in a row each return {"alias_reuse": True, "barrier_ok": True}, keys in that order."""
    for _ in range(2):
        report = m.c5_build_framegraph_report()
        assert list(report) == ["alias_reuse", "barrier_ok"]
        assert report["alias_reuse"] is True
        assert report["barrier_ok"] is True


def test_signature_and_empty_doc():
    """The function is registered without parameters and without documentation."""
    f = m.c5_build_framegraph_report
    assert f.__text_signature__ == "()"
    assert not f.__doc__


@pytest.mark.parametrize("args, kwargs", [((1,), {}), ((), {"x": 1})])
def test_arguments_are_refused(args, kwargs):
    """Any argument is a TypeError of the binding layer."""
    with pytest.raises(TypeError):
        m.c5_build_framegraph_report(*args, **kwargs)
