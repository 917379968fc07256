"""c7_async_compute_demo: one trivial compute pass scheduled, recorded and waited for."""

from mervane import _mervane as m


def test_two_calls_each_report_one_completed_pass():
    """Each call returns the five statistics keys in order with one completed pass of one workgroup."""
    for _ in range(2):
        stats = m.c7_async_compute_demo()
        assert list(stats) == ["total_passes", "completed_passes", "failed_passes", "total_workgroups", "status"]
        assert stats == {
            "total_passes": 1,
            "completed_passes": 1,
            "failed_passes": 0,
            "total_workgroups": 1,
            "status": "ok",
        }
        assert all(type(stats[k]) is int for k in list(stats)[:4])
