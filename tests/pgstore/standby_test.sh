#!/usr/bin/env bash
# The reading commands against a real hot standby: a primary and a
# standby streaming from it, both the tests' own; every reading command
# works there and a change is refused with one line.
# Usage: standby_test.sh VORTAN_TOOL
set -u
tool=$1
here=$(cd "$(dirname "$0")" && pwd)
primary=$(mktemp -d /tmp/vortan-pgp-XXXXXX)
standby=$(mktemp -d /tmp/vortan-pgs-XXXXXX)
work=$(mktemp -d)
cleanup() {
  bash "$here/test_server.sh" stop "$standby"
  bash "$here/test_server.sh" stop "$primary"
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

bash "$here/test_server.sh" start "$primary" >/dev/null || exit 1
psql -h "$primary" -U postgres -qc "CREATE DATABASE v ENCODING 'UTF8' TEMPLATE template0" postgres || exit 1
on_primary="postgresql:///v?host=$primary&user=postgres&log=team"
on_standby="postgresql:///v?host=$standby&user=postgres&log=team"
cd "$work" || exit 1
export HOME=$work TZ=UTC NETNAME=kim
"$tool" init "$on_primary" >/dev/null || fail "init on the primary"
for i in 1 2 3; do
  "$tool" add "$on_primary" FN01=T-$i FN04=Acme --date 2026-12-17 --start 0$i:00 --stop 0$i:30 --memo "memo $i" \
    >/dev/null || fail "add $i on the primary"
done
bash "$here/test_server.sh" standby "$primary" "$standby" >/dev/null || exit 1
# Wait for the standby to have replayed the primary's last change.
"$tool" add "$on_primary" FN01=T-4 FN04=Zeta --date 2026-12-17 --start 05:00 --stop 06:00 >/dev/null
for _ in $(seq 1 100); do
  [ "$(psql -h "$standby" -U postgres -Atc 'SELECT count(*) FROM vortan_team' v 2>/dev/null)" = 4 ] && break
  sleep 0.1
done

out=$("$tool" list "$on_standby" 2>&1) || fail "list on the standby: $out"
[[ $out == *T-4* && $out == *T-1* ]] || fail "list on the standby shows: $out"
out=$("$tool" report --by FN04 "$on_standby" 2>&1) || fail "report on the standby: $out"
[[ $out == *Acme*1:30* ]] || fail "report on the standby shows: $out"
out=$("$tool" export --jsonl "$on_standby" 2>&1) || fail "export on the standby: $out"
[[ $out == *'"memo": "memo 2"'* ]] || fail "export on the standby shows: $out"
out=$("$tool" check "$on_standby" 2>&1) || fail "check on the standby: $out"
[[ $out == "sound: 4 records, 0 deleted, 4 memos" ]] || fail "check on the standby says: $out"

out=$("$tool" add "$on_standby" FN01=x --date 2026-12-17 --start 07:00 --stop 08:00 2>&1)
code=$?
[ $code -eq 4 ] || fail "add on the standby: exit $code"
[ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || fail "add on the standby told more than one line: $out"
[[ $out == *"takes no changes"* ]] || fail "add on the standby says: $out"
out=$("$tool" delete 1 "$on_standby" 2>&1)
[ $? -eq 4 ] || fail "delete on the standby was not refused: $out"
[ "$(psql -h "$primary" -U postgres -Atc 'SELECT count(*) FROM vortan_team WHERE NOT deleted' v)" = 4 ] ||
  fail "the primary changed"

if [ $failures -eq 0 ]; then
  echo "1 passed, 0 failed"
else
  echo "0 passed, 1 failed"
  exit 1
fi
