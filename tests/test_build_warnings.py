"""Every C++ target builds with the project's warning flags, among them a
dropped Result as an error: a target added without them would let a failed
call go unnoticed."""

import re

from source_scan import ROOT

CMAKE = (ROOT / "CMakeLists.txt").read_text()


def test_a_dropped_result_is_an_error():
    flags = re.search(r"set\(MERVANE_WARNINGS ([^)]*)\)", CMAKE)
    assert flags and "-Werror=unused-result" in flags.group(1).split()


def test_every_target_builds_with_the_warning_flags():
    targets = re.findall(r"^\s*(?:add_executable|add_library|Python_add_library)\((\w+)", CMAKE, re.M)
    assert "mervane_core" in targets and "mervane_cpp_tests" in targets
    without = [t for t in targets
               if not re.search(rf"target_compile_options\({t} PRIVATE \$\{{MERVANE_WARNINGS\}}", CMAKE)]
    assert not without, f"targets built without ${{MERVANE_WARNINGS}}: {without}"
