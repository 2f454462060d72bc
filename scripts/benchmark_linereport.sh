#!/usr/bin/env bash
# Benchmark (not a test): a month of a 20-station line, about 100,000 board
# records, loaded into an SQLite file and reported as text and as the web
# page, by linereport's own code; then the same files loaded again.
#   scripts/benchmark_linereport.sh [BUILD_DIR] [STATIONS] [DAYS]   (default: build/, 20, 30)
# It builds nothing: build first (scripts/test does).
set -u
. "$(dirname "$0")/benchmark_lib.sh"
program=$(bench_program "${1:-}" line_month) || exit 1
bench_machine
"$program" "${2:-20}" "${3:-30}"
