#!/bin/bash
# .ci/setup with dpkg-query, id and apt-get stubbed on PATH: nothing missing
# passes silently; missing packages stop an ordinary user at once with the
# one apt-get line, and are installed, those alone, for root.
# Usage: setup_test.sh SETUP_SCRIPT
set -u
setup=$1
stubs=$(mktemp -d)
trap 'rm -rf "$stubs"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Installed: everything but the packages named in $MISSING.
cat > "$stubs/dpkg-query" <<'STUB'
#!/bin/bash
pkg=${!#}
for m in $MISSING; do [[ $m == "$pkg" ]] && exit 1; done
printf 'install ok installed'
STUB
cat > "$stubs/id" <<'STUB'
#!/bin/bash
echo "$UID_STUB"
STUB
cat > "$stubs/apt-get" <<'STUB'
#!/bin/bash
echo "apt-get $*" >> "$APT_LOG"
STUB
chmod +x "$stubs"/*

run() {  # MISSING UID: sets out, code; apt-get calls in $stubs/apt.log
    rm -f "$stubs/apt.log"
    out=$(MISSING=$1 UID_STUB=$2 APT_LOG="$stubs/apt.log" PATH="$stubs:$PATH" bash "$setup" 2>&1)
    code=$?
}

run "" 1000
[[ $code -eq 0 && -z $out && ! -e $stubs/apt.log ]] || fail "nothing missing: exit $code, '$out'"

run "faketime libsqlite3-dev" 1000
[[ $code -ne 0 ]] || fail "a user with packages missing went on"
[[ $out == *"  sudo apt-get install libsqlite3-dev faketime" ]] || fail "the line to run: '$out'"
[[ $(grep -c 'apt-get install' <<< "$out") -eq 1 ]] || fail "not one apt-get line: '$out'"
[[ ! -e $stubs/apt.log ]] || fail "a user's run called apt-get"

run "zsh tmux" 0
[[ $code -eq 0 ]] || fail "root's install failed: $out"
grep -q '^apt-get install -y -q --no-install-recommends tmux zsh$' "$stubs/apt.log" ||
    fail "root's install: $(cat "$stubs/apt.log" 2>/dev/null)"
exit $((failures != 0))
