#!/usr/bin/python3
"""Writes the user guide of the Windows package: the README's sections for
modders (from "## User guide" up to the build sections, and the licences),
as plain text with Windows line ends.

    user_guide.py README.md OUTPUT"""
import sys

# Sections of the README that are for people building the project, not for
# modders.
FOR_BUILDERS = ("### Building", "## How it is built", "## What is simulated", "## Fuzzing", "## Performance")


def guide(readme):
    lines = readme.splitlines()
    out, keep = [], False
    for line in lines:
        if line.startswith("## User guide") or line.startswith("## Licences"):
            keep = True
        elif line.startswith(FOR_BUILDERS) or (line.startswith("## ") and not line.startswith("## Licences")):
            keep = line.startswith("## User guide")
        if keep:
            out.append(line)
    title = "Quindral: user guide for modders"
    return "\r\n".join([title, "=" * len(title), ""] + out).rstrip() + "\r\n"


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1], encoding="utf-8") as f:
        text = guide(f.read())
    with open(sys.argv[2], "w", encoding="utf-8", newline="") as f:
        f.write(text)


if __name__ == "__main__":
    main()
