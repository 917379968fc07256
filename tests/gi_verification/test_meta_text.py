"""The verification report as Python reads it: the text form equals
json.dumps(obj, indent=2, sort_keys=True) byte for byte, seeded sections
survive a merge unchanged, and the shader hashes are the SHA-256 of the
WGSL texts the module is built from."""

import hashlib
import json
import math
import subprocess
from pathlib import Path

import pytest

import mervane

REPO = Path(__file__).resolve().parents[2]
# A development build keeps the module under <build>/python/mervane; the
# installed module of scripts/run.sh leaves its tools in build/cmake.
_TOOLS = [Path(mervane.__file__).resolve().parent.parent.parent / "mervane_gi_verification_meta_bench",
          REPO / "build" / "cmake" / "mervane_gi_verification_meta_bench"]
TOOL = next((t for t in _TOOLS if t.exists()), _TOOLS[0])
SHADERS = REPO / "src" / "shaders" / "screen_space"

HASHED = {
    "ssao/common.wgsl": "ssao.chunk.wgsl",
    "ssao/ssao.wgsl": "ssao.kernel.wgsl",
    "ssao/gtao.wgsl": "gtao.kernel.wgsl",
    "ssao/composite.wgsl": "ssao.composite.wgsl",
    "filters/bilateral_separable.wgsl": "ssao.filter.wgsl",
    "temporal/resolve_ao.wgsl": "ssao.temporal.wgsl",
}

SEED = {
    "z_last": {"b": 1, "a": [2.0, 0.1, -0.0, 1e-05, 0.0001, 1e15, 1e16, 1.5e300, 5e-324, 123456789.125]},
    "texts": ["plain", "quote \" and \\ slash", "tab\tnew\nline", "\u00e9t\u00e9 \u2603 \U0001f600", "\x7f\x01"],
    "ints": [0, -3, 16, 2**63 - 1, 2**64 - 1, -(2**63)],
    "empty": {"obj": {}, "arr": []},
    "flags": [True, False, None],
    "ssr_stripe_contrast": [0.5, 0.25],
    "ssr": {"num_rays": 1000, "hit_rate": 0.6000000238418579, "zeta": {"y": 1, "x": 2}},
}


@pytest.fixture(scope="module")
def merged(tmp_path_factory):
    if not TOOL.exists():
        pytest.skip(f"{TOOL.name} is not built (C++ tests off)")
    work = tmp_path_factory.mktemp("report")
    report = work / "reports" / "p5" / "p5_meta.json"
    report.parent.mkdir(parents=True)
    report.write_text(json.dumps(SEED), encoding="utf-8")
    run = subprocess.run([str(TOOL), str(work), "1"], capture_output=True, text=True, check=True)
    assert run.stdout.splitlines()[0] == "[P5] Wrote reports/p5/p5_meta.json"
    return report.read_bytes()


def test_text_form_is_pythons_sorted_two_space_form(merged):
    """Byte for byte what json.dumps(indent=2, sort_keys=True) writes for the same object."""
    obj = json.loads(merged)
    assert merged.decode("ascii") == json.dumps(obj, indent=2, sort_keys=True)
    assert not merged.endswith(b"\n")


def test_seeded_sections_survive_and_the_ssr_section_is_normalised(merged):
    """Foreign keys keep their values and kinds; old top-level keys move into "ssr"."""
    obj = json.loads(merged)
    for key in ("z_last", "texts", "ints", "empty", "flags"):
        assert obj[key] == SEED[key]
    assert [type(v) for v in obj["ints"]] == [int] * len(SEED["ints"])
    assert math.copysign(1.0, obj["z_last"]["a"][2]) == -1.0
    assert "ssr_stripe_contrast" not in obj
    assert obj["ssr"]["stripe_contrast"] == [0.5, 0.25]
    assert obj["ssr"]["zeta"] == {"x": 2, "y": 1}
    assert obj["ssr"]["thickness_ablation"] == {"undershoot_after": 0.0, "undershoot_before": 0.0}
    assert obj["status"] == obj["ssr_status"] == obj["ssr"]["status"] == "FAIL: hit_rate_below_min"


def test_hashes_are_sha256_of_the_compiled_in_texts(merged):
    """Each of the six digests equals hashlib's digest of the WGSL file it names."""
    hashes = json.loads(merged)["hashes"]
    assert set(hashes) == set(HASHED)
    for name, file in HASHED.items():
        text = (SHADERS / file).read_bytes()
        assert text, file
        assert hashes[name] == hashlib.sha256(text).hexdigest(), name
