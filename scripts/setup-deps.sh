#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing
# (python3 runs the whole-program tests; dpkg-dev and file let CPack find the package's
# shared-library dependencies).
set -euo pipefail
packages=(cmake ninja-build g++ libssl-dev libgtest-dev libgmock-dev libbenchmark-dev python3
          dpkg-dev file)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y "${missing[@]}"
fi
