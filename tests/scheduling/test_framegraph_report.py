"""c5_build_framegraph_report: the frame-graph demo's report."""

from mervane import _mervane as m


def test_report_keys_in_order_and_values():
    """Two calls in a row each return {"alias_reuse": True, "barrier_ok": True}, keys in that order."""
    for _ in range(2):
        report = m.c5_build_framegraph_report()
        assert list(report) == ["alias_reuse", "barrier_ok"]
        assert report["alias_reuse"] is True
        assert report["barrier_ok"] is True
