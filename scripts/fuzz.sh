#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, `fuzz` preset) and runs one of them.
# Usage: scripts/fuzz.sh <target> [seconds]
#   targets: config_fuzz, license_fuzz, status_fuzz, time_fuzz (every src/<room>/<target>.cc)
# The seed corpus is the room's fuzz-corpus-<name>/ folder for a target <name>_fuzz when
# there is one, else the room's fuzz-corpus/ folder; new inputs go to
# build/fuzz/corpus-<target>/, failures to build/fuzz/artifacts-<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: scripts/fuzz.sh <target> [seconds]}
seconds=${2:-600}
target_source=$(ls src/*/"$target.cc" 2>/dev/null | head -n 1)
[ -n "$target_source" ] || { echo "no fuzz target $target in src/*/" >&2; exit 2; }
room=$(basename "$(dirname "$target_source")")
scripts/setup-deps.sh
source scripts/lib/debian-packages.sh
ensure_packages fuzz.sh clang libclang-rt-14-dev || exit 1
cmake --preset fuzz
cmake --build --preset fuzz --target "$target"
corpus=build/fuzz/corpus-$target
artifacts=build/fuzz/artifacts-$target/
mkdir -p "$corpus" "$artifacts"
seeds=()
if [ -d "src/$room/fuzz-corpus-${target%_fuzz}" ]; then
  seeds+=("src/$room/fuzz-corpus-${target%_fuzz}")
elif [ -d "src/$room/fuzz-corpus" ]; then
  seeds+=("src/$room/fuzz-corpus")
fi
exec "build/fuzz/bin/$target" -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts" "$corpus" "${seeds[@]}"
