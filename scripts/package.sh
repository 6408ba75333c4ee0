#!/usr/bin/env bash
# Builds the Debian package: a release build for the prefix /usr in build/package/, then
# build/package/loggleaner_<version>-1_<architecture>.deb. Install it with
#   apt-get install ./build/package/loggleaner_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
cmake --preset package
cmake --build --preset package
cpack --preset package
ls -l build/package/loggleaner_*.deb
