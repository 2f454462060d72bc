#!/usr/bin/env bash
# Benchmark (not a test): the delay of linereport serve's live page, from a
# board record written by a station run to the page in headless Chromium
# showing it; the median over 20 records, watched through inotify and through
# the poll of the file sizes.
#   scripts/benchmark_linereport_live.sh [BUILD_DIR] [RECORDS]   (default: build/, 20)
# It builds nothing: build first (scripts/test does).
set -u
. "$(dirname "$0")/benchmark_lib.sh"
program=$(benchmark_program "${1:-}" line_live) || exit 1
benchmark_machine
"$program" "${2:-20}"
