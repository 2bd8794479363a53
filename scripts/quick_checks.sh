#!/bin/sh
# The checks that take seconds: the format check (clang-format, the root
# .clang-format) and the layering check (the includes run downward, as
# docs/architecture.md draws them). scripts/test.sh runs them before any
# build; the pre-commit hook of scripts/install_hooks.sh before each commit.
set -eu
cd "$(dirname "$0")/.."
echo "== format"
sh scripts/format.sh --check
echo "== layers"
python3 scripts/check_layers.py
