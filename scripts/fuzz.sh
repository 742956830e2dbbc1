#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang into build-fuzz/ and runs one campaign
# per harness in turn, each for SECONDS (default 60):
#   scripts/fuzz.sh [SECONDS [HARNESS...]]
# Each campaign starts from the committed seeds in fuzz/corpus/ and keeps what it
# finds in build-fuzz/corpus/; an input that breaks an invariant is written to
# build-fuzz/artifacts/ and stops the script. Extra libFuzzer flags (for example
# -runs=10000000) can be given in VARNIX_FUZZ_FLAGS. VARNIX_FUZZ_SANITIZE=0 builds
# the harnesses without AddressSanitizer and UndefinedBehaviorSanitizer, into
# build-fuzz-plain/, for the executions per second of a long campaign.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
harnesses=("$@")
[ ${#harnesses[@]} -gt 0 ] || harnesses=(request_line request_line_peer snapshot escape sim_request reader_text)

"$root/scripts/install-deps.sh" clang-14 libclang-rt-14-dev

build="$root/build-fuzz"
sanitize=ON
if [ "${VARNIX_FUZZ_SANITIZE:-1}" = 0 ]; then
  build="$root/build-fuzz-plain"
  sanitize=OFF
fi
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVARNIX_FUZZ=ON -DVARNIX_FUZZ_SANITIZE="$sanitize" -DVARNIX_TESTS=OFF >/dev/null
targets=()
for harness in "${harnesses[@]}"; do targets+=("${harness}_fuzzer"); done
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

mkdir -p "$build/artifacts" "$build/logs"
for harness in "${harnesses[@]}"; do
  seeds="$root/fuzz/corpus/${harness%_peer}"
  corpus="$build/corpus/$harness"
  log="$build/logs/$harness.log"
  mkdir -p "$corpus"
  echo "== $harness: $seconds s, log in $log"
  # shellcheck disable=SC2086  # the extra flags are words on purpose
  if ! "$build/fuzz/${harness}_fuzzer" -max_total_time="$seconds" -max_len=8192 \
      -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$harness-" ${VARNIX_FUZZ_FLAGS:-} \
      "$corpus" "$seeds" >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "== $harness found a failing input: see $build/artifacts/" >&2
    exit 1
  fi
  grep -aE "DONE|^Done |stat::number_of_executed_units|stat::peak_rss_mb" "$log" || true
done
