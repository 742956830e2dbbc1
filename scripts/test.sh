#!/usr/bin/env bash
# Builds and runs every test: the unit tests and the end-to-end tests against the
# real programs, once in a normal build with warnings as errors and once under
# AddressSanitizer and UndefinedBehaviorSanitizer; then the Windows build under wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/e2e-packages.sh"

run_suite() {
  local build=$1
  shift
  "$root/scripts/build.sh" "$build" -DVARNIX_WERROR=ON "$@"
  (cd "$build" && ctest --output-on-failure)
}

run_suite "$root/build"
ASAN_OPTIONS=detect_leaks=1 run_suite "$root/build-asan" -DVARNIX_SANITIZE=ON

if [ "${VARNIX_SKIP_WINDOWS:-0}" != 1 ] && [ -x "$root/scripts/windows/test.sh" ]; then
  "$root/scripts/windows/test.sh"
fi
