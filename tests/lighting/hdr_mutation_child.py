"""Child process of the HDR mutation test: reads mutated copies of valid HDR
files with IBL.from_hdr for a few seconds. Every read must end in the
reader's IOError or an image; a crash, a hang or a runaway allocation ends
this process instead. Prints the number of files read."""

import sys
import time
from pathlib import Path

import numpy as np

from hdr_files import hdr_file
from mutation_support import cut, flip_bits, splice, limit_address_space

MEMORY_LIMIT = 4 << 30


def mutate(data, rng):
    kind = rng.integers(5)
    if kind == 0:
        return cut(data, rng)
    if kind == 1:
        return flip_bits(data, rng)
    if kind == 2:  # another declared size
        text = bytes(data)
        start = text.find(b"-Y ")
        end = text.find(b"\n", start)
        h, w = (int(rng.integers(0, 1 << 32)) if rng.random() < 0.5 else int(rng.integers(1, 600)) for _ in range(2))
        return text[:start] + b"-Y %d +X %d" % (h, w) + text[end:]
    if kind == 3:  # run counts and scanline headers rewritten
        data = bytearray(data)
        for _ in range(rng.integers(1, 6)):
            i = rng.integers(len(data))
            data[i] = int(rng.choice([0, 1, 2, 127, 128, 129, 200, 255]))
        return bytes(data)
    return splice(data, rng)


def main(workdir, seconds):
    limit_address_space(MEMORY_LIMIT)
    from mervane._mervane import IBL

    work = Path(workdir)
    seeds = [
        Path(hdr_file(work / "rle.hdr", 64, 9, rle=True)).read_bytes(),
        Path(hdr_file(work / "flat.hdr", 5, 7)).read_bytes(),
        Path(hdr_file(work / "wide.hdr", 300, 2, rle=True, extra=b"EXPOSURE=1.0\n")).read_bytes(),
    ]
    rng = np.random.default_rng(20261213)
    target = work / "m.hdr"
    count, end = 0, time.monotonic() + seconds
    while time.monotonic() < end:
        target.write_bytes(mutate(seeds[count % len(seeds)], rng))
        try:
            IBL.from_hdr(str(target))
        except OSError:
            pass
        count += 1
    print(count)


if __name__ == "__main__":
    main(sys.argv[1], float(sys.argv[2]))
