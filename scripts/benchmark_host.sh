#!/usr/bin/env bash
# Benchmark (not a test): what the station costs on the host PC in a real
# terminal (tmux at 80 x 25), on the default bench with a trace file:
#   - CPU time and bytes written to the terminal while the verdict prompt box
#     waits SECONDS (and the times the station woke a second meanwhile), and
#     while a board's automatic tests run (a re-test: the slot's power cycle
#     and the ten tests, up to the next verdict prompt);
#   - the station's resident memory (VmRSS now, VmHWM its peak);
#   - the overhead of the host PC: each board's span in the trace file (from
#     the power cycle's second port access, the first after a tick, to the
#     last access of the tests) against the time the station's waits add up
#     to, from the virtual PC running the same board (its ticks and bus
#     cycles, no other cost).
#   scripts/benchmark_host.sh [BUILD_DIR] [SECONDS] [PASSES]   (default: build/, 10, 3)
# It builds nothing: build first (scripts/test does).
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${ZQ_BUILD:-$root/build}}
seconds=${2:-10}
passes=${3:-3}
. "$root/tests/scripts/lib/station.bash"
. "$root/scripts/benchmark_lib.sh"
virtual=$(cd "$build" 2>/dev/null && pwd)/benchmarks/benchmark_board_waits
[ -x "$virtual" ] || st_fail "no $virtual (build first)"
st_init "$build"
dir=$(st_bare_dir bench) || exit 1

printf '[trace]\nfile = trace.txt\n' >"$dir/bench.ini"
printf '; This is a product testing configuration file\r\n|BEN|BENCH|' >"$dir/config/product.men"

st_shell bench "$dir"
stmux send-keys -t bench "$ST_STATION; echo EXIT:\$?" Enter
st_wait_for bench 'Please select the choice\.' 20 || st_fail "the main menu did not appear"
pid=$(st_station_pid bench)
[ -n "$pid" ] || st_fail "the station's process was not found"
rss_menu=$(benchmark_status_kb "$pid" VmRSS)

# Keys, then the board's screen, then its verdict prompt.
board() {
    stmux send-keys -t bench "$@"
    st_wait_for bench 'Automatic testing' 10 || st_fail "the board's tests did not start"
    st_wait_for bench 'OK to pass the test\?' 120 || {
        st_screen bench >&2
        st_fail "the verdict prompt did not come"
    }
}

stmux send-keys -t bench Space
st_wait_for bench ' Test Entry Window ' 10 || st_fail "the login form did not appear"
sleep 1.5   # a gap in the trace before the first board
board Enter Enter

prompt_cpu=0 prompt_wall=0 prompt_bytes=0 prompt_wakes=0 board_cpu=0 board_wall=0 board_bytes=0
for ((pass = 1; pass <= passes; pass++)); do
    benchmark_measure bench "$pid" "$dir/prompt.bin" sleep "$seconds"
    prompt_cpu=$((prompt_cpu + BENCHMARK_CPU)) prompt_wall=$((prompt_wall + BENCHMARK_WALL))
    prompt_bytes=$((prompt_bytes + BENCHMARK_BYTES)) prompt_wakes=$((prompt_wakes + BENCHMARK_WAKES))
    benchmark_measure bench "$pid" "$dir/board.bin" board 1
    board_cpu=$((board_cpu + BENCHMARK_CPU)) board_wall=$((board_wall + BENCHMARK_WALL))
    board_bytes=$((board_bytes + BENCHMARK_BYTES))
done
sleep 1.5
rss_now=$(benchmark_status_kb "$pid" VmRSS)
rss_peak=$(benchmark_status_kb "$pid" VmHWM)

stmux send-keys -t bench 0
st_wait_for bench 'The Board Passed Test\.' 10 || st_fail "no pass prompt"
stmux send-keys -t bench 9
st_wait_for bench 'Please select the choice\.' 10 || st_fail "End Of Job did not reach the menu"
stmux send-keys -t bench q
st_wait_for bench '^EXIT:0$' 10 || st_fail "the station did not quit with exit code 0"

