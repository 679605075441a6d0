#!/bin/bash
# Makes a signed update package and its feed from a build:
#   scripts/make-update.sh [options] SOURCE SECRET_KEY BASE_URL OUT_DIR
# SOURCE is a build folder (laid out with `cmake --install`) or an install
# tree (the folder holding the program and resources/). SECRET_KEY is a
# minisign secret key; BASE_URL the HTTPS address the package is served from.
# OUT_DIR receives quillory-{version}-linux-x86_64.tar.gz, its .minisig and
# latest.json, the feed to publish at /quillory/updates/latest.json.
# Options: --notes FILE (release notes, plain text), --program NAME (the
# program in the tree, default quillory).
set -euo pipefail

notes=""
program=quillory
while [ $# -gt 0 ]; do
  case "$1" in
    --notes) notes=$(cat "$2"); shift 2 ;;
    --program) program=$2; shift 2 ;;
    *) break ;;
  esac
done
if [ $# -ne 4 ]; then
  sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
fi
source=$1 key=$2 base=${3%/} out=$4
case "$base" in
  https://*) ;;
  *) echo "the package address must be an HTTPS address: $base" >&2; exit 2 ;;
esac
for tool in minisign objcopy tar python3; do
  command -v "$tool" >/dev/null || { echo "$tool is needed (scripts/setup.sh installs it)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -f "$source/CMakeCache.txt" ]; then
  cmake --install "$source" --prefix "$work/prefix" >/dev/null
  source="$work/prefix/lib/quillory"
fi
[ -x "$source/$program" ] || { echo "no program $program in $source" >&2; exit 1; }
# Users download the program without its debug information.
tree="$work/tree"
cp -a "$source" "$tree"
objcopy --strip-debug "$tree/$program"

# The version the program itself reports, read from its own section.
objcopy -O binary --only-section=.quillory_version "$tree/$program" "$work/version"
version=$(tr -d '\0' < "$work/version")
[ -n "$version" ] || { echo "$tree/$program carries no version" >&2; exit 1; }

mkdir -p "$out"
name="quillory-$version-linux-x86_64.tar.gz"
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime=@0 -C "$tree" -czf "$out/$name" .
minisign -S -s "$key" -m "$out/$name" -x "$out/$name.minisig" -t "quillory $version linux-x86_64" >/dev/null

python3 - "$version" "$base/$name" "$out/$name.minisig" "$notes" > "$out/latest.json" <<'PY'
import base64, datetime, json, sys
version, url, signature, notes = sys.argv[1:5]
with open(signature, 'rb') as f:
    signed = base64.b64encode(f.read()).decode()
print(json.dumps({
    'version': version,
    'notes': notes,
    'date': datetime.datetime.now(datetime.timezone.utc).strftime('%Y-%m-%dT%H:%M:%SZ'),
    'platforms': {'linux-x86_64': {'url': url, 'signature': signed}},
}, indent=2))
PY
echo "$out/$name"
