#!/usr/bin/env bash
# Installs what is missing, builds everything, and runs every test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
build_dir="${MERGESHIRE_BUILD_DIR:-build}"
# Content files must pass the checker, and every include keep to LAYERS.md, before any suite runs.
"$build_dir/tools/content_check" assets
"$build_dir/tools/include_check" .
cd "$build_dir"
ctest --output-on-failure -j "$(nproc)" --timeout 900
