#!/usr/bin/env bash
# Builds the collector (release) and runs it on the bundled example: the debug log
# examples/debug.log is collected into data logs under build/example/datalogs/, which the
# verifier then checks. A second run finds nothing new and continues where the first
# stopped. Run from anywhere; everything stays inside the checkout.
set -euo pipefail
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
build/release/bin/LogGleaner -c examples/loggleaner.conf examples/debug.log
echo "exit code: $?"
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
echo "== Where the next run continues (status file):"
cat "$example"/status/*.status
echo
echo "== Second run: nothing new in the debug log, nothing written"
build/release/bin/LogGleaner -c examples/loggleaner.conf examples/debug.log
echo "exit code: $?"
ls -l "$example/datalogs"
