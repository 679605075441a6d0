#!/bin/sh
# A per-user install into a fresh home, then the uninstall the README gives:
# nothing of the program is left, nor a folder only it needed, and what the
# user had there before is untouched.
set -eu
build=${1:?usage: run.sh <build folder> <uninstall script>}
uninstall=${2:?usage: run.sh <build folder> <uninstall script>}
home=$(mktemp -d "${TMPDIR:-/tmp}/quillory-per-user-XXXXXX")
# cmake --install writes its list into the build folder: a real install's list is put back.
list="$build/install_manifest.txt"
kept=$(mktemp "${TMPDIR:-/tmp}/quillory-kept-manifest-XXXXXX")
if [ -f "$list" ]; then cp "$list" "$kept"; else rm -f "$kept"; fi
trap 'if [ -f "$kept" ]; then mv "$kept" "$list"; else rm -f "$list"; fi; rm -rf "$home"' EXIT
prefix="$home/.local"
mkdir -p "$prefix/bin" "$prefix/share/applications"
echo "[Desktop Entry]" > "$prefix/share/applications/other.desktop"
before=$(cd "$home" && find . | sort)

manifest="$home/install_manifest.txt"
cmake --install "$build" --prefix "$prefix" >/dev/null
cp "$build/install_manifest.txt" "$manifest"
[ -x "$prefix/bin/quillory" ] || { echo "the install made no $prefix/bin/quillory" >&2; exit 1; }
# What an update adds to the program's folder goes with it.
mkdir -p "$prefix/lib/quillory/.quillory-previous" && : > "$prefix/lib/quillory/.quillory-previous/quillory"

"$uninstall" "$manifest"
rm "$manifest"
after=$(cd "$home" && find . | sort)
# The folders a desktop keeps for every program may stay; nothing else may.
shared='^\./\.local/(lib|share/doc|share/icons|share/icons/hicolor|share/man)$'
left=$(printf '%s\n' "$after" | grep -vxF -e "$before" | grep -vE "$shared" || true)
if [ -n "$left" ]; then
  echo "left after the uninstall:" >&2
  printf '%s\n' "$left" >&2
  exit 1
fi
missing=$(printf '%s\n' "$before" | grep -vxF -e "$after" || true)
if [ -n "$missing" ]; then
  echo "removed what the user had before:" >&2
  printf '%s\n' "$missing" >&2
  exit 1
fi
