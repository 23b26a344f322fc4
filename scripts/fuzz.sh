#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs each for FUZZ_SECONDS, at most JOBS at a time. Each target starts from its seed corpus
# (fuzz/corpus/NAME) and its dictionary (fuzz/NAME.dict); inputs it finds go to build/fuzz/work.
# A crash is copied to fuzz/regressions/NAME/, which the ordinary tests replay. FUZZ_TARGETS
# (names, space-separated) runs only those targets.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
seconds=${FUZZ_SECONDS:-300}
jobs=${JOBS:-$(nproc)}
out=build/fuzz
if [ ! -f "$out/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKX_SANITIZE=ON -DKX_FUZZ=ON >/dev/null
fi
cmake --build "$out" -j "$jobs" --target fuzzers

targets=${FUZZ_TARGETS:-$(cd fuzz && ls *_fuzz.cpp | sed 's/_fuzz\.cpp$//')}
for name in $targets; do
  [ -f "fuzz/${name}_fuzz.cpp" ] || { echo "fuzz: no target $name" >&2; exit 2; }
done
mkdir -p "$out/logs"
run_one() {
  local name=$1 seconds=$2 out=$3
  local work="$out/work/$name" crashes="$out/crashes/$name"
  mkdir -p "$work" "$crashes"
  local dict=()
  [ -f "fuzz/$name.dict" ] && dict=(-dict="fuzz/$name.dict")
  # detect_leaks=0: a booted kernel keeps what it allocated until the process ends.
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$out/fuzz_$name" -max_total_time="$seconds" -max_len=65536 -timeout=20 -rss_limit_mb=4096 \
      -print_final_stats=1 -artifact_prefix="$crashes/" "${dict[@]}" "$work" "fuzz/corpus/$name" \
      >"$out/logs/$name.log" 2>&1 || true
}
export -f run_one
printf '%s\n' $targets | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$seconds" "$out"

status=0
printf '%-12s %12s %8s %8s\n' target executions corpus crashes
for name in $targets; do
  log="$out/logs/$name.log"
  execs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -1 | awk '{print $2}')
  corpus=$(ls "$out/work/$name" | wc -l)
  n=0
  for c in "$out/crashes/$name"/crash-* "$out/crashes/$name"/timeout-* "$out/crashes/$name"/oom-*; do
    [ -e "$c" ] || continue
    mkdir -p "fuzz/regressions/$name"
    cp "$c" "fuzz/regressions/$name/"
    n=$((n + 1))
  done
  printf '%-12s %12s %8s %8s\n' "$name" "${execs:-?}" "$corpus" "$n"
  [ "$n" -eq 0 ] || status=1
done
[ "$status" -eq 0 ] || echo "fuzz: crashes were kept in fuzz/regressions/; see $out/logs/"

# The power-cut sweeps of the host build, every format at once, from a seed of this run: the
# cut-anywhere sweep with FUZZ_SWEEP_CUTS cuts per format, and the long model-based run with
# FUZZ_SWEEP_SEEDS seeds of FUZZ_SWEEP_OPS operations per format.
cuts=${FUZZ_SWEEP_CUTS:-0}
seeds=${FUZZ_SWEEP_SEEDS:-0}
ops=${FUZZ_SWEEP_OPS:-20000}
formats="nand_hamming mlc_bch nand_inband yaffs1_512 nor"
seed=$(date +%s)
run_sweep() { # name filter environment...
  name=$1 filter=$2
  shift 2
  echo "sweep $name: from seed $seed"
  for f in $formats; do
    env "$@" KX_SWEEP_SEED=$seed build/host/test_flashfs_vfs \
      --gtest_filter="*$filter*/$f" >"$out/logs/sweep_${name}_$f.log" 2>&1 &
  done
  for f in $formats; do
    if wait -n; then :; else status=1; fi
  done
  for f in $formats; do
    printf 'sweep %-5s %-13s %s\n' "$name" "$f" \
      "$(grep -Eo '(OK|FAILED) \].*' "$out/logs/sweep_${name}_$f.log" | tail -1)"
    grep -h '^long sweep' "$out/logs/sweep_${name}_$f.log" || true
  done
}
[ "$cuts" = 0 ] || run_sweep cuts YaffsPowerSweep KX_SWEEP_CUTS=$cuts
[ "$seeds" = 0 ] || run_sweep long YaffsLongSweep KX_LONG_SWEEP_SEEDS=$seeds KX_LONG_SWEEP_OPS=$ops
exit $status
