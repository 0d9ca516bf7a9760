#!/usr/bin/env bash
# Where a build's time went, from ninja's log: the sum of the job times, the
# sum per top folder of the output (src, tests, tools, bench; pch for the
# shared precompiled headers) and the heaviest jobs. Only the last run of
# each output counts, and a job with several outputs counts once.
#   scripts/build-times.sh [BUILD_DIR] [N]   (defaults: build, 10)
set -euo pipefail

build_dir=$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/../build}" && pwd)
top="${2:-10}"

# One line per job: seconds, folder, output.
jobs=$(awk -v prefix="$build_dir/" '
  /^#/ { next }
  {
    out = $4
    if (index(out, prefix) == 1) out = substr(out, length(prefix) + 1)
    job[out] = $1 " " $2 " " $5
    time[out] = ($2 - $1) / 1000
  }
  END {
    for (out in job) {
      if (job[out] in counted) continue
      counted[job[out]] = 1
      dir = out; sub(/\/.*/, "", dir)
      if (out ~ /^CMakeFiles\/ZevPch_/) dir = "pch"
      printf "%.1f %s %s\n", time[out], dir, out
    }
  }' "$build_dir/.ninja_log")

awk '{ sum += $1; per[$2] += $1 }
     END { printf "jobs %d, job time %.0f s\n", NR, sum
           for (dir in per) printf "  %-10s %7.0f s\n", dir, per[dir] | "sort -k2 -rn" }' <<<"$jobs"
sort -rn <<<"$jobs" | head -n "$top" | awk '{ printf "%8.1f s  %s\n", $1, $3 }'
