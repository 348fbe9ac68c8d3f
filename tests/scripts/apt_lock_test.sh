#!/usr/bin/env bash
# The package install waits while another package manager holds the lock, and fails at once on
# any other error. apt-get is replaced by a fake that reports a held lock a given number of times.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/deps.sh"
fake="$(mktemp -d)"
trap 'rm -rf "$fake"' EXIT
cat >"$fake/apt-get" <<'FAKE'
#!/usr/bin/env bash
n=$(cat "$FAKE_COUNT" 2>/dev/null || echo 0)
echo $((n + 1)) >"$FAKE_COUNT"
if [ "$n" -lt "$FAKE_LOCKED_TIMES" ]; then
  echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (unattended-upgr)" >&2
  exit 100
fi
[ "$FAKE_OTHER_ERROR" = 1 ] && { echo "E: Unable to locate package nope" >&2; exit 100; }
exit 0
FAKE
chmod +x "$fake/apt-get"
export PATH="$fake:$PATH" FAKE_COUNT="$fake/count" TOVEK_APT_LOCK_POLL=0
fail=0
check() { if eval "$2"; then :; else echo "FAIL: $1" >&2; fail=1; fi; }

# Held twice, then free: succeeds after three tries and says what it waits for.
rm -f "$FAKE_COUNT"
out="$(FAKE_LOCKED_TIMES=2 FAKE_OTHER_ERROR=0 TOVEK_APT_LOCK_WAIT=10 tovek_apt "" install x 2>&1)"
check "waits and succeeds" '[ $? -eq 0 ] && [ "$(cat "$FAKE_COUNT")" = 3 ]'
check "says it waits" '[[ "$out" == *"waiting for the package manager'"'"'s lock"*"held by process 4242 (unattended-upgr)"* ]]'

# Another error: no waiting, the error is shown.
rm -f "$FAKE_COUNT"
out="$(FAKE_LOCKED_TIMES=0 FAKE_OTHER_ERROR=1 TOVEK_APT_LOCK_WAIT=10 tovek_apt "" install nope 2>&1)"; st=$?
check "other errors fail at once" '[ $st -ne 0 ] && [ "$(cat "$FAKE_COUNT")" = 1 ] && [[ "$out" == *"Unable to locate package nope"* ]]'

# Held for longer than the wait: gives up and says so.
rm -f "$FAKE_COUNT"
TOVEK_APT_LOCK_POLL=1
out="$(FAKE_LOCKED_TIMES=99 FAKE_OTHER_ERROR=0 TOVEK_APT_LOCK_WAIT=2 tovek_apt "" install x 2>&1)"; st=$?
check "gives up after the wait" '[ $st -ne 0 ] && [[ "$out" == *"gave up waiting for the package manager'"'"'s lock after 2s"* ]]'
exit $fail
