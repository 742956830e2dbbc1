#!/usr/bin/env bash
# Installs what is missing, builds, and shows varnix at work in a short MCP
# session. Without --vision-dir it starts the simulated vision application
# lumetra-sim beside it; with --vision-dir it talks to the real installation.
#
#   scripts/run.sh [--vision-dir DIR] [--enable-control]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target varnix lumetra-sim

sim_pid=""
cleanup() { [ -z "$sim_pid" ] || kill "$sim_pid" 2>/dev/null || true; }
trap cleanup EXIT

case " $* " in
  *" --vision-dir "*) ;;
  *)
    # Built side by side, the two programs meet without options. It says "ready"
    # once its first snapshot is published.
    exec 3< <("$root/build/lumetra-sim" </dev/null)
    sim_pid=$!
    read -r -t 10 ready <&3 || { echo "lumetra-sim did not start" >&2; exit 1; }
    echo "Started lumetra-sim (the simulated vision application), pid $sim_pid"
    ;;
esac
node "$root/scripts/demo.mjs" "$root/build/varnix" "$@"
