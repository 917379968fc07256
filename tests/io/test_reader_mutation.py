"""Bounded mutation test of the OBJ, MTL and glTF readers.

Valid files of our own are cut, bit-flipped and given changed numbers, lengths and counts, and fed to the
readers in a child process for a few seconds under a 2 GiB address-space limit. Every read must end in the
reader's own error (RuntimeError) or a result: a crash, a hang, another exception (MemoryError from an
unbounded allocation included) fails the test.
"""

import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest
from gltf_support import TETRA_IDX, TETRA_POS, Builder

SECONDS = 3

CHILD = textwrap.dedent(
    r"""
    import os, random, re, struct, sys
    from mervane import _mervane as m
    from mutation_support import limit_address_space

    seeds_dir, reader, seconds, seed = sys.argv[1], sys.argv[2], float(sys.argv[3]), int(sys.argv[4])
    limit_address_space(2 << 30)
    rng = random.Random(seed)
    seeds = {name: open(os.path.join(seeds_dir, name), "rb").read() for name in sorted(os.listdir(seeds_dir))}
    work = os.path.join(seeds_dir, "work")
    os.mkdir(work)
    NUMBER = re.compile(rb"-?\d+(\.\d+)?")
    BIG = [b"0", b"-1", b"4294967295", b"4294967296", b"2147483647", b"-2147483648", b"99999999999999999999",
           b"1e39", b"nan", b"-0", b"65535", b"256"]

    def mutate(data):
        data = bytearray(data)
        for _ in range(rng.randint(1, 4)):
            kind = rng.randrange(6)
            if kind == 0 and data:  # cut
                del data[rng.randrange(len(data)):]
            elif kind == 1 and data:  # flip bits
                for _ in range(rng.randint(1, 8)):
                    i = rng.randrange(len(data))
                    data[i] ^= 1 << rng.randrange(8)
            elif kind == 2:  # change a number written as text
                found = list(NUMBER.finditer(bytes(data)))
                if found:
                    f = rng.choice(found)
                    data[f.start():f.end()] = rng.choice(BIG)
            elif kind == 3 and len(data) >= 4:  # change a 32-bit little-endian word (GLB lengths, counts)
                i = rng.randrange(0, len(data) - 3) & ~3
                word = rng.choice([0, 1, 3, 0x7FFFFFFF, 0xFFFFFFFF, struct.unpack_from("<I", data, i)[0] * 2 + 4])
                struct.pack_into("<I", data, i, word & 0xFFFFFFFF)
            elif kind == 4 and data:  # duplicate or drop a piece
                a = rng.randrange(len(data))
                b = min(len(data), a + rng.randint(1, 64))
                if rng.random() < 0.5:
                    data[a:a] = data[a:b]
                else:
                    del data[a:b]
            elif kind == 5 and data:  # insert bytes
                data[rng.randrange(len(data)):0] = bytes(rng.randrange(256) for _ in range(rng.randint(1, 8)))
        return bytes(data)

    import time
    end = time.monotonic() + seconds
    runs = 0
    while time.monotonic() < end:
        # every file of the set is written; one or two of them mutated
        targets = set(rng.sample(sorted(seeds), k=min(len(seeds), rng.randint(1, 2))))
        for name, data in seeds.items():
            with open(os.path.join(work, name), "wb") as f:
                f.write(mutate(data) if name in targets else data)
        for name in seeds:
            if reader == "obj" and name.endswith(".obj"):
                call = lambda p: m.io_import_obj_py(p)
            elif reader == "gltf" and (name.endswith(".gltf") or name.endswith(".glb")):
                call = lambda p: m.io_import_gltf_py(p)
            else:
                continue
            try:
                call(os.path.join(work, name))
            except RuntimeError:
                pass
            runs += 1
    print("runs", runs)
    """
)


@pytest.fixture
def obj_seeds(tmp_path):
    (tmp_path / "m.obj").write_text(
        "mtllib lib.mtl\n# model\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 1\nvt 0 0\nvt 1 0\nvt 0.5 1\nvn 0 0 1\nvn 1 0 0\n"
        "o body\ng side\nusemtl red\nf 1/1/1 2/2/1 3/3/1\nf -4/-3/-2 -3/-2/-1 -1/-1/-1 4\ng\nusemtl blue\n"
        "f 1//2 3//2 4//2\ns 1\nl 1 2\n"
    )
    (tmp_path / "lib.mtl").write_text(
        "newmtl red\nKd 1 0 0\nKa 0.1 0.1 0.1\nKs 1 1 1\nmap_Kd red.png\n\nnewmtl blue\nKd 0 0 1\nNs 10\nmap_Kd -s 1 1 1 b.png\n"
    )
    return tmp_path


@pytest.fixture
def gltf_seeds(tmp_path):
    normals = TETRA_POS - 0.25
    uvs = np.array([[0, 0], [255, 0], [0, 255], [128, 128]], np.uint8)
    sparse = (np.array([1, 3], np.uint16), np.array([[5, 5, 5], [7, 8, 9]], np.float32))
    for name, form in [("a.glb", "glb"), ("b.gltf", "bin"), ("c.gltf", "datauri")]:
        Builder().mesh(
            TETRA_POS, TETRA_IDX.astype(np.uint16), normals=normals, uvs=uvs, uv_normalized=True, sparse_positions=sparse
        ).save(tmp_path / name, form)
    return tmp_path


@pytest.mark.parametrize("reader, seeds", [("obj", "obj_seeds"), ("gltf", "gltf_seeds")])
def test_mutated_files_give_errors_or_results(request, reader, seeds):
    """No crash, hang or unbounded allocation on mutated input: only the reader's errors or results."""
    folder = request.getfixturevalue(seeds)
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(sys.path)
    proc = subprocess.run(
        [sys.executable, "-c", CHILD, str(folder), reader, str(SECONDS), "12345"],
        capture_output=True,
        text=True,
        timeout=SECONDS + 60,
        env=env,
    )
    assert proc.returncode == 0, proc.stderr[-2000:]
    assert int(proc.stdout.split()[-1]) > 50