# The boards in the trace: runs of port accesses with less than a second
# between two; the first run is the extender card search at start.
host_spans=$(awk '
    { t = $1 + 0
      if (n == 0 || t - last > 1000000) { n++; count[n] = 0 }
      if (count[n] == 1) first[n] = t
      last = t; end[n] = t; count[n]++ }
    END { for (i = 2; i <= n; i++) print end[i] - first[i], count[i] }' "$dir/trace.txt" |
    head -n $((passes + 1)))
virtual_out=$(cd "$dir" && "$virtual" $((passes + 1))) || st_fail "the virtual board did not run"

benchmark_machine
awk -v pc=$prompt_cpu -v pw=$prompt_wall -v pb=$prompt_bytes -v pk=$prompt_wakes -v bc=$board_cpu \
    -v bw=$board_wall -v bb=$board_bytes -v passes=$passes -v seconds=$seconds -v rm=$rss_menu -v rn=$rss_now \
    -v rp=$rss_peak -v host="$host_spans" -v virt="$virtual_out" 'BEGIN {
    printf "the verdict prompt box waiting %d s (mean of %d):\n", seconds, passes
    printf "  wakes:          %.2f a second (%.0f; target at most 2)\n", pk * 1e9 / pw, pk / passes
    printf "  CPU used:       %.3f %% of one core (%.1f ms)\n", 100 * pc / pw, pc / passes / 1e6
    printf "  bytes written:  %.0f\n", pb / passes
    printf "a board'"'"'s automatic tests, a re-test up to the verdict prompt (mean of %d):\n", passes
    printf "  wall time:      %.2f s (to the screen, as tmux shows it)\n", bw / passes / 1e9
    printf "  CPU used:       %.3f %% of one core (%.1f ms)\n", 100 * bc / bw, bc / passes / 1e6
    printf "  bytes written:  %.0f\n", bb / passes
    printf "resident memory:  %d kB at the menu, %d kB after the boards, peak %d kB\n", rm, rn, rp
    nh = split(host, h, "\n"); nv = split(virt, v, "\n")
    print "a board'"'"'s power cycle and automatic tests, from the first port access after a tick to the last:"
    hs = 0; vs = 0; k = 0
    for (i = 1; i <= nh; i++) {
        split(h[i], hf, " "); split(v[i], vf, " ")
        if (vf[1] != "pass") continue
        k++; hs += hf[1]; vs += vf[2]
        printf "  board %d: host %.4f s (%d accesses); the waits %.4f s (%d accesses, %s ticks)\n",
            k, hf[1] / 1e6, hf[2], vf[2] / 1e6, vf[3], vf[5]
    }
    if (k > 0) printf "  overhead ratio:  %.4f (host time / time of the waits, mean of %d)\n", hs / vs, k

    # The same figures as the rows of the README'"'"'s table, to paste there.
    print ""
    print "README rows:"
    printf "| verdict prompt box waiting %d s | %.2f wake a second, %.3f %% of one core (%.1f ms), %.0f bytes (the clock, once a second) |\n",
        seconds, pk * 1e9 / pw, 100 * pc / pw, pc / passes / 1e6, pb / passes
    printf "| a board'"'"'s automatic tests (a re-test: power cycle, ten tests, up to the verdict prompt, %.1f s) | %.2f %% of one core (%.0f ms), %.0f KB to the terminal |\n",
        bw / passes / 1e9, 100 * bc / bw, bc / passes / 1e6, bb / passes / 1024
    printf "| resident memory | %.1f MB (VmRSS %d kB at the menu, %d kB after %d boards; peak VmHWM %d kB) |\n",
        rp / 1000, rm, rn, passes + 1, rp
    if (k > 0) {
        lo = hi = 0
        for (i = 1; i <= nh; i++) {
            split(h[i], hf, " "); split(v[i], vf, " ")
            if (vf[1] != "pass") continue
            if (lo == 0 || hf[1] < lo) lo = hf[1]
            if (hf[1] > hi) hi = hf[1]
            waits = vf[2]; ticks = vf[5] + 0; cycles = vf[3]
        }
        printf "| a board'"'"'s power cycle and automatic tests on the host, first port access after a tick to the last | %.4f to %.4f s against %.4f s of waits (%d ticks and %d bus cycles): overhead ratio %.4f |\n",
            lo / 1e6, hi / 1e6, waits / 1e6, ticks, cycles, hs / vs
    }
}'
