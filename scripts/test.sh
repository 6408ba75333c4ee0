#!/usr/bin/env bash
# Builds everything under AddressSanitizer and UndefinedBehaviorSanitizer and runs every
# test; then builds the Debian package (a release build in build/package/) and runs the
# tests of the installed collector and the package. Usage: scripts/test.sh [ctest
# arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
cmake --preset asan
cmake --build --preset asan
ctest --preset asan -j "$(nproc)" "$@"
ctest --preset package -j "$(nproc)" "$@"
