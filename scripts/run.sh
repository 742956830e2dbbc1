#!/usr/bin/env bash
# Installs what is missing, builds, and shows varnix at work in a short MCP
# session. Without --vision-dir it starts the simulated vision application
# lumetra-sim beside it; with --vision-dir it talks to the real installation.
#
#   scripts/run.sh [--vision-dir DIR] [--enable-control]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build"

sim_pid=""
cleanup() { [ -z "$sim_pid" ] || kill "$sim_pid" 2>/dev/null || true; }
trap cleanup EXIT

case " $* " in
  *" --vision-dir "*) ;;
  *)
    # Built side by side, the two programs meet without options.
    "$root/build/lumetra-sim" </dev/null &
    sim_pid=$!
    sleep 0.5
    echo "Started lumetra-sim (the simulated vision application), pid $sim_pid"
    ;;
esac
node "$root/scripts/demo.mjs" "$root/build/varnix" "$@"
