"""Main job: render the most complete image mervane can make and save it.

Usage: python examples/main_job.py OUTPUT.png
"""

import sys

import mervane


def main(path: str) -> None:
    frame = mervane.render_debug_pattern_frame(256, 256)
    frame.save(path)
    print(f"wrote {path} ({frame})")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "out/main.png")
