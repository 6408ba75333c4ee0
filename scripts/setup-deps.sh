#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing (as root,
# or through sudo; without either it names the packages and the command to run as root,
# exit code 1). python3 runs the whole-program tests; dpkg-dev and file let CPack find the
# package's shared-library dependencies; strace kills a run at each of its file changes
# in the crash tests.
set -euo pipefail
source "$(dirname "$0")/lib/debian-packages.sh"
ensure_packages setup-deps.sh cmake ninja-build g++ libssl-dev libgtest-dev libgmock-dev \
  libbenchmark-dev python3 dpkg-dev file strace || exit 1
