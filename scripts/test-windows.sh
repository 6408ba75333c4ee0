#!/usr/bin/env bash
# Cross-builds the Windows programs and tests with MinGW-w64 and runs the tests under
# Wine. On a fresh Debian machine (as CI has) it installs what it needs, builds OpenSSL
# for Windows once (cached in the build tree) and creates a Wine prefix without asking.
#
# Usage: scripts/test-windows.sh [ctest arguments...]
#   LG_WINDOWS_X86=1 also compiles and links the 32-bit build (its tests are not run:
#   Debian's 32-bit Wine needs the i386 architecture, which this script does not add).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/debian-packages.sh

packages=(cmake ninja-build python3 googletest g++-mingw-w64-x86-64-posix mingw-w64-tools wine64
  dpkg-dev make perl)
[ "${LG_WINDOWS_X86:-0}" = 1 ] && packages+=(g++-mingw-w64-i686-posix)
ensure_packages test-windows.sh "${packages[@]}" || exit 1

export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-2}
# Wine quietly, without offering to install Mono or Gecko, in a prefix of its own.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX=${WINEPREFIX:-$HOME/.wine-loggleaner}
wine=/usr/lib/wine/wine64
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  start=$(date +%s)
  "$wine" wineboot --init >/dev/null 2>&1
  # The server that wineboot started ends a few seconds later; the one below then stays.
  /usr/lib/wine/wineserver -w
  echo "test-windows.sh: Wine prefix $WINEPREFIX created in $(( $(date +%s) - start )) s"
fi
# One wineserver for the whole run, so the tests do not each start and stop one.
/usr/lib/wine/wineserver -p
trap "/usr/lib/wine/wineserver -k >/dev/null 2>&1 || true" EXIT
# Wine's own services (services.exe and the device drivers) start with the first program
# and keep its output streams open for as long as the server runs: started here, they
# hold /dev/null instead of the output of a test, for whose end CTest would wait.
"$wine" wineboot </dev/null >/dev/null 2>&1

start=$(date +%s)
cmake --preset windows-x64
cmake --build --preset windows-x64
echo "test-windows.sh: Windows build (x64) took $(( $(date +%s) - start )) s"

if [ "${LG_WINDOWS_X86:-0}" = 1 ]; then
  start=$(date +%s)
  cmake --preset windows-x86
  cmake --build --preset windows-x86
  echo "test-windows.sh: Windows build (x86, compile and link) took $(( $(date +%s) - start )) s"
fi

start=$(date +%s)
# The whole-program tests (e2e_*) run the Windows programs through Wine as well.
# One test at a time: the tests set up their registry values in Wine's one registry.
ctest --preset windows-x64 -j "${CTEST_JOBS:-1}" "$@"
echo "test-windows.sh: Windows tests took $(( $(date +%s) - start )) s"

