#!/usr/bin/env bash
# Benchmark (not a test): what the station costs while its main menu waits in
# a real terminal (tmux at 80 x 25). Prints the CPU time it used and the bytes
# it wrote to the terminal over the wait. Targets: under 1 % of one core and
# under 1 KB in 10 s.
#   scripts/benchmark_idle.sh [BUILD_DIR] [SECONDS]   (default: build/, 10 s)
# It builds nothing: build first (scripts/test or scripts/run-station do).
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${ZQ_BUILD:-$root/build}}
seconds=${2:-10}
. "$root/tests/scripts/lib/station.bash"
st_init "$build"
dir=$(st_bare_dir idle) || exit 1

st_shell idle "$dir"
stmux send-keys -t idle "$ST_STATION; echo EXIT:\$?" Enter
st_wait_for idle 'Please select the choice\.' 20 || st_fail "the main menu did not appear"
pid=$(st_station_pid idle)
[ -n "$pid" ] || st_fail "the station's process was not found"
sleep 1   # the first full paint is not part of the wait

. "$root/scripts/benchmark_lib.sh"
idle_wait() { sleep "$seconds"; }
benchmark_measure idle "$pid" "$dir/written.bin" idle_wait
kill -0 "$pid" 2>/dev/null || st_fail "the station ended during the wait"
stmux send-keys -t idle q

awk -v cpu="$BENCHMARK_CPU" -v wall="$BENCHMARK_WALL" -v bytes="$BENCHMARK_BYTES" \
    -v seconds="$seconds" 'BEGIN {
    percent = 100 * cpu / wall
    printf "main menu idle for %.1f s in an 80 x 25 terminal:\n", wall / 1e9
    printf "  CPU used:       %.3f %% of one core (%.1f ms; target under 1 %%)\n", percent, cpu / 1e6
    printf "  bytes written:  %d (target under 1024 in 10 s)\n", bytes
    printf "  %s\n", (percent < 1 && bytes * 10 / seconds < 1024) ? "within the targets" : "OUTSIDE THE TARGETS"
}'
