#!/usr/bin/env bash
# Unpacks Debian's libpng source package (with Debian's patches applied) into
# a fixed cache folder outside the repository, for the Windows build to
# cross-compile, and prints the unpacked path. The tree also holds the PNG
# suite images (contrib/pngsuite, contrib/testpngs).
set -euo pipefail
exec bash "$(dirname "$0")/fetch_debian_source.sh" libpng libpng1.6 png.h CMakeLists.txt
