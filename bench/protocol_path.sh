#!/usr/bin/env bash
# The protocol path beside a canned stdio loop: instructions (callgrind, the whole
# process) and system calls (strace -c) of one more request line, piped after one
# `initialize`.
#
#   bench/protocol_path.sh VARNIX FLOOR SIMULATOR [N [CPU_N]]
#   bench/protocol_path.sh build-bench/varnix build-bench/bench/varnix_stdio_floor \
#     build-bench/lumetra-sim 400 20000
#
# Each row runs the program on `initialize` and 1 request, and on `initialize`
# and N requests, and divides the difference by N - 1, so that start-up,
# `initialize` and the end stay out: instructions under callgrind (the load does
# not move them), system calls under strace, and CPU time (user + system, the
# median of 5 pairs of runs with CPU_N requests) without either. `vision_status` runs against the
# simulator publishing every second (the snapshot stays fresh and mostly
# unchanged between calls). Needs valgrind and strace.
set -euo pipefail
varnix=$(realpath "$1")
floor=$(realpath "$2")
simulator=$(realpath "$3")
n=${4:-400}
cpu_n=${5:-20000}  # requests of the CPU-time runs
work=$(mktemp -d)
sim_pid=
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/vision"

initialize='{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}}'
initialized='{"jsonrpc":"2.0","method":"notifications/initialized"}'
ping='{"jsonrpc":"2.0","id":2,"method":"ping"}'
status='{"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"vision_status","arguments":{}}}'

# input FILE LINE COUNT: initialize, then COUNT times LINE.
input() {
  {
    echo "$initialize"
    echo "$initialized"
    for ((i = 0; i < $3; i++)); do echo "$2"; done
  } > "$1"
}

# instructions PROGRAM... < input: the process's instruction count.
instructions() {
  local out="$work/callgrind.out"
  valgrind --tool=callgrind --callgrind-out-file="$out" "$@" > /dev/null 2> "$work/valgrind.log"
  sed -n 's/^summary: //p' "$out"
}

# syscalls INPUT PROGRAM...: "name count" per system call of the process.
syscalls() {
  local input=$1
  shift
  strace -f -c -o "$work/strace.txt" "$@" < "$input" > /dev/null 2>&1
  # Columns: % time, seconds, usecs/call, calls, [errors,] syscall.
  awk '$NF ~ /^[a-z_0-9]+$/ && $4 ~ /^[0-9]+$/ && $NF != "total" { print $NF, $4 }' \
    "$work/strace.txt"
}

# cpu INPUT PROGRAM...: user + system CPU seconds of one run, on CPU $BENCH_CPU
# (0 unless set): the cores of a virtual machine can differ by a third in speed,
# and the floor and the program must be timed on the same one.
cpu() {
  local input=$1
  shift
  local TIMEFORMAT='%U %S'
  { time taskset -c "${BENCH_CPU:-0}" "$@" < "$input" > /dev/null 2>&1; } 2>&1 |
    awk '{ print $1 + $2 }'
}

# cpu_per_request NAME: the median over 5 runs of (CPU with N - CPU with 1) / (N - 1).
cpu_per_request() {
  local big="$work/big" runs=()
  input "$big" "$line" "$cpu_n"
  for _ in 1 2 3 4 5; do
    local one many
    one=$(cpu "$work/one" "$@")
    many=$(cpu "$big" "$@")
    runs+=("$(awk -v a="$one" -v b="$many" -v n="$cpu_n" 'BEGIN { printf "%.2f", (b - a) * 1e6 / (n - 1) }')")
  done
  printf '%s\n' "${runs[@]}" | sort -n | sed -n 3p
}

row() {  # name line program...
  local name=$1 line=$2
  shift 2
  input "$work/one" "$line" 1
  input "$work/many" "$line" "$n"
  local one many
  one=$(instructions "$@" < "$work/one")
  many=$(instructions "$@" < "$work/many")
  echo "$name: $(( (many - one) / (n - 1) )) instructions, $(cpu_per_request "$@") µs CPU per request"
  syscalls "$work/one" "$@" | sort > "$work/sys-one"
  syscalls "$work/many" "$@" | sort > "$work/sys-many"
  join -a 2 -e 0 -o 0,1.2,2.2 "$work/sys-one" "$work/sys-many" |
    awk -v n="$n" '{ d = ($3 - $2) / (n - 1); if (d >= 0.05) printf "  %-16s %.2f per request\n", $1, d }'
}

row "floor (canned answer)" "$ping" "$floor"
row "varnix ping" "$ping" "$varnix" --vision-dir "$work/vision"

"$simulator" --vision-dir "$work/vision" --interval 1000 > /dev/null 2>&1 &
sim_pid=$!
sleep 1
row "varnix vision_status (unchanged snapshot)" "$status" "$varnix" --vision-dir "$work/vision"
