#!/usr/bin/env bash
# Benchmark (not a test): a lot of 500 healthy boards, each passed and
# counted until the board limit stops the lot, run by the station's own code
# on the virtual PC in virtual time. Prints the wall time it takes here, the
# time the same lot takes at the station by its clock ticks, and the ratio.
# The station directory goes where the tests put theirs: TMPDIR, else
# /dev/shm when it can hold them, else /tmp.
#   scripts/benchmark_lot.sh [BUILD_DIR] [BOARDS]   (default: build/, 500)
# It builds nothing: build first (scripts/test does).
set -u
. "$(dirname "$0")/benchmark_lib.sh"
program=$(benchmark_program "${1:-}" lot_virtual_time) || exit 1
benchmark_machine
"$program" "${2:-500}"
