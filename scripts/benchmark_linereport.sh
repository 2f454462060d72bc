#!/usr/bin/env bash
# Benchmark (not a test): a line's board records, 20 stations' months of
# them, loaded and reported by linereport beside sqlite3's .import, psql's
# \copy, cat and one plain GROUP BY on the same files; wall time and peak
# memory of each step.
#   scripts/benchmark_linereport.sh [--10m] [--serials] [BUILD_DIR]
#       (100,000 and 1,000,000 records; --10m: 10,000,000 too; --serials: every board
#       with a serial number, as stations that ask for them write it)
# It builds nothing: build first (scripts/test does).
set -u
. "$(dirname "$0")/benchmark_lib.sh"
sizes="100000 1000000"
serials=""
while :; do
    case "${1:-}" in
        --10m) sizes="$sizes 10000000"; shift ;;
        --serials) serials=--serials; shift ;;
        *) break ;;
    esac
done
program=$(benchmark_program "${1:-}" line_month) || exit 1
linereport=$(dirname "$(dirname "$program")")/tools/linereport/linereport
[ -x "$linereport" ] || { echo "FAIL: no $linereport (build first)" >&2; exit 1; }
for tool in sqlite3 psql cat; do
    command -v "$tool" >/dev/null || { echo "FAIL: no $tool (scripts/deps.sh installs it)" >&2; exit 1; }
done
benchmark_machine
# shellcheck disable=SC2086
"$program" "$linereport" $serials $sizes
