#!/usr/bin/env bash
# Benchmark (not a test): a lot of 500 healthy boards, each passed and
# counted until the board limit stops the lot, run by the station's own code
# on the virtual PC in virtual time. Prints the wall time it takes here, the
# time the same lot takes at the station by its clock ticks, and the ratio.
# Each board's saves flush their files and folders (fsync): the lot runs
# twice, with the station directory in /dev/shm (memory, where a flush costs
# nothing) and in DISK_DIR (default /var/tmp: this machine's disk), and
# prints the flushes a board with each. Then once more in /dev/shm with a
# serial number scanned for each board, which the station looks for in the
# two months of records before it (each holding a busy month's 17,600).
#   scripts/benchmark_lot.sh [BUILD_DIR] [BOARDS] [DISK_DIR]   (default: build/, 500, /var/tmp)
# It builds nothing: build first (scripts/test does).
set -u
. "$(dirname "$0")/benchmark_lib.sh"
program=$(benchmark_program "${1:-}" lot_virtual_time) || exit 1
benchmark_machine
for where in /dev/shm "${3:-/var/tmp}"; do
    echo "---- in $where ($(stat -f -c %T "$where"), $(df --output=source "$where" | tail -n 1))"
    TMPDIR=$where "$program" "${2:-500}" || exit 1
done
echo "---- in /dev/shm, with serial numbers"
TMPDIR=/dev/shm "$program" "${2:-500}" serials || exit 1
