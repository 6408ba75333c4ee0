#!/usr/bin/env bash
# Builds the collector (release) and runs it on the bundled example: the debug log
# examples/debug.log is collected into data logs under build/example/datalogs/, which the
# verifier then checks. A second run finds nothing new and continues where the first
# stopped. Run from anywhere; everything stays inside the checkout.
set -euo pipefail
# Any step that fails stops the script and says which one, with its exit code (for the
# collector: 2 a source failed, 1 the configuration is broken).
trap 'echo "example.sh: the step \"$BASH_COMMAND\" failed with exit code $?" >&2' ERR
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
cmake --preset release
cmake --build --preset release --target LogGleaner flexlog-verify

example=build/example
rm -rf "$example"
mkdir -p "$example/datalogs" "$example/status" "$example/log"
# The collector's registry stand-in: where its own debug log goes at start-up.
printf '[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorin\\Client]\nStartupLogDir=REG_SZ:%s/log/\n' \
  "$PWD/$example" > "$example/registry"
export QUORIN_REGISTRY="$PWD/$example/registry"
# The example server's wall clock runs in Oslo: the collector reads its times in the
# machine's zone (a source may name a fixed offset of its own with "timezone").
export TZ=Europe/Oslo

echo "== First run: build/release/bin/LogGleaner -c examples/loggleaner.conf examples/debug.log"
build/release/bin/LogGleaner -c examples/loggleaner.conf --verbose examples/debug.log
echo "exit code: 0 (every source collected)"
echo
echo "== Data logs written (one file per source and UTC day):"
ls -l "$example/datalogs"
first=$(ls "$example/datalogs" | head -n 1)
echo
echo "== The start of $first:"
head -n 16 "$example/datalogs/$first"
echo "..."
echo
echo "== The verifier checks every section's layout and checksum:"
build/release/bin/flexlog-verify "$example"/datalogs/*
echo
echo "== Where the next run continues (LogGleaner --check reads the status, writes nothing):"
build/release/bin/LogGleaner --check -c examples/loggleaner.conf
echo
echo "== Second run: nothing new in the debug log, nothing written"
build/release/bin/LogGleaner -c examples/loggleaner.conf --verbose examples/debug.log
echo "exit code: 0 (every source collected)"
ls -l "$example/datalogs"
