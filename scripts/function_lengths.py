#!/usr/bin/env python3
"""Lists the longest functions of the C++ sources under the given folders.

usage: scripts/function_lengths.py [--most N] [--over LINES] [FOLDER...]   (default: src)

A function's length is counted in lines, from the first line of its signature
to its closing brace, blank and comment lines included. Bodies are found by
matching braces outside comments, strings and preprocessor lines: a brace
opened at namespace, extern "C" or class scope after a closing parenthesis is
a function body (member functions defined in a class count too). With --over,
exits 1 when a function is longer than LINES.
"""
import argparse
import os
import re
import sys

SOURCE_ENDINGS = (".cpp", ".h", ".c")


def strip_code(text):
    """The text with comments, string and character literals blanked (line breaks kept)
    and preprocessor lines emptied."""
    out = []
    i = 0
    n = len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            while i < n and text[i] != "\n":
                i += 1
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        elif c == 'R' and text.startswith('R"', i):
            close = text.find("(", i)
            delimiter = ")" + text[i + 2:close] + '"'
            end = text.find(delimiter, close)
            end = n if end < 0 else end + len(delimiter)
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(" " * (j + 1 - i))
            i = j + 1
        else:
            out.append(c)
            i += 1
    lines = "".join(out).split("\n")
    continued = False
    for k, line in enumerate(lines):
        if continued or line.lstrip().startswith("#"):
            continued = line.rstrip().endswith("\\")
            lines[k] = ""
    return lines


def functions(path):
    """(first line, last line, signature) of every function body in the file."""
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = strip_code(f.read())
    found = []
    stack = []  # kinds of the open braces: "scope", "class", "function", "other"
    statement = []  # (line, text) since the last ; { or } at this level
    for number, line in enumerate(lines, 1):
        for c in line:
            if c == "{":
                head = "".join(t for _, t in statement)
                inside = stack[-1][0] if stack else "scope"
                if inside in ("scope", "class") and re.search(r"\bnamespace\b|extern\s*$", head.strip()):
                    kind = "scope"
                elif inside in ("scope", "class") and re.search(r"\b(class|struct|union|enum)\b[^()]*$", head):
                    kind = "class"
                elif inside in ("scope", "class") and ")" in head and not re.search(r"=\s*$", head.strip()):
                    kind = "function"
                    first = next((ln for ln, t in statement if t.strip()), number)
                    signature = " ".join(head.split())
                    stack.append(("function", first, signature))
                    statement = []
                    continue
                else:
                    kind = "other"
                stack.append((kind, number, head))
                statement = []
            elif c == "}":
                if stack:
                    kind, first, head = stack.pop()
                    if kind == "function":
                        found.append((first, number, head))
                statement = []
            elif c == ";":
                statement = []
            else:
                if statement and statement[-1][0] == number:
                    statement[-1] = (number, statement[-1][1] + c)
                else:
                    statement.append((number, c))
        if statement and statement[-1][0] == number:
            statement[-1] = (number, statement[-1][1] + " ")
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("folders", nargs="*", default=["src"])
    parser.add_argument("--most", type=int, default=10)
    parser.add_argument("--over", type=int, default=0)
    args = parser.parse_args()
    rows = []
    for folder in args.folders:
        for root, _, names in os.walk(folder):
            for name in sorted(names):
                if name.endswith(SOURCE_ENDINGS):
                    path = os.path.join(root, name)
                    for first, last, signature in functions(path):
                        rows.append((last - first + 1, path, first, signature))
    rows.sort(key=lambda r: (-r[0], r[1], r[2]))
    for length, path, first, signature in rows[: args.most]:
        name = re.search(r"([~\w:]+)\s*\(", signature)
        print(f"{length:5d}  {path}:{first}  {name.group(1) if name else signature[:60]}")
    if args.over and rows and rows[0][0] > args.over:
        print(f"function_lengths: {sum(1 for r in rows if r[0] > args.over)} functions over {args.over} lines")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
