# Steps the window smoke scripts share, sourced by smoke_test.sh (Qt on Xvfb)
# and wine_window.sh (Win32 under Wine): failing, naming a step, bounded X
# requests, polling, and finding a visible window by its exact name.

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

step() { echo "-- $*"; }

# Every X request is bounded: a stuck server must fail the test, not hang it.
# xdotool reads and matches window names in the locale's encoding; CI has none.
x() { LC_ALL=C.UTF-8 timeout 10 "$@"; }

# Runs a command every 0.1 s until it prints something, at most $1 seconds.
poll() {
  local tries=$(($1 * 10)) out
  shift
  while ((tries-- > 0)); do
    out=$("$@" 2>/dev/null || true)
    if [ -n "$out" ]; then
      printf '%s\n' "$out"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# Runs a command every 0.1 s until it prints nothing, at most $1 seconds.
poll_empty() {
  local tries=$(($1 * 10))
  shift
  while ((tries-- > 0)); do
    [ -z "$("$@" 2>/dev/null || true)" ] && return 0
    sleep 0.1
  done
  return 1
}

# The visible windows named exactly $1.
visible_named() { x xdotool search --onlyvisible --name "^$1\$"; }
