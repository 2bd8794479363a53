#!/usr/bin/env bash
# Unpacks Debian's libimagequant source package (the C library, 2.x) into a
# fixed cache folder outside the repository, for the Windows build of
# quindral-convert to cross-compile, and prints the unpacked path.
set -euo pipefail
exec bash "$(dirname "$0")/fetch_debian_source.sh" libimagequant libimagequant libimagequant.h libimagequant.c \
  blur.c kmeans.c mediancut.c mempool.c nearest.c pam.c
