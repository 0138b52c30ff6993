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
fail() {
  echo "FAIL: $*" >&2
  # What the instances said, so that a failure explains itself.
  [ -s "$runtime/app.log" ] && sed 's/^/  app: /' "$runtime/app.log" >&2
  exit 1
}

# A lock folder of the test's own, so that no other instance interferes.
export XDG_RUNTIME_DIR=$runtime QT_QPA_PLATFORM=offscreen
lock="$runtime/quillbrook-$(id -u).lock"

# Whether process $1 holds the lock. Read from /proc/locks rather than tried
# with flock(1): a probe that takes the lock, however briefly, can make a
# starting instance believe that another one runs.
holds_lock() {
  local inode
  inode=$(stat -c %i "$lock" 2>/dev/null) || return 1
  grep -Eq "FLOCK +ADVISORY +WRITE +$1 +[0-9a-f]+:[0-9a-f]+:$inode " /proc/locks
}

# Starts an instance in the background and waits until it holds the lock.
start_holder() {
  "$app" >>"$runtime/app.log" 2>&1 &
  pids+=($!)
  holder=$!
  for _ in $(seq 100); do
    holds_lock "$holder" && return 0
    if ! kill -0 "$holder" 2>/dev/null; then
      wait "$holder" && status=0 || status=$?
      fail "the instance ended (status $status) instead of running"
    fi
    sleep 0.1
  done
  fail "the instance never took the lock"
}

# A second start ends by itself, with status 0 and nothing printed (but for
# Qt's own notes on an unset or shared XDG_RUNTIME_DIR).
expect_silent_end() {
  local out status=0
  out=$(timeout 20 "$app" 2>&1) || status=$?
  out=$(grep -v '^QStandardPaths: ' <<<"$out" || true)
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
kill -9 "$holder"
wait "$holder" 2>/dev/null || true

# Another user cannot stop the window from starting. Where XDG_RUNTIME_DIR is
# unset, or names a folder others may write, a lock that another user planted
# there (and holds) is not honoured: the lock lives in the user's own state
# folder, made 0700.
shared=$runtime/shared
mkdir -m 1777 "$shared"
planted="$shared/quillbrook-$(id -u).lock"
touch "$planted"
chmod 666 "$planted"
if [ "$(id -u)" -eq 0 ]; then chown 65534:65534 "$planted"; fi
# One process holds it (flock(1) would leave its child holding the test's output).
python3 -c 'import fcntl, sys, time; f = open(sys.argv[1], "a"); fcntl.flock(f, fcntl.LOCK_EX); time.sleep(600)' \
  "$planted" </dev/null >/dev/null 2>&1 &
pids+=($!)
planted_inode=$(stat -c %i "$planted")
for _ in $(seq 50); do grep -Eq "FLOCK +ADVISORY +WRITE +$! +[0-9a-f]+:[0-9a-f]+:$planted_inode " /proc/locks && break; sleep 0.1; done
home=$runtime/home
mkdir -m 700 "$home"
export HOME=$home TMPDIR=$shared
for case in unset shared; do
  if [ "$case" = unset ]; then unset XDG_RUNTIME_DIR; else export XDG_RUNTIME_DIR=$shared; fi
  lock="$home/.local/state/quillbrook/quillbrook-$(id -u).lock"
  start_holder
  [ "$(stat -c %a "$home/.local/state/quillbrook")" = 700 ] || fail "$case: the state folder is not private"
  expect_silent_end "$case: a second start with the lock in the state folder"
  kill -9 "$holder"
  wait "$holder" 2>/dev/null || true
done
echo "instance_test: passed"
