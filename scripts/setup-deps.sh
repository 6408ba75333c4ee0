#!/usr/bin/env bash
# Installs the Debian packages the build needs, when any is missing (as root, or through
# sudo; without either it names the packages and the command to run as root, exit code 1).
set -euo pipefail
source "$(dirname "$0")/lib/debian-packages.sh"
ensure_packages setup-deps.sh cmake ninja-build g++ libssl-dev libgtest-dev libgmock-dev \
  libbenchmark-dev || exit 1
