#!/usr/bin/env bash
# Instruction cost of the fast-path hooks on the receive and transmit roads, counted by callgrind
# over 20,000 packets inside the road's entry only (after each packet's allocation): the build with
# the hook call sites left out against the ordinary build with the keys off and with a hook that
# passes every packet. Exits nonzero when a hook costs more than its budget.
#   usage: bench/net_roads_count.sh [ordinary-build-dir]   (default build/bench, already built)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
with_dir=${1:-$top/build/bench}
without_dir=$top/build/bench-nohooks
jobs=${JOBS:-$(nproc)}
packets=20000
# Budgets in hundredths of a percent: keys off, passing hook.
budget_off=50
budget_pass=200

if ! command -v valgrind >/dev/null; then
  echo "net_roads_count: valgrind is missing (make setup installs it)" >&2
  exit 1
fi

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S "$top" -B "$without_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS=-DKX_NET_FP_HOOKS=0 "${launcher[@]}" >/dev/null
cmake --build "$without_dir" -j "$jobs" --target benchmarks >/dev/null

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Instructions per packet of one counted run: binary, benchmark, the road's entry function.
count() {
  local file="$out/cg.$RANDOM"
  valgrind --tool=callgrind --callgrind-out-file="$file" --collect-atstart=no \
    --toggle-collect="$3" "$2/benchmarks" --benchmark_filter="^$1/" >/dev/null 2>&1
  local total
  total=$(sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$file")
  [ -n "$total" ] && [ "$total" -gt 0 ] || { echo "net_roads_count: nothing counted for $1" >&2; exit 1; }
  echo $((total / packets)).$(printf '%02d' $((total * 100 / packets % 100)))
}

# Increase of b over a in hundredths of a percent (rounded).
increase() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%d", (b - a) * 10000 / a + ((b >= a) ? 0.5 : -0.5) }'; }
pct() { awk -v x="$1" 'BEGIN { printf "%+.2f%%", x / 100 }'; }

status=0
printf '%-9s %14s %14s %9s %14s %9s\n' road "hooks out" "keys off" "" "hook passing" ""
for road in Receive:netif_receive_skb Transmit:dev_queue_xmit; do
  name=${road%%:*} fn=${road##*:}
  base=$(count "BM_$name/counted_keys_off" "$without_dir" "$fn")
  off=$(count "BM_$name/counted_keys_off" "$with_dir" "$fn")
  pass=$(count "BM_$name/counted_hook_passing" "$with_dir" "$fn")
  d_off=$(increase "$base" "$off")
  d_pass=$(increase "$base" "$pass")
  printf '%-9s %14s %14s %9s %14s %9s\n' "$name" "$base" "$off" "$(pct "$d_off")" "$pass" "$(pct "$d_pass")"
  if [ "$d_off" -gt "$budget_off" ] || [ "$d_pass" -gt "$budget_pass" ]; then
    echo "net_roads_count: $name road over budget (keys off $(pct $budget_off), passing hook $(pct $budget_pass))" >&2
    status=1
  fi
done
echo "(instructions per packet inside the road's entry, $packets packets each)"
exit $status
