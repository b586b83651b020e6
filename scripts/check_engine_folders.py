#!/usr/bin/env python3
"""Checks that the engine's folders depend one way: no file includes a header of a folder above its own.

The order, lowest first (the README's "What is here" draws it):
  external  console reporting (tellwick), expressions (numrik), literals (kurlo), the engine error
  misc      settings, screen, projection, tint and the property language
  load      reader, Tiled forms, tilesets, group walking
  layer     the layer classes, tile shapes, the edit queue
  map       the built map and its camera
  run       view updates: camera control, tile culling, tile animation
  top       loading and assembling a map (core, assembly)
  front     Quarrow.hpp and Quarrow.cpp

A folder may include its own headers and those of any folder below it; a folder that is not in
the order is an error too, so that a new one is placed on purpose.
"""

import argparse
import os
import re
import sys

ORDER = ["external", "misc", "load", "layer", "map", "run", "top", "front"]
VERSION = "1.0"

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"](Quarrow/[^">]+)[">]')


def folder_of(path):
    """The folder of an engine path, as a file's location or an include names it."""
    for prefix in ("Quarrow/include/Quarrow/quarrow_core/", "Quarrow/quarrow_core/"):
        if path.startswith(prefix):
            rest = path[len(prefix):]
            return rest.split("/", 1)[0] if "/" in rest else "top"
    if path.startswith("Quarrow/include/Quarrow/") or path.startswith("Quarrow/"):
        return "front"
    return None


def include_folder(target):
    # Includes name public headers as "Quarrow/..." as well, without the include/ folder.
    return folder_of(target)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("root", nargs="?", default=".", help="the repository root (default: the current folder)")
    parser.add_argument("--version", action="version", version="%(prog)s " + VERSION)
    parser.add_argument("--graph", action="store_true", help="print the folder graph found (folder -> folders it includes) on stdout")
    args = parser.parse_args()

    if not os.path.isdir(os.path.join(args.root, "Quarrow")):
        print(f"check_engine_folders: no Quarrow/ folder under {args.root!r}; give the repository root", file=sys.stderr)
        return 2
    rank = {name: i for i, name in enumerate(ORDER)}
    faults = []
    graph = {}
    for dirpath, _, names in os.walk(os.path.join(args.root, "Quarrow")):
        for name in sorted(names):
            if not name.endswith((".cpp", ".hpp", ".h")):
                continue
            full = os.path.join(dirpath, name)
            path = os.path.relpath(full, args.root).replace(os.sep, "/")
            source = folder_of(path)
            if source not in rank:
                faults.append(f"{path}: folder {source!r} is not in the order {ORDER}; place it in scripts/check_engine_folders.py")
                continue
            with open(full, encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    target = include_folder(match.group(1))
                    if target not in rank:
                        faults.append(f"{path}:{number}: includes {match.group(1)}, of folder {target!r}, which is not in the order")
                        continue
                    if target != source:
                        graph.setdefault(source, set()).add(target)
                    if rank[target] > rank[source]:
                        faults.append(f"{path}:{number}: {source} includes {match.group(1)}, of {target}, a folder above it")
    if args.graph:
        for source in ORDER:
            below = sorted(graph.get(source, ()), key=rank.get)
            print(f"{source} -> {', '.join(below) if below else '(nothing)'}")
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"check_engine_folders: {len(faults)} include(s) against the order {' <- '.join(ORDER)}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
