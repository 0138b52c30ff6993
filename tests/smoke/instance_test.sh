#!/usr/bin/env bash
# One instance at a time: a second start ends at once and silently while the
# first runs, and a start after the first was killed with SIGKILL runs.
#   instance_test.sh QUILLBROOK
set -euo pipefail
app=$1
runtime=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  rm -rf "$runtime"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A lock folder of the test's own, so that no other instance interferes.
export XDG_RUNTIME_DIR=$runtime QT_QPA_PLATFORM=offscreen
lock="$runtime/quillbrook-$(id -u).lock"

# Starts an instance in the background and waits until it holds the lock.
start_holder() {
  "$app" >/dev/null 2>&1 &
  pids+=($!)
  holder=$!
  for _ in $(seq 100); do
    [ -e "$lock" ] && ! flock -n "$lock" true && return 0
    kill -0 "$holder" 2>/dev/null || fail "the instance ended instead of running"
    sleep 0.1
  done
  fail "the instance never took the lock"
}

# A second start ends by itself, with status 0 and nothing printed.
expect_silent_end() {
  local out status=0
  out=$(timeout 20 "$app" 2>&1) || status=$?
  [ "$status" -eq 0 ] || fail "$1: the second start ended with status $status"
  [ -z "$out" ] || fail "$1: the second start printed: $out"
}

start_holder
first=$holder
expect_silent_end "first running"
kill -0 "$first" 2>/dev/null || fail "the second start disturbed the first"

kill -9 "$first"
wait "$first" 2>/dev/null || true
start_holder
expect_silent_end "after SIGKILL, the new instance running"
echo "instance_test: passed"
