#!/usr/bin/env python3
"""Checks that the includes of src, sim, fuzz and tools run downward.

usage: scripts/check_layers.py [ROOT]   (default: the repository holding this script)

Reads every #include of the C and C++ sources (and assembly files) under src,
sim, fuzz and tools, finds the project file it names (next to the including
file, then under src/ or sim/), and checks it against the table below. Fails
on any include outside the table, naming the file, the line and the include.
The fuzz build's CMakeLists.txt is checked too: it links no module file.
"""
import os
import re
import sys

# Folders of src, and the folders each may include from (itself included).
SRC_ALLOWED = {
    "module": {"module", "serving", "catalogue", "preview", "core", "platform"},
    "serving": {"serving", "catalogue", "preview", "soft", "core", "platform"},
    "preview": {"preview", "soft", "core", "platform"},
    "catalogue": {"catalogue", "core", "platform"},
    "soft": {"soft", "platform"},
    "core": {"core", "platform"},
    "platform": {"platform"},
}
# The simulated hosts see the module only through its host contract.
SIM_ALLOWED_SRC = {"src/core/host_contract.h"}
SOURCE_ENDINGS = (".cpp", ".h", ".c", ".S")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


def resolve(root, including, name, quoted):
    """The include's project path relative to root, or None for a system or generated header."""
    candidates = []
    if quoted:
        candidates.append(os.path.join(os.path.dirname(including), name))
    candidates += [os.path.join(root, "src", name), os.path.join(root, "sim", name)]
    for candidate in candidates:
        if os.path.isfile(candidate):
            return os.path.relpath(os.path.normpath(candidate), root).replace(os.sep, "/")
    return None


def layer(path):
    """The folder of src a project path belongs to, or its top folder outside src."""
    parts = path.split("/")
    return parts[1] if parts[0] == "src" and len(parts) > 2 else parts[0]


def allowed(source, target):
    """None when `source` may include `target`, else why not."""
    top = source.split("/")[0]
    if top == "src":
        mine, theirs = layer(source), layer(target)
        if theirs not in SRC_ALLOWED.get(mine, set()):
            return f"{mine} may include {', '.join(sorted(SRC_ALLOWED.get(mine, ())))}, not {theirs}"
    elif top == "sim":
        if target.startswith("src/") and target not in SIM_ALLOWED_SRC:
            return "sim may include only the host contract of core (core/host_contract.h)"
    elif top == "fuzz":
        if layer(target) == "module" and target.startswith("src/"):
            return "fuzz reaches the parsers through core, not module files"
    return None


def check_fuzz_cmake(root):
    path = os.path.join(root, "fuzz", "CMakeLists.txt")
    faults = []
    if not os.path.isfile(path):
        return faults
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            code = line.split("#", 1)[0]
            if re.search(r"\bmodule/\S+\.cpp\b", code) or re.search(r"\bquindral_objs\b", code):
                faults.append(f"fuzz/CMakeLists.txt:{number}: {line.strip()}: the fuzz build links no module file")
    return faults


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    faults = []
    files = includes = 0
    for top in ("src", "sim", "fuzz", "tools"):
        for folder, _, names in os.walk(os.path.join(root, top)):
            for name in sorted(names):
                if not name.endswith(SOURCE_ENDINGS):
                    continue
                path = os.path.join(folder, name)
                source = os.path.relpath(path, root).replace(os.sep, "/")
                files += 1
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        target = resolve(root, path, match.group(2), match.group(1) == '"')
                        if target is None:
                            continue
                        includes += 1
                        why = allowed(source, target)
                        if why:
                            faults.append(f"{source}:{number}: #include {match.group(1)}{match.group(2)}"
                                          f"{'>' if match.group(1) == '<' else chr(34)} ({target}): {why}")
    faults += check_fuzz_cmake(root)
    for fault in faults:
        print(fault)
    if faults:
        print(f"check_layers: {len(faults)} dependencies outside the allowed table (docs/architecture.md)")
        return 1
    print(f"check_layers: {files} files, {includes} project includes, all within the allowed table")
    return 0


if __name__ == "__main__":
    sys.exit(main())
