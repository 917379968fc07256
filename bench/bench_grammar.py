"""The typed-line command grammar against Python's re over 100,000 mixed lines.

Runs the C++ program mervane_grammar_bench of the build folder (built with
the C++ tests) on the lines and, as the reference measured in the same run,
matches the same lines with one compiled regular expression per keyword of an
equivalent table (keyword, then the value parsed as float or int). Prints
both times and the grammar's ratio to the reference (below 1: faster).

    .venv/bin/python bench/bench_grammar.py [BUILD_DIR]
"""

import random
import re
import subprocess
import tempfile
import time

from bench_common import bench_program

LINES = 100_000
SAMPLES = [
    ":ssao-radius 0.5", ":ssao-samples 16", ":gi ssao on", ":gi off", ":gi-seed 7", ":ssgi-half on",
    ":ssr-thickness 0.1", ":snapshot out.png 640x480", ":obj Model.obj", ":viz gi ao", ":viz normal",
    ":brdf ggx", ":ibl load studio.hdr", ":sky hw", ":fog-density 0.02", ":fog-preset med", ":oit wboit",
    ":lit-sun 2.5", ":hud on", ":p5 cornell", "hello there", ":ssao-radius abc", ":fog-upsigma 1.5",
]
KEYWORDS = [
    ("gi-seed", "int"), ("gi", "word"), ("ao-weight", "float"), ("ssgi-weight", "float"),
    ("ssr-weight", "float"), ("ssao-technique", "word"), ("ssao-radius", "float"),
    ("ssao-intensity", "float"), ("ssao-bias", "float"), ("ssao-samples", "int"),
    ("ssao-directions", "int"), ("ssao-temporal-alpha", "float"), ("ssao-temporal", "word"),
    ("ssao-blur", "word"), ("ssao-composite", "word"), ("ssao-mul", "float"), ("ssgi-steps", "int"),
    ("ssgi-radius", "float"), ("ssgi-half", "word"), ("ssgi-temporal-alpha", "float"),
    ("ssgi-temporal", "word"), ("ssgi-edges", "word"), ("ssr-max-steps", "int"),
    ("ssr-thickness", "float"), ("snap", "word"), ("p5", "word"), ("obj", "word"), ("gltf", "word"),
    ("viz-depth-max", "float"), ("viz", "word"), ("brdf", "word"), ("lit-sun", "float"),
    ("lit-ibl", "float"), ("lit-rough", "float"), ("lit-debug", "word"), ("ibl", "word"), ("sky", "word"),
    ("sky-turbidity", "float"), ("fog", "word"), ("fog-density", "float"), ("fog-g", "float"),
    ("fog-steps", "int"), ("fog-preset", "word"), ("fog-upsigma", "float"), ("hud", "word"),
    ("oit", "word"),
]


def reference(lines):
    table = [(re.compile(r":?" + re.escape(k) + r"\S*(?:\s+(\S+))?"), kind) for k, kind in KEYWORDS]
    matched = 0
    start = time.perf_counter()
    for line in lines:
        low = line.strip().lower()
        for pattern, kind in table:
            m = pattern.match(low)
            if m:
                value = m.group(1)
                try:
                    if value is not None and kind == "float":
                        float(value)
                    elif value is not None and kind == "int":
                        int(value)
                except ValueError:
                    pass
                matched += 1
                break
    return (time.perf_counter() - start) * 1000.0, matched


def main():
    exe = bench_program("mervane_grammar_bench")
    rng = random.Random(42)
    lines = [rng.choice(SAMPLES) for _ in range(LINES)]
    with tempfile.TemporaryFile("w+") as f:
        f.write("\n".join(lines) + "\n")
        f.seek(0)
        out = subprocess.run([exe, "3"], stdin=f, check=True, capture_output=True, text=True).stdout
    native = {k: float(v) for k, v in (line.split() for line in out.splitlines())}
    ref_ms = min(reference(lines)[0] for _ in range(3))
    print(f"{'lines':>8} {'grammar ms':>11} {'re ms':>8} {'ratio':>6}")
    print(f"{LINES:>8} {native['parse_ms']:11.2f} {ref_ms:8.2f} {native['parse_ms'] / ref_ms:6.2f}")


if __name__ == "__main__":
    main()
