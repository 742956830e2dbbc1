#!/usr/bin/env bash
# The whole path of a request line (taking it in, preparing, reading, answering)
# beside what OpenCV's reader alone spends on the same text, in instructions
# counted by callgrind (the machine's load moves times, never these):
#   bench/request_path_cost.sh [BUILD]       (default build-bench)
# For each request shape of text_shapes.h (a short tools/call and a 60 kB one,
# both of a tool that does not exist, so that no tool work counts), varnix reads
# initialize, a ping and the call; the same with a second ping in the call's place
# is subtracted. The reader alone is varnix_reader_text_cost's measuredReader on
# the same text.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
varnix=$build/varnix
cost=$build/bench/varnix_reader_text_cost
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

instructions() {  # the instructions callgrind counted for "$@" (input on stdin)
  valgrind --tool=callgrind --callgrind-out-file="$work/out" "$@" 2>&1 >/dev/null |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

init='{"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}}'
ping='{"jsonrpc":"2.0","id":2,"method":"ping"}'
printf '%s\n%s\n%s\n' "$init" "$ping" "$ping" >"$work/pings"
base=$(instructions "$varnix" --vision-dir "$work/none" <"$work/pings")

printf '%-12s %14s %14s %8s\n' shape "varnix (marg.)" "reader alone" ratio
for shape in 1 2; do
  { printf '%s\n%s\n' "$init" "$ping"; "$cost" "$shape" --text; printf '\n'; } >"$work/call"
  call=$(instructions "$varnix" --vision-dir "$work/none" <"$work/call")
  reader=$(valgrind --tool=callgrind --callgrind-out-file="$work/out" \
    --toggle-collect='measuredReader*' "$cost" "$shape" 2>&1 >/dev/null |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p')
  marginal=$((call - base))
  printf '%-12s %14d %14d %8s\n' "$shape" "$marginal" "$reader" \
    "$(awk -v a="$marginal" -v b="$reader" 'BEGIN { printf "%.2f", a / b }')"
done
