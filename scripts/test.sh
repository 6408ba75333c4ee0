#!/usr/bin/env bash
# Builds everything under AddressSanitizer and UndefinedBehaviorSanitizer and runs every
# test; then builds the Debian package (a release build in build/package/) and runs the
# tests of the installed collector and the package. Usage: scripts/test.sh [ctest
# arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
# A headless browser and promtool check the report's HTML page and metrics; those tests
# skip, saying why, when the packages cannot be installed.
source scripts/lib/debian-packages.sh
browser=chromium-headless-shell
apt-cache show "$browser" >/dev/null 2>&1 || browser=chromium
ensure_packages test.sh "$browser" prometheus ||
  echo "test.sh: going on without them: the browser and promtool tests will skip" >&2
cmake --preset asan
cmake --build --preset asan
ctest --preset asan -j "$(nproc)" "$@"
ctest --preset package -j "$(nproc)" "$@"
