#!/usr/bin/env bash
# Builds the Windows installer: the release build of the 64-bit programs (preset
# windows-x64-release, sharing the OpenSSL that scripts/test-windows.sh builds in
# build/windows-x64/openssl), then build/windows-x64-release/LogGleaner-<version>-x64.msi
# with wixl from packaging/windows/.
#
# Usage: scripts/package-windows.sh [--test]
#   --test  also builds a copy with a higher version (for the upgrade) and runs
#           tests/package/msi_test.py: the MSIs' tables, and install, collection, upgrade
#           and uninstall under Wine in a fresh Wine prefix.
#   LG_MSI_VERSION=<a.b.c> sets the MSI's version (default: the project's version, a.b.0).
#   LG_MSI_PRESET=windows-x64 packages the debug build that scripts/test-windows.sh made
#   (CI does, to test the installer without a second build of the programs); the MSI
#   lands in that preset's build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/debian-packages.sh

run_tests=0
case "${1:-}" in
  "") ;;
  --test) run_tests=1 ;;
  *) echo "usage: scripts/package-windows.sh [--test]" >&2; exit 2 ;;
esac

packages=(cmake ninja-build python3 g++-mingw-w64-x86-64-posix mingw-w64-tools
  binutils-mingw-w64-x86-64 dpkg-dev make perl wixl msitools)
preset=${LG_MSI_PRESET:-windows-x64-release}
[ "$run_tests" = 1 ] && packages+=(wine64)
# The debug preset builds the unit tests too.
[ "$preset" = windows-x64 ] && packages+=(googletest)
ensure_packages package-windows.sh "${packages[@]}" || exit 1

export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-2}
# The programs that packaging/windows/programs.wxs names (their targets: the names
# without ".exe").
programs=$(sed -n 's/.*Source="\$(var.BinDir)\/\([^"]*\)".*/\1/p' packaging/windows/programs.wxs)
start=$(date +%s)
cmake --preset "$preset" >/dev/null
# shellcheck disable=SC2086
cmake --build --preset "$preset" --target ${programs//.exe/}
echo "package-windows.sh: build of $preset took $(( $(date +%s) - start )) s"

build=build/$preset
project_version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

# make_msi VERSION OUTPUT: stages the files and builds one MSI.
make_msi() {
  local version=$1 output=$2
  if ! [[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]]; then
    echo "package-windows.sh: the MSI version must be a.b.c (numbers), not \"$version\"" >&2
    return 2
  fi
  local stage
  stage=$(cd "$(mktemp -d "$build/msi-stage.XXXXXX")" && pwd)
  mkdir -p "$stage/bin" "$stage/examples" "$stage/LogMessages"
  local program
  for program in $programs; do
    x86_64-w64-mingw32-strip -o "$stage/bin/$program" "$build/bin/$program"
  done
  cp etc/LogMessages/*.mess "$stage/LogMessages/"
  cp examples/README.md examples/loggleaner.conf examples/debug.log examples/license.lic \
     "$stage/examples/"
  cp docs/data-log-format.md packaging/windows/loggleaner.conf "$stage/"
  # Text for Windows readers with CR LF line ends; the task definition as the Task
  # Scheduler writes its own: UTF-16 with a byte-order mark.
  python3 - packaging/windows/README.txt packaging/windows/LogGleaner.task.xml "$stage" <<'EOF'
import sys
readme, task, stage = sys.argv[1:]
text = open(readme, encoding="utf-8").read().replace("\n", "\r\n")
open(stage + "/README.txt", "w", encoding="utf-8", newline="").write(text)
xml = open(task, encoding="utf-8").read()
xml = xml.replace('encoding="UTF-8"', 'encoding="UTF-16"', 1).replace("\n", "\r\n")
open(stage + "/LogGleaner.task.xml", "wb").write(xml.encode("utf-16"))
EOF
  # wixl takes its sources relative to the folder it runs in.
  local wxs
  wxs=$(pwd)/packaging/windows
  rm -f "$output"
  (cd "$stage" && wixl -a x64 -D Version="$version" -D BinDir=bin -D StageDir=. \
     -o "$stage/package.msi" "$wxs/LogGleaner.wxs" "$wxs/programs.wxs")
  # wixl can report a failure only on its error stream.
  if [ ! -s "$stage/package.msi" ]; then
    echo "package-windows.sh: wixl wrote no MSI (see above)" >&2
    return 1
  fi
  # The configuration: 64-bit (256), permanent (16: an uninstall keeps it) and never
  # overwritten (128: installed only where no loggleaner.conf is), which wixl cannot say.
  msibuild "$stage/package.msi" \
    -q "UPDATE Component SET Attributes = 400 WHERE Component = 'Configuration'"
  mv "$stage/package.msi" "$output"
  rm -rf "$stage"
  echo "package-windows.sh: $output"
}

version=${LG_MSI_VERSION:-$project_version.0}
msi=$build/LogGleaner-$version-x64.msi
make_msi "$version" "$msi"

if [ "$run_tests" = 1 ]; then
  # The same programs with a higher build number: the MSI that upgrades the first one.
  IFS=. read -r major minor patch <<<"$version"
  newer_version=$major.$minor.$((patch + 1))
  mkdir -p "$build/msi-test"
  newer=$build/msi-test/LogGleaner-$newer_version-x64.msi
  make_msi "$newer_version" "$newer"
  start=$(date +%s)
  python3 tests/package/msi_test.py "$msi" "$newer"
  echo "package-windows.sh: MSI tests took $(( $(date +%s) - start )) s"
fi
