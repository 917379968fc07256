"""Child process of the LAS/LAZ mutation test: reads mutated copies of valid
LAS and LAZ files with read_laz_points_info for a few seconds. Every read
must end in the reader's OSError or RuntimeError, or a result; a crash, a
hang or a runaway allocation ends this process instead. Prints the number
of files read."""

import struct
import sys
import time
from pathlib import Path

import numpy as np

from las_files import write
from mutation_support import cut, flip_bits, splice, limit_address_space

MEMORY_LIMIT = 4 << 30

# (offset, struct format) of the header numbers a reader must not trust.
HEADER_FIELDS = [(24, "B"), (25, "B"), (94, "H"), (96, "I"), (100, "I"), (104, "B"), (105, "H"), (107, "I"),
                 (247, "Q")]
EXTREMES = [0, 1, 2, 54, 227, 375, 0x7F, 0x80, 0xFF, 0xFFFF, 0x7FFFFFFF, 0xFFFFFFFF, 1 << 40, (1 << 64) - 1]


def mutate(data, rng):
    data = bytearray(data)
    kind = rng.integers(5)
    if kind == 0:
        return cut(data, rng)
    if kind == 1:  # mostly in the header, VLRs and first chunk
        return flip_bits(data, rng, min(len(data), 1024) if rng.random() < 0.7 else None)
    if kind == 2:  # header counts, sizes and offsets rewritten
        for _ in range(rng.integers(1, 3)):
            offset, fmt = HEADER_FIELDS[rng.integers(len(HEADER_FIELDS))]
            limit = 1 << (8 * struct.calcsize(fmt))
            value = int(rng.choice(EXTREMES)) % limit if rng.random() < 0.6 else int(rng.integers(0, min(limit, 1 << 62)))
            if offset + struct.calcsize(fmt) <= len(data):
                struct.pack_into("<" + fmt, data, offset, value)
        return bytes(data)
    if kind == 3:  # a VLR length or the chunk table offset rewritten
        at = data.find(b"laszip encoded")
        if at > 0 and rng.random() < 0.5:
            struct.pack_into("<H", data, at + 18, int(rng.integers(0, 1 << 16)))
        else:
            start = struct.unpack_from("<I", data, 96)[0]
            if start + 8 <= len(data):
                struct.pack_into("<q", data, start, int(rng.choice([-1, 0, 8, len(data), 1 << 40])))
        return bytes(data)
    return splice(data, rng)


def main(workdir, seconds):
    work = Path(workdir)
    seeds = []
    for i, (version, fmt, compressed) in enumerate(
        [("1.2", 0, False), ("1.2", 3, True), ("1.4", 7, False), ("1.4", 8, True), ("1.4", 6, True), ("1.2", 2, True)]
    ):
        path = work / f"seed{i}.{'laz' if compressed else 'las'}"
        write(path, version, fmt, 300 + 40 * i, compressed=compressed, seed=i)
        seeds.append(path.read_bytes())
    limit_address_space(MEMORY_LIMIT)
    from mervane._mervane import read_laz_points_info

    rng = np.random.default_rng(20261214)
    target = work / "m.las"
    count, end = 0, time.monotonic() + seconds
    while time.monotonic() < end:
        target.write_bytes(mutate(seeds[count % len(seeds)], rng))
        try:
            _, coords, _ = read_laz_points_info(str(target))
            assert len(coords) <= 9
        except (OSError, RuntimeError):
            pass
        count += 1
    print(count)


if __name__ == "__main__":
    main(sys.argv[1], float(sys.argv[2]))
