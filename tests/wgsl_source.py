"""A WGSL source as the module compiles it: each include line replaced by the
file it names, read from the including file's folder."""

import os
import re


def assembled_wgsl(path):
    folder = os.path.dirname(path)
    with open(path, encoding="utf-8", newline="") as fh:
        text = fh.read()
    return re.sub(r'^#include "(.+)"\n', lambda m: assembled_wgsl(os.path.join(folder, m.group(1))), text,
                  flags=re.M)
