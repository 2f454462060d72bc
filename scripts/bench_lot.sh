#!/usr/bin/env bash
# Benchmark (not a test): a lot of 500 healthy boards, each passed and
# counted until the board limit stops the lot, run by the station's own code
# on the virtual PC in virtual time. Prints the wall time it takes here, the
# time the same lot takes at the station by its clock ticks, and the ratio.
# The station directory goes where the tests put theirs: TMPDIR, else
# /dev/shm when it can hold them, else /tmp.
#   scripts/bench_lot.sh [BUILD_DIR] [BOARDS]   (default: build/, 500)
# It builds nothing: build first (scripts/test does).
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${ZQ_BUILD:-$root/build}}
program=$build/bench/bench_lot_virtual_time
[ -x "$program" ] || { echo "FAIL: no $program (build first)" >&2; exit 1; }
. "$root/scripts/bench_lib.sh"
bench_machine
"$program" "${2:-500}"
