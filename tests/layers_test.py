#!/usr/bin/env python3
"""The folders of src/ are the layers. LINKS is which layers each one links, as its CMakeLists.txt
says with target_link_libraries: this test fails when the two differ, when the links form a
cycle, or when a source file includes a header of a layer its folder does not link (directly or
through the layers it links). The compiler refuses the last too, as each folder's headers are
seen only by the targets that link it; this names the file and the edge."""
import os
import re
import sys

# Layer -> the layers its targets link directly, lowest layers first.
LINKS = {
    "base": set(),
    "noise": set(),
    "fs": set(),
    "image": {"fs"},
    "world": {"base", "noise", "fs"},
    "platform": {"base", "image", "fs"},
    "store": {"world"},
    "cli": {"world"},
    "game": {"store", "platform", "world", "cli"},
    "map": {"world", "cli", "image"},
    "check": {"world", "cli"},
    "find": {"world", "cli"},
}
# The world tools read worlds through the world library alone.
TOOLS = {"cli", "map", "check", "find"}
NEVER_FOR_TOOLS = {"store", "game", "platform"}


def cmake_links(source_dir):
    """Layer -> layers, read from each folder's CMakeLists.txt."""
    target_layer = {}
    calls = {}
    for layer in sorted(os.listdir(source_dir)):
        path = os.path.join(source_dir, layer, "CMakeLists.txt")
        if not os.path.isfile(path):
            continue
        with open(path, encoding="utf-8") as f:
            text = re.sub(r"#[^\n]*", "", f.read())
        for target in re.findall(r"add_library\(\s*(\w+)", text):
            target_layer[target] = layer
        calls[layer] = re.findall(r"target_link_libraries\(\s*([^)]*)\)", text, re.S)
    links = {layer: set() for layer in calls}
    for layer, bodies in calls.items():
        for body in bodies:
            for word in body.split()[1:]:
                if word in target_layer and target_layer[word] != layer:
                    links[layer].add(target_layer[word])
    return links


def closure(links, layer, seen=None):
    seen = set() if seen is None else seen
    for lower in links.get(layer, ()):
        if lower not in seen:
            seen.add(lower)
            closure(links, lower, seen)
    return seen


def main(source_dir):
    problems = []
    found = cmake_links(source_dir)
    for layer in sorted(set(found) | set(LINKS)):
        if found.get(layer, set()) != LINKS.get(layer, set()):
            problems.append(f"{layer}: CMake links {sorted(found.get(layer, set()))}, "
                            f"the table says {sorted(LINKS.get(layer, set()))}")
    for layer in LINKS:
        if layer in closure(LINKS, layer):
            problems.append(f"{layer} links itself through {sorted(LINKS[layer])}")
        if layer in TOOLS and closure(LINKS, layer) & NEVER_FOR_TOOLS:
            problems.append(f"{layer} is a world tool and links "
                            f"{sorted(closure(LINKS, layer) & NEVER_FOR_TOOLS)}")
    for layer in sorted(os.listdir(source_dir)):
        directory = os.path.join(source_dir, layer)
        if not os.path.isdir(directory):
            continue
        allowed = closure(LINKS, layer) | {layer}
        for name in sorted(os.listdir(directory)):
            if not name.endswith((".cpp", ".hpp")):
                continue
            path = os.path.join(directory, name)
            with open(path, encoding="utf-8") as f:
                includes = re.findall(r'^#include "([^"/]+)/[^"]+"', f.read(), re.M)
            for included in includes:
                if included not in allowed:
                    problems.append(f"{path}: includes {included}/, which {layer} does not link")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
