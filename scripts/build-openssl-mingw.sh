#!/usr/bin/env bash
# Builds OpenSSL's static libraries for Windows with MinGW-w64 from Debian's own source
# package (Debian ships no OpenSSL for MinGW), and caches them: a later call with the same
# target and output folder returns at once.
#
# Usage: scripts/build-openssl-mingw.sh <x86_64|i686> <output folder>
#   The output folder receives include/ and lib/ (libssl.a, libcrypto.a) and a stamp
#   naming the source version. Needs root (or sudo) the first time, to enable Debian's
#   source lists and install the tools; the sources are fetched with `apt-get source`.
set -euo pipefail
source "$(dirname "$0")/lib/debian-packages.sh"

arch=${1:?usage: build-openssl-mingw.sh <x86_64|i686> <output folder>}
out=${2:?usage: build-openssl-mingw.sh <x86_64|i686> <output folder>}
extra=()
case "$arch" in
  x86_64) target=mingw64 ;;
  # The 32-bit assembler modules ask for a relocation that the MinGW assembler cannot
  # write; the portable C code is used there.
  i686) target=mingw; extra=(no-asm) ;;
  *) echo "build-openssl-mingw.sh: unknown target $arch (x86_64 or i686)" >&2; exit 2 ;;
esac
prefix=$arch-w64-mingw32-
mkdir -p "$out"
out=$(cd "$out" && pwd)
stamp=$out/openssl.stamp

if [ -f "$stamp" ] && [ -f "$out/lib/libcrypto.a" ] && [ -f "$out/lib/libssl.a" ]; then
  echo "build-openssl-mingw.sh: using the cached OpenSSL ($(cat "$stamp")) in $out"
  exit 0
fi

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)

# `apt-get source` needs the deb-src entries that a fresh Debian leaves out.
enable_source_lists() {
  local changed=0 file
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    if grep -q '^Types: deb$' "$file"; then
      "${as_root[@]}" sed -i 's/^Types: deb$/Types: deb deb-src/' "$file"
      changed=1
    fi
  done
  if [ -f /etc/apt/sources.list ] && grep -q '^deb ' /etc/apt/sources.list &&
     ! grep -q '^deb-src ' /etc/apt/sources.list; then
    grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
      "${as_root[@]}" tee -a /etc/apt/sources.list >/dev/null
    changed=1
  fi
  if [ "$changed" -eq 1 ] || ! apt-cache showsrc openssl >/dev/null 2>&1; then
    "${as_root[@]}" apt-get update
  fi
}

ensure_packages build-openssl-mingw.sh dpkg-dev make perl "g++-mingw-w64-${arch//_/-}-posix" ||
  exit 1
enable_source_lists

work=$out/src
rm -rf "$work"
mkdir -p "$work"
start=$(date +%s)
# The newest source version first; a mirror that lacks it (a security update not yet
# mirrored, say) gives way to the next one.
fetched=0
for version in $(apt-cache showsrc openssl | sed -n 's/^Version: //p' | sort -rV | uniq); do
  if (cd "$work" && apt-get source --download-only "openssl=$version" >"$work/fetch.log" 2>&1); then
    fetched=1
    break
  fi
  rm -f "$work"/openssl_*
done
if [ "$fetched" -ne 1 ]; then
  cat "$work/fetch.log" >&2
  echo "build-openssl-mingw.sh: no source version of openssl could be fetched" >&2
  exit 1
fi
(cd "$work" && dpkg-source --no-check -x ./*.dsc openssl >/dev/null)

# Static libraries only: no shared objects, tests, programs (build_libs), documents
# (install_dev) or loadable
# engines and modules; the program links libcrypto (and libssl) into its .exe files.
cd "$work/openssl"
# The cross prefix names the tools; a compiler or flags for this machine in the environment
# (CMake passes its own when it runs this script) would be put after the prefix.
unset CC CXX CPP AR RANLIB LD RC CFLAGS CXXFLAGS CPPFLAGS LDFLAGS
./Configure "$target" --cross-compile-prefix="$prefix" --prefix="$out" --libdir=lib \
  no-shared no-tests no-module no-engine no-dso -static "${extra[@]}" >"$work/configure.log"
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-2}
make -j"$jobs" build_libs >"$work/make.log" 2>&1 ||
  { tail -40 "$work/make.log" >&2; exit 1; }
make install_dev >"$work/install.log" 2>&1 || { tail -40 "$work/install.log" >&2; exit 1; }
cd "$out"
rm -rf "$work"
echo "$version" >"$stamp"
echo "build-openssl-mingw.sh: OpenSSL $version for $arch built in $(( $(date +%s) - start )) s"
