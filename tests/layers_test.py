#!/usr/bin/env python3
"""The folders of src/ are the layers, and each folder's CMakeLists.txt says with
target_link_libraries which layers it links: that graph, read from the CMake files alone, is the
one statement of the links. This test fails when it breaks a policy: a cycle, a world tool that
reaches the store, the game or the platform, or a source file that includes a header of a layer
its folder does not link (directly or through the layers it links; the compiler refuses that
too, as each folder's headers are seen only by the targets that link it: this names the file
and the edge). Given the README, it also fails when the README's list of links is not the graph.

    layers_test.py SRC_DIR [README]   check (and compare the README's list)
    layers_test.py --print SRC_DIR    print the list as the README holds it
    layers_test.py --self-test        each policy broken in a made-up tree is caught
"""
import os
import re
import sys
import tempfile

# The world tools read worlds through the world library alone.
TOOLS = {"cli", "map", "check", "find"}
NEVER_FOR_TOOLS = {"store", "game", "platform"}
README_BEGIN = "<!-- links: made by tests/layers_test.py --print src; source.layers compares -->"
README_END = "<!-- end of links -->"


def cmake_links(source_dir):
    """Layer -> layers its targets link directly, read from each folder's CMakeLists.txt."""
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


def readme_list(links):
    """The links as the README lists them: lowest layers first (by the longest chain below
    each), then by name."""
    depth = {}

    def height(layer, path=()):
        if layer not in depth:
            below = [height(lower, path + (layer,)) for lower in links.get(layer, ()) if lower not in path]
            depth[layer] = 1 + max(below, default=-1)
        return depth[layer]

    lines = []
    for layer in sorted(links, key=lambda name: (height(name), name)):
        lower = sorted(links[layer], key=lambda name: (height(name), name))
        lines.append(f"- `{layer}` → " + (", ".join(f"`{name}`" for name in lower) or "nothing"))
    return "\n".join(lines)


def problems_in(source_dir, readme=None):
    links = cmake_links(source_dir)
    problems = []
    for layer in sorted(links):
        reached = closure(links, layer)
        if layer in reached:
            problems.append(f"{layer} links itself through {sorted(links[layer])}")
        if layer in TOOLS and reached & NEVER_FOR_TOOLS:
            problems.append(f"{layer} is a world tool and links {sorted(reached & NEVER_FOR_TOOLS)}")
    for layer in sorted(os.listdir(source_dir)):
        directory = os.path.join(source_dir, layer)
        if not os.path.isdir(directory):
            continue
        allowed = closure(links, layer) | {layer}
        for root, _, names in os.walk(directory):
            for name in sorted(names):
                if not name.endswith((".cpp", ".hpp")):
                    continue
                path = os.path.join(root, name)
                with open(path, encoding="utf-8") as f:
                    includes = re.findall(r'^#include "([^"/]+)/[^"]+"', f.read(), re.M)
                for included in includes:
                    if included not in allowed:
                        problems.append(f"{path}: includes {included}/, which {layer} does not link")
    if readme is not None:
        with open(readme, encoding="utf-8") as f:
            text = f.read()
        found = re.search(re.escape(README_BEGIN) + r"\n(.*?)\n" + re.escape(README_END), text, re.S)
        wanted = readme_list(links)
        if not found:
            problems.append(f"{readme}: no list of links between \"{README_BEGIN}\" and \"{README_END}\"")
        elif found.group(1) != wanted:
            problems.append(f"{readme}: the list of links is not the CMake files' graph; it is:\n{wanted}")
    return problems


def self_test():
    """A small tree that keeps every policy, then each policy broken in it, must be caught."""
    def tree(files):
        root = tempfile.mkdtemp(prefix="larch-layers-")
        for name, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
            with open(os.path.join(root, name), "w", encoding="utf-8") as f:
                f.write(text)
        return root

    good = {
        "world/CMakeLists.txt": "add_library(larch_world w.cpp)\n",
        "world/w.cpp": "",
        "store/CMakeLists.txt": "add_library(larch_store s.cpp)\ntarget_link_libraries(larch_store PUBLIC larch_world)\n",
        "store/s.cpp": '#include "world/w.hpp"\n',
        "find/CMakeLists.txt": "add_library(larch_find_lib f.cpp)\ntarget_link_libraries(larch_find_lib PUBLIC larch_world)\n",
        "find/f.cpp": '#include "world/w.hpp"\n',
    }
    broken = {
        "a tool linking the store": {"find/CMakeLists.txt": "add_library(larch_find_lib f.cpp)\n"
                                     "target_link_libraries(larch_find_lib PUBLIC larch_world larch_store)\n"},
        "a cycle": {"world/CMakeLists.txt": "add_library(larch_world w.cpp)\n"
                    "target_link_libraries(larch_world PRIVATE larch_store)\n"},
        "an include of a layer not linked": {"find/f.cpp": '#include "store/s.hpp"\n'},
    }
    failures = []
    if problems_in(tree(good)):
        failures.append(f"the good tree has problems: {problems_in(tree(good))}")
    for what, change in broken.items():
        if not problems_in(tree({**good, **change})):
            failures.append(f"{what} was not caught")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


def main(argv):
    if argv[:1] == ["--self-test"]:
        return self_test()
    if argv[:1] == ["--print"]:
        print(readme_list(cmake_links(argv[1])))
        return 0
    problems = problems_in(argv[0], argv[1] if len(argv) > 1 else None)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
