#!/usr/bin/env bash
# Regenerates docs/trend-chart.png: vision_sample_values for 10 s on the scene
# sim/scenes/drift.json, whose temperatures drift at their own rates ("drift" in
# the scene; --drift KEY=RATE on lumetra-sim's command line does the same), the
# chart drawn by varnix itself. Prints the one-line summary.
#
#   scripts/trend-picture.sh [BUILD_DIR]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
node=$root/tests/e2e/node_modules/.bin/node
[ -x "$node" ] || node=node
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target lumetra-sim varnix

directory=$(mktemp -d)
# Ends with its standard input: a failed run leaves no simulator behind.
exec 3> >("$build/lumetra-sim" --vision-dir "$directory" --quit-on-eof \
  --scene "$root/sim/scenes/drift.json" >/dev/null)
sim=$!
trap 'exec 3>&-; wait "$sim" 2>/dev/null || true; rm -rf "$directory"' EXIT
sleep 1
TREND_KEYS=temperature "$node" "$root/scripts/trend-picture.mjs" "$root/docs/trend-chart.png" \
  "$build/varnix" --vision-dir "$directory"
echo "written: docs/trend-chart.png"
