#!/usr/bin/env bash
# Unpacks a Debian source package (with Debian's patches applied) into a
# fixed cache folder outside the repository, for the Windows build to
# cross-compile, and prints the unpacked path.
#
# usage: fetch_debian_source.sh NAME PACKAGE FILE...
#   NAME     the cache folder's name (NAME-src)
#   PACKAGE  the source package (apt-get source PACKAGE=VERSION)
#   FILE     files the unpacked tree must hold to count as whole
#
# Idempotent and non-interactive; prints the path at once when already done.
# The newest version listed is tried first, then older ones: the mirror may
# list a version whose files it no longer has. Needs the deb-src entry and
# the source lists that scripts/setup.sh provides.
set -euo pipefail

if [ "$#" -lt 3 ]; then
  echo "usage: fetch_debian_source.sh NAME PACKAGE FILE..." >&2
  exit 2
fi
name=$1
package=$2
shift 2
required=("$@")

if [ "$(id -u)" -eq 0 ]; then
  cache=/var/cache/quindral/$name-src
else
  cache="${XDG_CACHE_HOME:-$HOME/.cache}/quindral/$name-src"
fi
marker="$cache/unpacked-path"

whole() {
  local f
  for f in "${required[@]}"; do
    [ -f "$1/$f" ] || return 1
  done
}

print_if_done() {
  if [ -f "$marker" ]; then
    local path
    path=$(cat "$marker")
    if whole "$path"; then
      echo "$path"
      exit 0
    fi
  fi
}

print_if_done
mkdir -p "$cache"
# One fetch at a time (several build folders may configure at once).
exec 9>"$cache/.lock"
flock 9
print_if_done

# Versions listed for the source package, newest first.
mapfile -t listed < <(apt-cache showsrc "$package" </dev/null 2>/dev/null | sed -n 's/^Version: //p' | sort -u)
if [ "${#listed[@]}" -eq 0 ]; then
  echo "fetch_debian_source: no source version of $package listed (run scripts/setup.sh first)" >&2
  exit 1
fi
versions=()
for v in "${listed[@]}"; do
  i=0
  while [ "$i" -lt "${#versions[@]}" ] && dpkg --compare-versions "${versions[$i]}" gt "$v"; do
    i=$((i + 1))
  done
  versions=("${versions[@]:0:$i}" "$v" "${versions[@]:$i}")
done

for v in "${versions[@]}"; do
  work=$(mktemp -d "$cache/fetch.XXXXXX")
  echo "fetch_debian_source: trying $package=$v" >&2
  if (cd "$work" && apt-get source -q "$package=$v" </dev/null >&2); then
    unpacked=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -n 1)
    if [ -n "$unpacked" ] && whole "$unpacked"; then
      dest="$cache/$package-$v"
      rm -rf "$dest"
      mv "$unpacked" "$dest"
      rm -rf "$work"
      printf '%s\n' "$dest" >"$marker.tmp"
      mv "$marker.tmp" "$marker"
      echo "$dest"
      exit 0
    fi
  fi
  rm -rf "$work"
done

echo "fetch_debian_source: no listed version of $package could be downloaded and unpacked" >&2
exit 1
