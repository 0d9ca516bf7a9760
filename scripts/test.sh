#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds everything (libraries, tests, tools)
# and runs every test. Exits non-zero when anything fails.
#   SANITIZE=address|thread  build and test with sanitizers (own build folder)
#   JOBS=N                   parallel build and test jobs (default: all cores)
#   BENCH=1                  build the benchmarks too (they are run by hand)
set -euo pipefail

root_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root_dir/scripts/setup.sh"

sanitize="${SANITIZE:-}"
build_dir="$root_dir/build${sanitize:+-$sanitize}"
jobs="${JOBS:-$(nproc)}"

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
# Paths relative to the checkout, so that another clone of the tree (CI's)
# finds what an earlier build put in the cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root_dir}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"

# The scenarios through the real remote-desktop stack (tools/rdp-stack) run in
# plain builds only: a round takes a few minutes, and they skip themselves
# when not run as root.
cmake -S "$root_dir" -B "$build_dir" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEV_SANITIZE="$sanitize" \
  -DZEV_REAL_STACK="$([ -z "$sanitize" ] && echo ON || echo OFF)" \
  -DMSGPACK_INCLUDE_DIR="$root_dir/.deps/msgpack/usr/include"
cmake --build "$build_dir" -j "$jobs" --target all ${BENCH:+benchmarks}

# Death tests fork; the sanitizers must not treat the deliberate abort of a
# fatal-failure test as a failure of the parent. (The runtime installs no
# handler for SIGTERM, the other deliberate ending.) ThreadSanitizer does not
# check the calls of the uninstrumented Qt library (scripts/tsan-qt.supp).
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:handle_abort=0}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-second_deadlock_stack=1:suppressions=$root_dir/scripts/tsan-qt.supp}"
cd "$build_dir"
# Most tests spend their time waiting for their peers' I/O, so two run per
# job; the few that work threads hard keep four slots (cmake/Modules.cmake).
# Under the sanitizers the tests themselves keep the cores busy: one per job.
test_jobs=$([ -z "$sanitize" ] && echo $((jobs * 2)) || echo "$jobs")
ctest --output-on-failure -j "$test_jobs" --timeout 300
