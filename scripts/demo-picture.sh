#!/usr/bin/env bash
# Regenerates docs/demo-picture.png: the built-in demo scene's live images at
# cycle 6, drawn by lumetra-sim itself, and prints the values they agree with.
#
#   scripts/demo-picture.sh [BUILD_DIR]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target lumetra-sim
"$build/lumetra-sim" --write-picture "$root/docs/demo-picture.png"
echo "written: docs/demo-picture.png"
