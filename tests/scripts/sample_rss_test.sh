#!/usr/bin/env bash
# The soak's memory sampler reports a run's real peak even when the run is over before a second
# sample, and passes the command's exit status on.
set -u
sampler="$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/sample_rss.py"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
fail=0
check() { if eval "$2"; then :; else echo "FAIL: $1" >&2; fail=1; fi; }

# A short run that touches 96 MiB at once and exits with status 3.
/usr/bin/python3 "$sampler" "$dir/rss" "$dir/result" -- /usr/bin/python3 -c \
  'import sys; b = bytearray(96 << 20); sys.exit(3)' >"$dir/out" 2>&1
read -r status wall_ms peak <"$dir/result"
check "passes the exit status on (got $status)" '[ "$status" = 3 ]'
check "reports the peak of a short run (got $peak kB)" '[ "$peak" -ge $((96 * 1024)) ]'
check "samples are milliseconds and kB" '! grep -qvE "^[0-9]+ [0-9]+$" "$dir/rss"'
check "wall time is a number" '[[ "$wall_ms" =~ ^[0-9]+$ ]]'

# A run ended by a signal: 128 + the signal's number, as a shell reports it.
/usr/bin/python3 "$sampler" "$dir/rss" "$dir/result" -- /usr/bin/python3 -c \
  'import os, signal; os.kill(os.getpid(), signal.SIGKILL)' >"$dir/out" 2>&1
read -r status _ _ <"$dir/result"
check "a killed run reports 128 + 9 (got $status)" '[ "$status" = 137 ]'

# A bad command line names the usage.
/usr/bin/python3 "$sampler" "$dir/rss" >"$dir/out" 2>&1
check "a bad command line exits 2" '[ $? -eq 2 ] && grep -q "usage: sample_rss.py" "$dir/out"'
exit "$fail"
