#!/usr/bin/env bash
# Benchmark (not a test): what the station costs while it waits for the
# operator in a real terminal (tmux at 80 x 25), at the main menu and at a
# lot's label prompt. Prints the times it woke a second (its voluntary
# context switches: each sleep that ended), the CPU time it used and the
# bytes it wrote to the terminal over each wait. Targets: at most 1 wake a
# second at the menu (nothing there changes until a key) and 2 at the prompt
# (its clock changes once a second), under 1 % of one core, under 1 KB in
# 10 s at the menu.
#   scripts/benchmark_idle.sh [BUILD_DIR] [SECONDS]   (default: build/, 10 s)
# It builds nothing: build first (scripts/test or scripts/run-station do).
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${ZQ_BUILD:-$root/build}}
seconds=${2:-10}
. "$root/tests/scripts/lib/station.bash"
. "$root/scripts/benchmark_lib.sh"
st_init "$build"
dir=$(st_bare_dir idle) || exit 1
# A board whose hardware reset fails at once: its label prompt comes quickly.
printf '[faults]\nreset_reply = 0x00\n' >"$dir/bench.ini"
st_product_file AB1 LOT00001 >"$dir/config/product.men"

st_shell idle "$dir"
stmux send-keys -t idle "$ST_STATION; echo EXIT:\$?" Enter
st_wait_for idle 'Please select the choice\.' 20 || st_fail "the main menu did not appear"
pid=$(st_station_pid idle)
[ -n "$pid" ] || st_fail "the station's process was not found"
sleep 1   # the first full paint is not part of the wait

benchmark_measure idle "$pid" "$dir/menu.bin" sleep "$seconds"
menu="$BENCHMARK_CPU $BENCHMARK_WALL $BENCHMARK_WAKES $BENCHMARK_BYTES"
kill -0 "$pid" 2>/dev/null || st_fail "the station ended during the wait"

st_login idle || st_fail "no login form"
st_wait_text idle 12 6 " The board failed auto-test." 60 || st_fail "no label prompt"
sleep 1
benchmark_measure idle "$pid" "$dir/prompt.bin" sleep "$seconds"
prompt="$BENCHMARK_CPU $BENCHMARK_WALL $BENCHMARK_WAKES $BENCHMARK_BYTES"
stmux send-keys -t idle 9
st_wait_for idle 'Please select the choice\.' 10 || st_fail "End Of Job did not reach the menu"
stmux send-keys -t idle q
st_wait_for idle '^EXIT:0$' 10 || st_fail "the station did not quit with exit code 0"

benchmark_machine
awk -v menu="$menu" -v prompt="$prompt" 'BEGIN {
    split(menu, m, " "); split(prompt, p, " ")
    menuWakes = m[3] * 1e9 / m[2]; promptWakes = p[3] * 1e9 / p[2]
    menuCpu = 100 * m[1] / m[2]; promptCpu = 100 * p[1] / p[2]
    menuBytes = m[4] * 10e9 / m[2]
    printf "main menu idle for %.1f s in an 80 x 25 terminal:\n", m[2] / 1e9
    printf "  wakes:          %.2f a second (%d; target at most 1)\n", menuWakes, m[3]
    printf "  CPU used:       %.3f %% of one core (%.1f ms; target under 1 %%)\n", menuCpu, m[1] / 1e6
    printf "  bytes written:  %d (target under 1024 in 10 s)\n", m[4]
    printf "label prompt box waiting %.1f s:\n", p[2] / 1e9
    printf "  wakes:          %.2f a second (%d; target at most 2)\n", promptWakes, p[3]
    printf "  CPU used:       %.3f %% of one core (%.1f ms; target under 1 %%)\n", promptCpu, p[1] / 1e6
    printf "  bytes written:  %d (the clock, once a second)\n", p[4]
    within = menuWakes <= 1 && promptWakes <= 2 && menuCpu < 1 && promptCpu < 1 && menuBytes < 1024
    printf "  %s\n", within ? "within the targets" : "OUTSIDE THE TARGETS"
}'
