#!/bin/sh
# Sets up the machine, builds every target (native with sanitizers, i386
# through qemu-i386, ThreadSanitizer, and the Windows DLL with the Windows
# tier: the real quindral.dll and the Windows tools run under Wine) and runs
# every test.
set -eu
cd "$(dirname "$0")/.."
# Style and layering first: a fault there fails in seconds, before any build.
command -v clang-format >/dev/null && command -v python3 >/dev/null || bash scripts/setup.sh
sh scripts/quick_checks.sh

bash scripts/setup.sh

for preset in native i386 tsan mingw; do
    echo "== $preset: configure and build"
    cmake --preset "$preset"
    cmake --build --preset "$preset"
    echo "== $preset: tests"
    if [ "$preset" = mingw ]; then
        # The Windows tier needs a machine that runs 32-bit programs.
        if ! why=$(sh scripts/can_run_32bit.sh); then
            echo "== windows tier: SKIPPED, $why; the DLL is only checked by reading it"
        fi
        start=$(date +%s)
        ctest --preset mingw
        echo "== windows tier and DLL checks: $(( $(date +%s) - start )) s"
    else
        ctest --preset "$preset"
    fi
done

echo "== fuzz: a bounded run of every target"
sh fuzz/fuzz.sh 45

echo "all builds and tests passed"
