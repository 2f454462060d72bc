#!/usr/bin/env bash
# Benchmark (not a test): what the station costs while its main menu waits in
# a real terminal (tmux at 80 x 25). Prints the CPU time it used and the bytes
# it wrote to the terminal over the wait. Targets: under 1 % of one core and
# under 1 KB in 10 s.
#   scripts/bench_idle.sh [BUILD_DIR] [SECONDS]   (default: build/, 10 s)
# It builds nothing: build first (scripts/test or scripts/run-station do).
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${ZQ_BUILD:-$root/build}}
seconds=${2:-10}
. "$root/tests/scripts/host_terminal.bash"
host_setup "$build"

host_shell idle 80 25
htmux send-keys -t idle "$HOST_STATION; echo EXIT:\$?" Enter
host_wait_for idle 'Please select the choice\.' 20 || host_fail "the main menu did not appear"
pid=$(host_station_pid idle)
[ -n "$pid" ] || host_fail "the station's process was not found"
sleep 1   # the first full paint is not part of the wait

# CPU time in nanoseconds: the scheduler's own count where there is one,
# clock ticks otherwise.
cpu_nanos() {
    if [ -r "/proc/$1/schedstat" ]; then
        awk '{ print $1 }' "/proc/$1/schedstat"
    else
        local hz
        hz=$(getconf CLK_TCK)
        sed 's/^.*) //' "/proc/$1/stat" | awk -v hz="$hz" '{ printf "%.0f\n", ($12 + $13) * 1e9 / hz }'
    fi
}

written=$HOST_DIR/written.bin
htmux pipe-pane -o -t idle "cat > '$written'"
sleep 0.2
cpu_before=$(cpu_nanos "$pid")
wall_before=$(date +%s%N)
sleep "$seconds"
cpu_after=$(cpu_nanos "$pid")
wall_after=$(date +%s%N)
htmux pipe-pane -t idle
sleep 0.2
kill -0 "$pid" 2>/dev/null || host_fail "the station ended during the wait"
bytes=$(stat -c %s "$written" 2>/dev/null || echo 0)
htmux send-keys -t idle q

awk -v cpu=$((cpu_after - cpu_before)) -v wall=$((wall_after - wall_before)) -v bytes="$bytes" \
    -v seconds="$seconds" 'BEGIN {
    percent = 100 * cpu / wall
    printf "main menu idle for %.1f s in an 80 x 25 terminal:\n", wall / 1e9
    printf "  CPU used:       %.3f %% of one core (%.1f ms; target under 1 %%)\n", percent, cpu / 1e6
    printf "  bytes written:  %d (target under 1024 in 10 s)\n", bytes
    printf "  %s\n", (percent < 1 && bytes * 10 / seconds < 1024) ? "within the targets" : "OUTSIDE THE TARGETS"
}'
