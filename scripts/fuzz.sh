#!/usr/bin/env bash
# Builds the save-file fuzz target with clang and runs it for a bounded time.
#   scripts/fuzz.sh [seconds]       default 30 (or $MERGESHIRE_FUZZ_SECONDS)
# Exits 0 when nothing was found, non-zero on a crash, a leak, a broken promise or a hang; the
# input that did it is left in $build_dir/fuzz-artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${MERGESHIRE_FUZZ_BUILD_DIR:-build-fuzz}"
seconds="${1:-${MERGESHIRE_FUZZ_SECONDS:-30}}"

if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMERGESHIRE_FUZZ=ON -DMERGESHIRE_TESTS=ON -DMERGESHIRE_BENCH=OFF
fi
cmake --build "$build_dir" --target save_file_fuzz

# New inputs go to a working corpus in the build folder; the committed seeds stay as they are.
work_corpus="$build_dir/fuzz-corpus/save_file"
artifacts="$build_dir/fuzz-artifacts"
mkdir -p "$work_corpus" "$artifacts"
"$build_dir/tests/save_file_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$artifacts/" "$work_corpus" tests/fuzz/corpus
