"""c6_mt_record_demo: recording on two worker threads, one submission."""

import re

from mervane import _mervane as m


def test_two_calls_each_record_both_tasks_and_join_their_threads(capfd, no_thread_left_behind):
    """Each call prints the completion line with 2 tasks and returns {"thread_count": 2, "status": "ok"}."""
    for _ in range(2):
        result = m.c6_mt_record_demo()
        assert list(result) == ["thread_count", "status"]
        assert result == {"thread_count": 2, "status": "ok"}
        assert type(result["thread_count"]) is int
        out = capfd.readouterr().out
        assert re.fullmatch(r"Multi-thread recording completed in \d+ms with 2 tasks\n", out), out
