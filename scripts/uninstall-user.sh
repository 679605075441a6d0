#!/bin/bash
# Removes a per-user install made with `cmake --install build/host --prefix …`:
# the files it wrote (listed in its manifest), what updates added to the
# program's folder, and the folders it made that are left empty. The folders a
# desktop keeps for every program (bin, share/applications, the icon theme, …)
# stay, as does anything else found in them.
# usage: scripts/uninstall-user.sh [build/host/install_manifest.txt]
set -euo pipefail
manifest=${1:-build/host/install_manifest.txt}
program=$(grep -m1 '/lib/quillory/quillory$' "$manifest") || {
  echo "$manifest lists no installed program (lib/quillory/quillory)." >&2
  exit 1
}
prefix=${program%/lib/quillory/quillory}

xargs -d '\n' rm -f < "$manifest"
rm -rf "$prefix/lib/quillory"

shared() {
  case "$1" in
    "$prefix" | "$prefix/bin" | "$prefix/lib" | "$prefix/share" | "$prefix/share/applications" | \
      "$prefix/share/icons" | "$prefix/share/icons/hicolor" | "$prefix/share/doc" | "$prefix/share/man") return 0 ;;
  esac
  [[ "$1" != "$prefix"/* ]]
}
# Each file's folder and those above it, while they are empty and the install's own.
sed 's|/[^/]*$||' "$manifest" | sort -u | while read -r folder; do
  while ! shared "$folder" && [ -d "$folder" ] && rmdir "$folder" 2>/dev/null; do folder=${folder%/*}; done
done
