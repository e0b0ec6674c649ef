#!/usr/bin/env python3
"""Checks the layering of src/: every quoted include that names a file of another src/ folder
must point down the order below, and no two folders may include each other through any chain.
Each folder of src/formats/ (one output format: its format class beside its writer) counts as a
folder of its own, named formats/<name>: a format may include the pipeline and below, never
another format. The files directly in src/formats/ (the entry points that run each format) sit
above every format.

    python3 scripts/check_layers.py [SRC_DIR]

Prints each offending include and exits 1; prints the folder graph and exits 0 when the tree
holds. A new folder must be given its place in LAYERS before it can be included from another.
"""
import os
import re
import sys

# The formats, side by side: none may include another.
FORMATS = ["formats/word", "formats/text", "formats/json", "formats/html", "formats/markdown", "formats/rtf",
           "formats/pptx", "formats/ofd", "formats/image", "formats/shells"]

# Bottom first. Folders on one line form one layer and may include each other (they are built
# into one library); anything else may only include folders of lower layers.
LAYERS = [
    ["utils", "vistrel"],
    ["model"],
    ["fonts"],
    ["layout"],
    ["pdf"],
    ["graphics"],
    ["paragraphs"],
    ["lists"],
    ["vision"],
    ["tables"],
    ["composition"],
    ["conversion"],
    FORMATS,
    ["formats"],
    ["api"],
]

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def folder_of(src, path):
    rel = os.path.relpath(path, src)
    if rel.startswith(".."):
        return None
    parts = rel.split(os.sep)
    if parts[0] == "formats" and len(parts) > 2:
        return "formats/" + parts[1]
    return parts[0]


def main():
    src = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "src"))
    rank = {name: i for i, layer in enumerate(LAYERS) for name in layer}
    problems = []
    edges = {}
    for folder, _, files in os.walk(src):
        for name in files:
            if not name.endswith((".h", ".hpp", ".c", ".cc", ".cpp")):
                continue
            path = os.path.join(folder, name)
            here = folder_of(src, path)
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = None
                    for base in (folder, src):
                        candidate = os.path.normpath(os.path.join(base, m.group(1)))
                        if os.path.isfile(candidate):
                            target = candidate
                            break
                    if target is None:
                        continue
                    there = folder_of(src, target)
                    if there is None or there == here:
                        continue
                    edges.setdefault(here, set()).add(there)
                    where = f"{os.path.relpath(path, src)}:{number}: includes {m.group(1)}"
                    if here not in rank or there not in rank:
                        unknown = here if here not in rank else there
                        problems.append(f"{where} (folder '{unknown}' has no place in LAYERS)")
                    elif rank[there] > rank[here]:
                        problems.append(f"{where} ({here} sits below {there})")
                    elif rank[there] == rank[here] and here in FORMATS:
                        problems.append(f"{where} (a format includes another format)")
    # A cycle through folders of one layer is a cycle all the same.
    def reaches(start, goal, seen):
        for nxt in edges.get(start, ()):
            if nxt == goal:
                return True
            if nxt not in seen:
                seen.add(nxt)
                if reaches(nxt, goal, seen):
                    return True
        return False
    for a in sorted(edges):
        for b in sorted(edges[a]):
            if a < b and reaches(b, a, set()):
                problems.append(f"include cycle between {a}/ and {b}/")
    if problems:
        print("layering broken:")
        for p in problems:
            print("  " + p)
        return 1
    for a in sorted(edges, key=lambda n: rank.get(n, -1)):
        print(f"{a} -> {', '.join(sorted(edges[a], key=lambda n: rank.get(n, -1)))}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
