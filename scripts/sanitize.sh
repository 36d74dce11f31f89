#!/usr/bin/env bash
# Builds the test suites under a sanitizer and runs them.
#   bash scripts/sanitize.sh address    every suite under AddressSanitizer + UndefinedBehaviorSanitizer
#   bash scripts/sanitize.sh thread     the suites with threads of their own under ThreadSanitizer
# The trees go to build-asan / build-tsan (or $MERGESHIRE_SANITIZE_BUILD_DIR); benchmarks are left out.
set -euo pipefail
cd "$(dirname "$0")/.."
kind="${1:-address}"
case "$kind" in
  address)
    sanitize="address,undefined"
    build_dir="${MERGESHIRE_SANITIZE_BUILD_DIR:-build-asan}"
    # Every suite, plus the game binary the end-to-end suite runs.
    targets=(all)
    programs=()
    ;;
  thread)
    sanitize="thread"
    build_dir="${MERGESHIRE_SANITIZE_BUILD_DIR:-build-tsan}"
    # The suites whose code runs on more than one thread: the save writer's pool, the HTTP
    # worker, the worker pool, the main-thread queue, the audio device callback, the core scheduler,
    # the host bridge's dispatcher, the desktop host's threads and the backend's request threads.
    targets=(test_engine_core test_engine_net test_engine_platform test_game_save test_game_save_reliability test_game_sdk
             test_host test_server)
    # The server suite also starts these as processes of their own.
    programs=(mergeshire-server mergeshire-load-test)
    ;;
  *) echo "sanitize.sh: unknown kind '$kind' (address or thread)" >&2; exit 2 ;;
esac

bash scripts/install-deps.sh
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  # -O1 with line tables only: the sanitizers' reports keep their file and line, and the two
  # sanitizer trees build in far less time than with full debug information.
  cmake -S . -B "$build_dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
    -DMERGESHIRE_SANITIZE="$sanitize" -DMERGESHIRE_BENCH=OFF
fi
cmake --build "$build_dir" -j "$(nproc)" --target "${targets[@]}" "${programs[@]}"

# Any report fails the run; stacks are printed in full.
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
cd "$build_dir"
if [ "$kind" = thread ]; then
  # Only the suites built above (ctest would list the others as not found).
  for t in "${targets[@]}"; do
    echo "sanitize.sh: $t under ThreadSanitizer"
    "./tests/$t" --gtest_brief=1
  done
else
  ctest --output-on-failure -j "$(nproc)" --timeout 1200
fi
