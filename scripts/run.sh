#!/usr/bin/env bash
# Installs what is missing, builds, and starts the game in a window.
# Extra arguments go to the game (see README.md for the flags).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
build_dir="${MERGESHIRE_BUILD_DIR:-build}"
launcher=()
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display found; starting the game on a virtual display (xvfb-run)." >&2
  launcher=(xvfb-run -a -s "-screen 0 1280x1024x24")
fi
# Exit code 75: the game asked to be started again (after a sign-out, for the next player).
while true; do
  code=0
  "${launcher[@]}" "$build_dir/mergeshire" "$@" || code=$?
  [ "$code" -eq 75 ] || exit "$code"
  echo "run: the game asked for a fresh start; starting it again." >&2
done
