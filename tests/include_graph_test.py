#!/usr/bin/env python3
"""Every source file includes only headers of its own module or of modules earlier in this order,
the order of the README's code map: the module include graph has no cycle, and no include runs
from a lower room up to a higher one."""
import os
import re
import sys

ORDER = ["noise", "image", "platform", "game/math", "game/text", "game/tiles", "game/chunk",
         "game/terrain", "game/chunk_file", "game/world_lock", "game/world_info", "tools",
         "game/world", "game/streaming", "game/controls", "game/player", "game/draw",
         "game/png_write", "game/png_write_stb", "game/screenshot", "game/options", "game/locations", "game/worlds", "game/app", "map",
         "check", "main", "web_main"]
GROUPS = {"noise", "image", "platform", "tools", "map", "check"}  # directories that are one module


def module_of(path):
    """The module of a path relative to src/, such as "game/world.cpp" or "platform/../x.hpp"."""
    path = os.path.normpath(path)
    directory, name = os.path.split(path)
    if directory in GROUPS:
        return directory
    return os.path.join(directory, os.path.splitext(name)[0]) if directory else \
        os.path.splitext(name)[0]


def main(source_dir):
    problems = []
    for root, _, files in os.walk(source_dir):
        for name in sorted(files):
            if not name.endswith((".cpp", ".hpp")):
                continue
            path = os.path.join(root, name)
            module = module_of(os.path.relpath(path, source_dir))
            with open(path, encoding="utf-8") as f:
                includes = re.findall(r'^#include "([^"]+)"', f.read(), re.M)
            for included in includes:
                target = module_of(included)
                if target == module:
                    continue
                if module not in ORDER or target not in ORDER:
                    problems.append(f"{path}: {module} or {target} has no place in the order")
                elif ORDER.index(target) > ORDER.index(module):
                    problems.append(f"{path}: {module} includes {included}, which comes after it")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
