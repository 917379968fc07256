"""Source scans: the uses of a name in the project's files, so that a test can
fail naming the file and line of each use outside the one place meant for it."""

import pathlib
import re

ROOT = pathlib.Path(__file__).resolve().parents[1]
CPP_SUFFIXES = (".cpp", ".hpp", ".h", ".inc")


def line_matches(text, pattern):
    """(line, match) of every match of `pattern` in `text`."""
    for number, line in enumerate(text.splitlines(), 1):
        for m in pattern.finditer(line):
            yield number, m.group(0)


def cpp_matches(text, pattern):
    """(line, match) of every match of `pattern` in C++ `text` outside comments."""
    text = re.sub(r"/\*.*?\*/", lambda m: "\n" * m.group().count("\n"), text, flags=re.S)
    yield from line_matches("\n".join(line.split("//", 1)[0] for line in text.splitlines()), pattern)


def uses(places, suffixes, find, skip=()):
    """"path:line: match" of every (line, match) that `find` yields for the
    text of a file among `places`: files, and the files with one of
    `suffixes` in folders searched through; the files in `skip` left out."""
    found = []
    for place in places:
        paths = [p for p in sorted(place.rglob("*")) if p.suffix in suffixes] if place.is_dir() else [place]
        for path in paths:
            if path in skip or not path.is_file():
                continue
            for number, what in find(path.read_text(errors="replace")):
                found.append(f"{path.relative_to(ROOT)}:{number}: {what}")
    return found
