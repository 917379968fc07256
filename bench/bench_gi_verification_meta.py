"""One merge into the verification report against Python's json.load + json.dump.

Seeds reports/p5/p5_meta.json with 200 top-level sections of mixed values,
runs the C++ program mervane_gi_verification_meta_bench of the build folder (built with
the C++ tests) for the native merge (read, hash, normalise, recompute the
status, write atomically) and, as the reference measured in the same run,
loads and dumps the same file with Python's json module (sorted keys,
indent 2). Prints both times and the ratio (below 1: faster).

    .venv/bin/python bench/bench_gi_verification_meta.py [BUILD_DIR]
"""

import json
import os
import random
import subprocess
import tempfile

from bench_common import bench_program, best

KEYS = 200
REPEAT = 20


def seed_report(rng):
    report = {}
    for i in range(KEYS):
        report[f"section_{i:03d}"] = {
            "count": rng.randrange(1 << 20),
            "value": rng.random(),
            "flags": [rng.random() < 0.5 for _ in range(4)],
            "series": [rng.random() for _ in range(9)],
            "label": f"capture {i}",
        }
    return report


def reference(path):
    def merge():
        with open(path, encoding="utf-8") as f:
            obj = json.load(f)
        with open(path + ".tmp", "w", encoding="utf-8") as f:
            json.dump(obj, f, indent=2, sort_keys=True)
        os.replace(path + ".tmp", path)

    return best(merge, repeat=REPEAT) * 1000.0


def main():
    exe = bench_program("mervane_gi_verification_meta_bench")
    text = json.dumps(seed_report(random.Random(7)), indent=2, sort_keys=True)
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "reports", "p5", "p5_meta.json")
        os.makedirs(os.path.dirname(path))
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        out = subprocess.run([exe, work, str(REPEAT)], check=True, capture_output=True, text=True).stdout
        native_ms = float(out.splitlines()[-1].split()[1])
        ref_ms = reference(path)
    print(f"{'keys':>6} {'merge ms':>9} {'json ms':>8} {'ratio':>6}")
    print(f"{KEYS:>6} {native_ms:9.3f} {ref_ms:8.3f} {native_ms / ref_ms:6.2f}")


if __name__ == "__main__":
    main()
