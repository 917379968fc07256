"""Symbolizes sanitizer reports that were written unsymbolized (symbolize=0),
after the process that wrote them has ended.

    python scripts/symbolize_reports.py REPORT...

Each stack frame written as "#N 0xPC  (MODULE+0xOFFSET)" becomes
"#N 0xPC in FUNCTION FILE:LINE (MODULE+0xOFFSET)", one such line per function
inlined at that address, innermost first; the SUMMARY line gains the same for
its location. The module and offset stay on every line, so nothing written by
the runtime is lost. llvm-symbolizer is asked first where it is on PATH, then
addr2line (binutils, which comes with the compiler); what one leaves
unresolved or unplaced (no FILE:LINE) the next is asked; neither asks a debug
information server. A frame no tool resolves stays as written, and a report in
which nothing resolves, or whose process (the PID its name ends in) still runs
and may write more, stays byte for byte as written: it is named on standard
error. A zombie, or a process that started after the report was last written,
has not that report to write. Each report is replaced whole, never left half
written. The offsets are symbolized as written: the runtime already prints a return
address less one for the frames of callers."""

import glob
import os
import re
import shutil
import subprocess
import sys

FRAME = re.compile(
    r"^(?P<head>\s*#\d+ 0x[0-9a-fA-F]+)\s+\((?P<module>[^()]+?)\+(?P<offset>0x[0-9a-fA-F]+)\)(?P<tail>.*)$")
SUMMARY = re.compile(r"^(?P<head>SUMMARY: \S+: \S+) \((?P<module>[^()]+?)\+(?P<offset>0x[0-9a-fA-F]+)\)"
                     r"(?P<tail>(?: \(BuildId: [0-9a-fA-F]+\))?\s*)$")
TOOL_TIMEOUT = 300
# The tools' environment: no debuginfod server is asked for what is not on disk.
TOOL_ENV = {k: v for k, v in os.environ.items() if not k.startswith("DEBUGINFOD_")}


def find_tools():
    """(name, path) of each symbolizer on PATH, in the order they are asked."""
    tools = []
    llvm = shutil.which("llvm-symbolizer")
    if not llvm:
        versioned = []
        for folder in os.environ.get("PATH", "").split(os.pathsep):
            for path in glob.glob(os.path.join(folder or ".", "llvm-symbolizer-[0-9]*")):
                suffix = path.rsplit("-", 1)[1]
                if suffix.isdigit() and os.access(path, os.X_OK):
                    versioned.append((int(suffix), path))
        llvm = max(versioned)[1] if versioned else None
    if llvm:
        tools.append(("llvm-symbolizer", llvm))
    addr2line = shutil.which("addr2line")
    if addr2line:
        tools.append(("addr2line", addr2line))
    return tools


def known(function):
    return function and function != "??"


def placed(frames):
    return any(loc for _, loc in frames)


def location(text):
    """FILE:LINE[:COLUMN] without an unknown file or line, or None."""
    text = re.sub(r" \(discriminator \d+\)$", "", text.strip())
    if not text or text.startswith("??"):
        return None
    return re.sub(r":0(:0)?$", "", text)


def pairs(block):
    """[(function, location or None), ...] of a tool's lines for one address."""
    lines = block.strip("\n").split("\n")
    return [(lines[i], location(lines[i + 1])) for i in range(0, len(lines) - 1, 2)]


def run_llvm_symbolizer(path, module, offsets):
    out = subprocess.run(
        [path, "--inlining", "--demangle", "--functions=linkage", f"--obj={module}"],
        input="\n".join(offsets) + "\n", capture_output=True, text=True, timeout=TOOL_TIMEOUT, check=True,
        env=TOOL_ENV).stdout
    # One block per address: FUNCTION and FILE:LINE:COLUMN lines for each
    # inlined function, then an empty line.
    return {offset: pairs(block) for offset, block in zip(offsets, out.split("\n\n"))}


