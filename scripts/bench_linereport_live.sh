#!/usr/bin/env bash
# Benchmark (not a test): the delay of linereport serve's live page, from a
# board record written by a station run to the page in headless Chromium
# showing it; the median over 20 records, watched through inotify and through
# the poll of the file sizes.
#   scripts/bench_linereport_live.sh [BUILD_DIR] [RECORDS]   (default: build/, 20)
# It builds nothing: build first (scripts/test does).
set -u
. "$(dirname "$0")/bench_lib.sh"
program=$(bench_program "${1:-}" line_live) || exit 1
bench_machine
"$program" "${2:-20}"
