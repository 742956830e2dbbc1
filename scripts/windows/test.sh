#!/usr/bin/env bash
# The Windows leg: installs what is missing, cross-builds the programs and the
# unit tests, then runs under wine the platform and channel tests and the
# end-to-end test of varnix.exe with lumetra-sim.exe (both through CTest).
#
# Usage: scripts/windows/test.sh [BUILD_DIR]   (default: build-windows)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="$(realpath -m "${1:-$root/build-windows}")"
started=$SECONDS

# The installer returns at once when everything is there; without root, only
# check that it is.
if [ "$(id -u)" -eq 0 ]; then
  bash "$root/scripts/windows/install.sh"
elif ! command -v x86_64-w64-mingw32-g++-posix >/dev/null || ! command -v wine >/dev/null ||
     [ ! -f /usr/x86_64-w64-mingw32/lib/libz.a ] || ! command -v dpkg-source >/dev/null; then
  echo "test.sh: run scripts/windows/install.sh as root first" >&2
  exit 1
fi
# The end-to-end test runs on the Node.js pinned with the end-to-end packages.
bash "$root/scripts/e2e-packages.sh"
bash "$root/scripts/windows/build.sh" "$build_dir"
echo "== Windows build ready after $((SECONDS - started)) s"

# A prefix of our own, headless and quiet; no Mono or Gecko installer prompts.
export WINEPREFIX="$build_dir/wine-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"

# A persistent, warm wineserver: otherwise every wine process waits for the
# server to start, and wine's background services, started by the first test,
# keep that test's output pipes open until they exit.
stop_wineserver() { wineserver -k >/dev/null 2>&1 || true; }
trap stop_wineserver EXIT
wineserver -p
wine cmd /c exit 0 >/dev/null 2>&1 </dev/null
echo "== wine ready after $((SECONDS - started)) s"

status=0
ctest --test-dir "$build_dir/varnix" -R '^windows_' --output-on-failure || status=$?
echo "== Windows leg finished after $((SECONDS - started)) s"
exit "$status"
