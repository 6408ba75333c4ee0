#!/usr/bin/env bash
# The scripts' package helper (scripts/lib/debian-packages.sh) with stand-ins for id,
# dpkg, apt-get and sudo: who installs what, and what a user without root and without
# sudo is told. Prints one line per failing case and "N passed, N failed".
set -euo pipefail
helper=$(cd "$(dirname "$0")/../.." && pwd)/scripts/lib/debian-packages.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Stand-ins: `id -u` prints $FAKE_UID; `dpkg -s P` succeeds for the packages in
# $FAKE_INSTALLED; apt-get and sudo write their arguments to $FAKE_CALLS and do nothing
# else. Only these and env are on the PATH (sudo only when the case has it).
mkdir -p "$work/bin" "$work/bin-sudo"
cat >"$work/bin/id" <<'STUB'
#!/bin/sh
echo "$FAKE_UID"
STUB
cat >"$work/bin/dpkg" <<'STUB'
#!/bin/sh
for p in $FAKE_INSTALLED; do [ "$p" = "$2" ] && exit 0; done
exit 1
STUB
cat >"$work/bin/apt-get" <<'STUB'
#!/bin/sh
echo "apt-get $* [${DEBIAN_FRONTEND:-}]" >>"$FAKE_CALLS"
STUB
cat >"$work/bin-sudo/sudo" <<'STUB'
#!/bin/sh
echo "sudo $*" >>"$FAKE_CALLS"
STUB
chmod +x "$work"/bin/* "$work"/bin-sudo/*
ln -s "$(command -v env)" "$work/bin/env"

passed=0
failed=0
# check NAME UID SUDO(yes|no) INSTALLED EXPECTED_STATUS EXPECTED_CALLS EXPECTED_STDERR
# (calls joined with " | "; the expected standard error is a part of it, empty for none)
check() {
  local name=$1 uid=$2 sudo=$3 installed=$4 want_status=$5 want_calls=$6 want_err=$7
  local path=$work/bin status=0
  [ "$sudo" = yes ] && path=$work/bin-sudo:$path
  : >"$work/calls"
  DEBIAN_FRONTEND= FAKE_UID=$uid FAKE_INSTALLED=$installed FAKE_CALLS=$work/calls PATH=$path \
    /bin/bash -c 'source "$1"; ensure_packages test.sh pkg-a pkg-b' _ "$helper" \
    >"$work/out" 2>"$work/err" || status=$?
  local calls err
  calls=$(sed ':a;N;$!ba;s/\n/ | /g' "$work/calls")
  err=$(cat "$work/err")
  local problems=()
  [ "$status" = "$want_status" ] || problems+=("exit code $status, wanted $want_status")
  [ "$calls" = "$want_calls" ] || problems+=("calls '$calls', wanted '$want_calls'")
  if [ -z "$want_err" ]; then
    [ -z "$err" ] || problems+=("standard error '$err', wanted none")
  elif [[ "$err" != *"$want_err"* ]]; then
    problems+=("standard error '$err' lacks '$want_err'")
  fi
  if [ ${#problems[@]} -eq 0 ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $name: ${problems[*]}"
  fi
}

check "nothing missing" 1000 no "pkg-a pkg-b" 0 "" ""
check "root installs what is missing" 0 no "pkg-a" 0 \
  "apt-get update [] | apt-get install -y pkg-b [noninteractive]" ""
check "a user with sudo installs through it" 1000 yes "" 0 \
  "sudo apt-get update | sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y pkg-a pkg-b" ""
check "without root and sudo: what to run, exit code 1" 1000 no "pkg-b" 1 "" \
  "test.sh: these Debian packages are missing: pkg-a
Installing them needs root, and sudo is not available here. As root, run:
  apt-get update && apt-get install -y pkg-a"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