def run_addr2line(path, module, offsets):
    out = subprocess.run(
        [path, "--functions", "--inlines", "--demangle", "--addresses", "-e", module],
        input="\n".join(offsets) + "\n", capture_output=True, text=True, timeout=TOOL_TIMEOUT, check=True,
        env=TOOL_ENV).stdout
    # With --addresses each block starts with the address asked, then a
    # FUNCTION and a FILE:LINE line for each inlined function.
    blocks = re.split(r"^0x[0-9a-fA-F]+\n", out, flags=re.M)[1:]
    return {offset: pairs(block) for offset, block in zip(offsets, blocks)}


RUNNERS = {"llvm-symbolizer": run_llvm_symbolizer, "addr2line": run_addr2line}


def symbolize_module(tools, module, offsets, problems):
    """{offset: [(function, location or None), ...]} for the offsets resolved."""
    resolved, left = {}, list(offsets)
    if not os.path.isfile(module):
        return resolved
    for name, path in tools:
        if not left:
            break
        try:
            found = RUNNERS[name](path, module, left)
        except (OSError, subprocess.SubprocessError) as e:
            problems.append(f"{name} on {module}: {e}")
            continue
        for offset in left:
            frames = [(f, loc) for f, loc in found.get(offset, []) if known(f)]
            if frames and (offset not in resolved or placed(frames)):
                resolved[offset] = frames
        left = [o for o in left if not placed(resolved.get(o, []))]
    return resolved


def symbolize_text(text, tools, problems):
    """The report with its frames symbolized, how many frames it has and how
    many were symbolized."""
    lines = text.split("\n")
    frames_at = [FRAME.match(line) for line in lines]
    found_at = [m or SUMMARY.match(line) for m, line in zip(frames_at, lines)]
    wanted = {}
    for m in filter(None, found_at):
        wanted.setdefault(m["module"], set()).add(m["offset"].lower())
    resolved = {module: symbolize_module(tools, module, sorted(offsets), problems)
                for module, offsets in wanted.items()}
    out, count = [], 0
    for line, frame, found in zip(lines, frames_at, found_at):
        frames = resolved[found["module"]].get(found["offset"].lower()) if found else None
        if not frames:
            out.append(line)
            continue
        count += 1
        where = f"({found['module']}+{found['offset']}){found['tail']}"
        if not frame:  # the SUMMARY line
            function, loc = frames[0]
            out.append(f"{found['head']} {where.rstrip()} in {function}{' ' + loc if loc else ''}")
            continue
        for function, loc in frames:
            out.append(f"{found['head']} in {function}{' ' + loc if loc else ''} {where}")
    return "\n".join(out), sum(1 for m in frames_at if m), count


def may_still_write(pid, written):
    """Whether process `pid` runs and may be the one that wrote at `written`."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        with open("/proc/stat") as f:
            boot = next(int(line.split()[1]) for line in f if line.startswith("btime "))
    except (OSError, IndexError, StopIteration, ValueError):
        return False
    state, started = fields[0], boot + int(fields[19]) / os.sysconf("SC_CLK_TCK")
    return state not in ("Z", "X", "x") and started <= written + 1


def symbolize_file(path, tools):
    """Rewrites the report at `path`; the message for standard error when
    nothing in it could be symbolized, else None."""
    pid = path.rsplit(".", 1)[-1]
    if pid.isdigit() and may_still_write(int(pid), os.stat(path).st_mtime):
        return f"{path}: kept as written, unsymbolized (process {pid} still runs)"
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        text = f.read()
    problems = []
    new, frames, count = symbolize_text(text, tools, problems)
    if count == 0:
        if not frames:
            return None
        why = "; ".join(problems) if problems else (
            "no frame resolved" if tools else "no symbolizer (llvm-symbolizer or addr2line) on PATH")
        return f"{path}: kept as written, unsymbolized ({why})"
    folder, name = os.path.split(path)
    tmp = os.path.join(folder, f".{name}.symbolizing")
    with open(tmp, "w", encoding="utf-8", errors="surrogateescape") as f:
        f.write(new)
    os.replace(tmp, path)
    return None


def main(argv):
    tools = find_tools()
    status = 0
    for path in argv[1:]:
        try:
            message = symbolize_file(path, tools)
        except OSError as e:
            message, status = f"{path}: {e}", 1
        if message:
            print(f"symbolize_reports: {message}", file=sys.stderr)
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
