#!/usr/bin/env bash
# The figures of the plug-in's transport tools, each run for 10 s, through the
# stand-in host (vc-host and desktop-peer on its wire) and through the real
# stack (xfreerdp and xrdp, rdp-desktop-peer in the session):
#   - the echo benchmark "TranspBenchmark", the plug-in sending 4, 1000, 4096
#     and 16384 bytes, then the desktop sending 4096 bytes;
#   - the throughput test "TranspTest" with 512-byte payloads, each way.
# The plug-in logs to its standard output (for the results); the desktop side
# logs nothing. As root, from a build with -DZEV_REAL_STACK=ON:
#   tools/rdp-stack/figures.sh [BUILD_DIR] [stand-in|real|both]
set -euo pipefail

root_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build_dir=$(cd "${1:-$root_dir/build}" && pwd)
which=${2:-both}
seconds=10
work=$(mktemp -d)
pids=()

cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The first line of FILE holding TEXT, once there is one (at most LIMIT s).
wait_line() {
  local file=$1 text=$2 limit=$3
  local deadline=$((SECONDS + limit))
  until grep -q -F -- "$text" "$file" 2>/dev/null; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "no '$text' in $file within ${limit}s" >&2
      return 1
    fi
    sleep 0.2
  done
  grep -m1 -F -- "$text" "$file"
}

# stand_in NAME PLUGIN_CONFIG DESKTOP_CONFIG DESKTOP_ROLE: vc-host with the
# plug-in and desktop-peer on its wire, in the folder $work/NAME.
stand_in() {
  local dir=$work/$1
  mkdir -p "$dir"
  cp "$build_dir/src/OrvaneVdi/Client/VMwarePlugin/libZevVMwarePlugin.so" "$dir/"
  printf 'LogToCout = true\n%s' "$2" >"$dir/config.ini"
  printf '%s' "$3" >"$dir/desktop.ini"
  HOME=$dir XDG_DATA_HOME=$dir/data "$build_dir/tools/vc-host/vc-host" --plugin "$dir/libZevVMwarePlugin.so" \
    --no-stdin >"$dir/host.out" 2>&1 &
  host=$!
  pids+=("$host")
  local port
  port=$(wait_line "$dir/host.out" "vc-host port " 30)
  "$build_dir/tools/desktop-peer/desktop-peer" --host-port "${port##* }" --config "$dir/desktop.ini" "$4" \
    >"$dir/desktop.out" 2>&1 &
  desktop=$!
  pids+=("$desktop")
}

stop() {
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# bench_case SENDER SIZE: the echo benchmark with the plug-in or the desktop
# sending SIZE bytes, the other side responding.
bench_case() {
  local params="durationSec=$seconds;packSizeBytes=$2" plugin='' desktop_params='' out mark result
  if [ "$1" = plug-in ]; then
    plugin="sending=1;$params" desktop_params=$params out=host.out mark="Bench: Result: "
  else
    plugin=$params desktop_params="sending=1;$params" out=desktop.out mark="desktop-peer bench Result: "
  fi
  stand_in "bench-$1-$2" $'OrvVmwareEntry = TranspBenchmark\nVmwareTranspBench = '"$plugin"$'\n' \
    "VmwareTranspBench = $desktop_params"$'\n' --bench
  result=$(wait_line "$work/bench-$1-$2/$out" "$mark" $((seconds + 60)))
  echo "echo benchmark, $1 sending $2 B: Result: ${result#*Result: }"
  stop "$desktop"
  stop "$host"
}

stand_in_figures() {
  echo "== through vc-host and desktop-peer"
  local size result
  for size in 4 1000 4096 16384; do bench_case plug-in "$size"; done
  bench_case desktop 4096

  stand_in transp $'OrvVmwareEntry = TranspTest\nOrvTranspTestPayloadSize = 512\n' \
    $'OrvTranspTestPayloadSize = 512\n' --transp-test
  wait_line "$work/transp/desktop.out" "Desktop: connected" 30 >/dev/null
  # The measured span: nothing to wait for but the clock.
  sleep "$seconds"
  stop "$desktop"
  result=$(wait_line "$work/transp/desktop.out" "Desktop: 0: " 30)
  echo "throughput test, 512 B, the desktop's summary: ${result#*Desktop: 0: }"
  stop "$host"
}

real_figures() {
  echo "== through xfreerdp and xrdp"
  REAL_STACK_FIGURES=1 "$build_dir/tests/OrvaneVdi/Client/RealStack/RealStackTests" \
    --gtest_filter='RealStackTools.*' | grep -E "through the real stack|OK|FAILED"
}

case $which in
  stand-in) stand_in_figures ;;
  real) real_figures ;;
  both) stand_in_figures; real_figures ;;
  *) echo "usage: figures.sh [BUILD_DIR] [stand-in|real|both]" >&2; exit 2 ;;
esac
