#!/usr/bin/env bash
# Builds the collector (release) and runs it on the bundled example.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
cmake --preset release
cmake --build --preset release --target LogGleaner
echo "The collector cannot configure itself from the example yet: this run shows its"
echo "usage text and exits with code 1."
# The example configuration keeps its data logs, status files and debug log here.
mkdir -p build/example/datalogs build/example/status build/example/log
set +e
build/release/bin/LogGleaner -c examples/loggleaner.conf examples/debug.log
echo "exit code: $?"
