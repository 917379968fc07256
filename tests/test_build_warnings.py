"""Every C++ target builds with the project's warning flags, among them a
dropped Result as an error: a target added without them would let a failed
call go unnoticed. The build prints no warning, so a new one stands out."""

import re

import pytest

from source_scan import ROOT

CMAKE = (ROOT / "CMakeLists.txt").read_text()
BUILD_LOG = ROOT / "build" / "pip-build.log"  # written by scripts/run.sh before it runs the tests
PLACE = re.compile(r"\.\./\.\./(?:src|tests|bench)/[^:\s]+:\d+")


def test_a_dropped_result_is_an_error():
    flags = re.search(r"set\(MERVANE_WARNINGS ([^)]*)\)", CMAKE)
    assert flags and "-Werror=unused-result" in flags.group(1).split()


def test_every_target_builds_with_the_warning_flags():
    targets = re.findall(r"^\s*(?:add_executable|add_library|Python_add_library)\((\w+)", CMAKE, re.M)
    assert "mervane_core" in targets and "mervane_cpp_tests" in targets
    without = [t for t in targets
               if not re.search(rf"target_compile_options\({t} PRIVATE \$\{{MERVANE_WARNINGS\}}", CMAKE)]
    assert not without, f"targets built without ${{MERVANE_WARNINGS}}: {without}"


# What the build may print that warns: a compiler or linker warning, a note a
# header prints with #pragma message (a deprecated header), CMake's own warnings
# (a policy not set, a deprecated call).
WARNING = re.compile(r": warning: |#pragma message|^\s*CMake (?:Deprecation )?Warning")
CMAKE_PLACE = re.compile(r"CMake .*Warning.* at ([^ ]+:\d+)")


def test_the_last_build_printed_no_warning():
    """The build logged by scripts/run.sh printed no compiler, linker or CMake warning and no
    deprecation note (an incremental build logs those of the files it compiled again; ccache
    replays a cached file's)."""
    if not BUILD_LOG.exists():
        pytest.skip(f"no {BUILD_LOG.relative_to(ROOT)}: the package was not built by scripts/run.sh")
    lines = BUILD_LOG.read_text(errors="replace").splitlines()
    found = []
    for i, line in enumerate(lines):
        if not WARNING.search(line):
            continue
        if cmake := CMAKE_PLACE.search(line):
            # "CMake Warning (policy) at src/x.cmake:8 (find_package):", the text on the lines after.
            text = " ".join(l.strip() for l in lines[i + 1:i + 3])
            found.append(f"{cmake.group(1)}: {line.strip()} {text}")
            continue
        # The project's file and line: on the warning's line, or the last one
        # that an include or inlining trace before it names.
        place = next((m.group(0) for l in reversed(lines[:i + 1]) if (m := PLACE.search(l))), "?")
        found.append(f"{place}: {line.split(': ', 1)[-1].strip()}")
    assert not found, f"{len(found)} warnings in {BUILD_LOG}:\n" + "\n".join(found)
