#!/bin/sh
# Exits 0 when this machine runs 32-bit x86 programs (which Wine needs);
# otherwise prints why not and exits 1.
set -u
dir=$(mktemp -d) || { echo "no temporary folder"; exit 1; }
trap 'rm -rf "$dir"' EXIT
printf 'int main(void) { return 0; }\n' > "$dir/probe.c"
if ! out=$(gcc -m32 -static -o "$dir/probe" "$dir/probe.c" 2>&1); then
    echo "gcc -m32 -static cannot build a 32-bit program: $(printf '%s' "$out" | head -n 1)"
    exit 1
fi
if ! out=$("$dir/probe" 2>&1); then
    echo "a static 32-bit program does not start: $(printf '%s' "$out" | head -n 1)"
    exit 1
fi
exit 0
