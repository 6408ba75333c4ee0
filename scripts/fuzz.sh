#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, `fuzz` preset) and runs one of them.
# Usage: scripts/fuzz.sh <target> [seconds]   targets: config_fuzz, license_fuzz, time_fuzz
# The seed corpus is the target room's fuzz-corpus/ folder when it has one; new inputs
# go to build/fuzz/corpus-<target>/, failures to build/fuzz/artifacts-<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: scripts/fuzz.sh <target> [seconds]}
seconds=${2:-600}
room=${target%_fuzz}
scripts/setup-deps.sh
if ! command -v clang++ >/dev/null || ! dpkg -s libclang-rt-14-dev >/dev/null 2>&1; then
  apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y clang libclang-rt-14-dev
fi
cmake --preset fuzz
cmake --build --preset fuzz --target "$target"
corpus=build/fuzz/corpus-$target
artifacts=build/fuzz/artifacts-$target/
mkdir -p "$corpus" "$artifacts"
seeds=()
[ -d "src/$room/fuzz-corpus" ] && seeds+=("src/$room/fuzz-corpus")
exec "build/fuzz/bin/$target" -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts" "$corpus" "${seeds[@]}"
