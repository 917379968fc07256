"""Cost of a call through the binding layer against a plain Python class.

Constructs a PickResult and reads a property, next to the same work on a plain
Python class with the same fields. Prints the ratio native / plain (below 1 is
faster than Python). Aims: construction faster than the plain class; a
property read at most 2x a plain attribute read.
"""

import timeit

from mervane import _mervane as m


class PlainPickResult:
    def __init__(self, feature_id, screen_x, screen_y):
        self.feature_id = feature_id
        self.screen_x = screen_x
        self.screen_y = screen_y
        self.world_pos = None
        self.layer_name = None


def bench(stmt, setup_globals, number=300_000, repeat=5):
    return min(timeit.repeat(stmt, globals=setup_globals, number=number, repeat=repeat)) / number


def main():
    cases = [
        ("construct", "C(7, 120, 45)", None),
        ("construct by keyword", "C(feature_id=7, screen_x=120, screen_y=45)", None),
        ("read property", "p.feature_id", "p"),
        ("construct + read", "C(7, 120, 45).screen_x", None),
    ]
    print(f"{'case':24} {'native ns':>10} {'plain ns':>10} {'ratio':>7}")
    for name, stmt, _ in cases:
        native = bench(stmt, {"C": m.PickResult, "p": m.PickResult(1, 2, 3)})
        plain = bench(stmt, {"C": PlainPickResult, "p": PlainPickResult(1, 2, 3)})
        print(f"{name:24} {native * 1e9:10.1f} {plain * 1e9:10.1f} {native / plain:7.2f}")


if __name__ == "__main__":
    main()
