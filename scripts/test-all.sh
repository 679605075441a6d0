#!/bin/bash
# Runs every test: the host's GoogleTest suite under ctest, bounded fuzzing of
# four host targets, the interface's type check (vue-tsc), its Vitest suite
# against the real host core, and the end-to-end suite in the real window
# under Xvfb.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/setup.sh || exit 1
source scripts/node-path.sh || exit 1
scripts/build.sh all || exit 1

status=0
passed=0
failed=0

# What the caller's keyring folder holds (names, modes, sizes, times, contents),
# to show the run left it as it was.
caller_keyrings="${XDG_DATA_HOME:-$HOME/.local/share}/keyrings"
keyrings_now() {
  if [ -d "$caller_keyrings" ]; then
    (cd "$caller_keyrings" && find . -printf '%p %m %s %T@\n' | sort && find . -type f -exec sha256sum {} + | sort)
  else
    echo "no folder"
  fi
}
keyrings_before=$(keyrings_now)
# Everything the tests start runs in a home of the run's own.
source scripts/own-home.sh

count() { # name exit-code passed failed
  local bad=$4
  # A suite that failed outside its tests (a hook, a crash) still counts as one failure.
  [ "$2" -ne 0 ] && [ "$bad" -eq 0 ] && bad=1
  passed=$((passed + $3)); failed=$((failed + bad))
  if [ "$2" -ne 0 ]; then status=1; echo "== $1: FAILED"; else echo "== $1: ok"; fi
}

echo "== host tests (ctest)"
ctest --test-dir build/host --output-on-failure -j"$(nproc)" 2>&1 | tee build/ctest.log
rc=${PIPESTATUS[0]}
line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' build/ctest.log | tail -1)
total=$(echo "$line" | sed -E 's/.* out of ([0-9]+).*/\1/'); bad=$(echo "$line" | sed -E 's/.*passed, ([0-9]+) tests failed.*/\1/')
# A skipped test did not pass (the Secret Service ones run inside secret_service).
skipped=$(grep -cE '^[[:space:]]*[0-9]+ - .* \(Skipped\)$' build/ctest.log)
count "host tests" "$rc" "$(( ${total:-0} - ${bad:-0} - skipped ))" "${bad:-0}"

echo "== fuzzing the bridge's request decoding, the page's call messages, the scope matcher and the SQL statement guard (20 s each)"
host/fuzz/run.sh build/fuzz 20 > build/fuzz.log 2>&1
rc=$?
grep -E '^(== |Done )' build/fuzz.log
# One per target: those that ran their time out passed; one that started and stopped failed.
started=$(grep -c '^== .* for [0-9]*s$' build/fuzz.log)
finished=$(grep -c '^Done [0-9]* runs' build/fuzz.log)
count "fuzzing" "$rc" "$finished" $((started - finished))

echo "== interface type check (vue-tsc)"
(cd ui && npx vue-tsc --noEmit)
rc=$?
count "type check" "$rc" $((rc == 0 ? 1 : 0)) $((rc == 0 ? 0 : 1))

echo "== interface tests (vitest)"
export QUILLORY_TESTHOST="$root/build/host/quillory-testhost"
(cd ui && npx vitest run --reporter=default --reporter=json --outputFile=../build/vitest.json)
rc=$?
read -r p f < <(node -e 'try{const r=require(process.argv[1]);console.log(r.numPassedTests,r.numFailedTests)}catch{console.log(0,0)}' "$root/build/vitest.json")
count "interface tests" "$rc" "$p" "$f"

echo "== end-to-end tests (real window under Xvfb)"
export QUILLORY_APP="$root/build/host/quillory-automation"
# A private D-Bus session with an unlocked keyring serves the credential store.
(cd ui && xvfb-run -a -s "-screen 0 1600x1200x24" dbus-run-session -- bash -c \
  'echo -n e2e | gnome-keyring-daemon --unlock --components=secrets >/dev/null
   exec npx vitest run --config e2e/vitest.config.ts --reporter=default --reporter=json --outputFile=../build/e2e.json')
rc=$?
read -r p f < <(node -e 'try{const r=require(process.argv[1]);console.log(r.numPassedTests,r.numFailedTests)}catch{console.log(0,0)}' "$root/build/e2e.json")
count "end-to-end tests" "$rc" "$p" "$f"

echo "== the caller's keyring folder ($caller_keyrings)"
if [ "$(keyrings_now)" = "$keyrings_before" ]; then
  count "the caller's keyring left as it was" 0 1 0
else
  echo "the run changed $caller_keyrings"
  count "the caller's keyring left as it was" 1 0 1
fi

echo "all: $passed passed, $failed failed"
exit $status
