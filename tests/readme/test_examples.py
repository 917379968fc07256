"""The README's Python examples run as they stand: each in a fresh interpreter,
in an empty folder, under a timeout. A picture an example writes must show
something, every picture it names must be there, and a line it prints must
read as the comment beside its print() says; a comment beside any other line,
which no run could check, fails. Python code the README shows outside a
```python block would escape this, so it fails too."""

import ast
import io
import pathlib
import re
import sys
import textwrap
import tokenize

import numpy as np
import pytest
from PIL import Image

from child_process import run_to_end
from source_scan import ROOT

README = (ROOT / "README.md").read_text()
# A fenced block, indented or not (in a list item): ``` or ~~~, three or more,
# closed by a run of the same character at least as long.
FENCE = re.compile(r"^[ \t]*(?P<fence>`{3,}|~{3,})[ \t]*(?P<info>[^\n]*)\n(?P<code>.*?)"
                   r"^[ \t]*(?P=fence)[`~]*[ \t]*$\n?", re.M | re.S)
PICTURE_SUFFIXES = (".png", ".jpg", ".jpeg", ".gif", ".tif", ".tiff", ".bmp")
TIMEOUT = 300  # seconds: the first GPU use of a fresh process compiles its shaders


def line_of(offset):
    return README.count("\n", 0, offset) + 1


def fenced_blocks():
    """(language, code, line) of each fenced block, its code dedented."""
    return [((m.group("info").split() or [""])[0], textwrap.dedent(m.group("code")), line_of(m.start()))
            for m in FENCE.finditer(README)]


def indented_blocks(text):
    """(code, line) of each run of lines indented by four spaces or more after
    a blank line (Markdown's other code block, or code in a list item), in
    `text` with its fenced blocks blanked."""
    found, lines = [], text.splitlines()
    for i, line in enumerate(lines):
        if line.startswith("    ") and line.strip() and (i == 0 or not lines[i - 1].strip()):
            block = []
            for follow in lines[i:]:
                if follow.strip() and not follow.startswith("    "):
                    break
                block.append(follow)
            found.append(("\n".join(block), i + 1))
    return found


def looks_like_python(code):
    return bool(re.search(r"^\s*(import |from \w+ import )|\bmervane\.\w+\(", code, re.M))


BLOCKS = fenced_blocks()
EXAMPLES = [(code, line) for language, code, line in BLOCKS if language == "python"]


def test_every_python_example_is_in_a_python_block():
    blanked = FENCE.sub(lambda m: "\n" * m.group(0).count("\n"), README)
    hidden = [f"README.md:{line}" for code, line in indented_blocks(blanked) if looks_like_python(code)]
    hidden += [f"README.md:{line} ({language or 'no language'})" for language, code, line in BLOCKS
               if language != "python" and looks_like_python(code)]
    assert not hidden, f"Python examples outside a ```python block, which no test runs: {hidden}"
    assert EXAMPLES, "the README shows no ```python example"


def printed_comments(code):
    """(comments, unchecked): for each top-level print() to standard output in
    `code`, in order, the comment after it on its last line, or None; and the
    numbers of the other lines that end in a comment."""
    lines = code.splitlines()
    comments, checked = [], set()
    for node in ast.parse(code).body:
        call = node.value if isinstance(node, ast.Expr) else None
        if (isinstance(call, ast.Call) and getattr(call.func, "id", None) == "print"
                and not any(k.arg == "file" for k in call.keywords)):
            rest = lines[node.end_lineno - 1][node.end_col_offset:]
            comments.append(rest.split("#", 1)[1].strip() if "#" in rest else None)
            checked.add(node.end_lineno)
    ends_in_comment = {t.start[0] for t in tokenize.generate_tokens(io.StringIO(code).readline)
                       if t.type == tokenize.COMMENT and t.line.strip()[0] != "#"}
    return comments, sorted(ends_in_comment - checked)


def shows_something(path):
    """Whether the picture at `path` is more than one colour: its commonest
    colour covers less than 99 % of it."""
    pixels = np.asarray(Image.open(path).convert("RGBA")).reshape(-1, 4)
    _, counts = np.unique(pixels, axis=0, return_counts=True)
    return counts.max() < 0.99 * len(pixels)


@pytest.mark.parametrize("code", [code for code, _ in EXAMPLES],
                         ids=[f"README.md:{line}" for _, line in EXAMPLES])
def test_the_example_runs_as_it_stands(code, tmp_path):
    expected, unchecked = printed_comments(code)
    assert not unchecked, (f"comments beside lines {unchecked} of the example: only a print()'s comment "
                           "is checked (say what it prints); put others on a line of their own")
    (tmp_path / "example.py").write_text(code)
    status, stdout, stderr = run_to_end([sys.executable, "example.py"], TIMEOUT, cwd=tmp_path)
    assert status != "hung", f"still running after {TIMEOUT} s"
    assert status == 0, stderr[-3000:]

    printed = stdout.splitlines()
    assert len(printed) == len(expected), f"{len(expected)} print() calls, {len(printed)} lines: {stdout!r}"
    wrong = [(want, got) for want, got in zip(expected, printed) if want is not None and got != want]
    assert not wrong, f"(the comment, what was printed): {wrong}"

    suffixes = "|".join(re.escape(s) for s in PICTURE_SUFFIXES)
    named = re.findall(rf"[\"']([\w./-]+(?:{suffixes}))[\"']", code, re.I)
    missing = [name for name in named if not any(tmp_path.rglob(pathlib.PurePath(name).name))]
    assert not missing, f"pictures the example names but did not write: {missing}"
    pictures = [p for p in sorted(tmp_path.rglob("*")) if p.suffix.lower() in PICTURE_SUFFIXES]
    blank = [str(p.relative_to(tmp_path)) for p in pictures if not shows_something(p)]
    assert not blank, f"blank pictures: {blank}"
