# Sourced by the host benchmarks: what a process of the station costs, read
# from /proc, and the bytes a tmux pane is sent while something happens (the
# pane of tests/scripts/lib/station.bash's tmux server).

# CPU time of a process in nanoseconds: the scheduler's own count where there
# is one, clock ticks otherwise.
benchmark_cpu_nanos() {
    if [ -r "/proc/$1/schedstat" ]; then
        awk '{ print $1 }' "/proc/$1/schedstat"
    else
        local hz
        hz=$(getconf CLK_TCK)
        sed 's/^.*) //' "/proc/$1/stat" | awk -v hz="$hz" '{ printf "%.0f\n", ($12 + $13) * 1e9 / hz }'
    fi
}

# A field of /proc/PID/status in kB (VmRSS, VmHWM, ...).
benchmark_status_kb() {
    awk -v f="$2:" '$1 == f { print $2 }' "/proc/$1/status"
}

benchmark_now_nanos() { date +%s%N; }

# The times a process has woken from a sleep of its own (a wait for its
# terminal, a timer, a pipe): its voluntary context switches.
benchmark_wakes() {
    awk '$1 == "voluntary_ctxt_switches:" { print $2 }' "/proc/$1/status"
}

# benchmark_measure SESSION PID FILE COMMAND...: runs the command (which sends
# keys and waits for what it measures) while the pane's output goes to FILE.
# Sets BENCHMARK_CPU and BENCHMARK_WALL (ns), BENCHMARK_WAKES and BENCHMARK_BYTES.
benchmark_measure() {
    local session=$1 pid=$2 file=$3 cpu0 wall0 wakes0
    shift 3
    : >"$file"
    stmux pipe-pane -o -t "$session" "cat >> '$file'"
    sleep 0.2
    cpu0=$(benchmark_cpu_nanos "$pid")
    wakes0=$(benchmark_wakes "$pid")
    wall0=$(benchmark_now_nanos)
    "$@"
    BENCHMARK_WALL=$(($(benchmark_now_nanos) - wall0))
    BENCHMARK_WAKES=$(($(benchmark_wakes "$pid") - wakes0))
    BENCHMARK_CPU=$(($(benchmark_cpu_nanos "$pid") - cpu0))
    stmux pipe-pane -t "$session"
    sleep 0.2
    BENCHMARK_BYTES=$(stat -c %s "$file" 2>/dev/null || echo 0)
}

benchmark_machine() {
    printf 'machine: %s cores (%s)\n' "$(nproc)" \
        "$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)"
}

# benchmark_program BUILD_DIR NAME: the path of the benchmark program benchmark_NAME of
# the build (BUILD_DIR empty: $ZQ_BUILD or build/), or a message and failure.
benchmark_program() {
    local build=${1:-${ZQ_BUILD:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build}}
    local program=$build/benchmarks/benchmark_$2
    [ -x "$program" ] || { echo "FAIL: no $program (build first)" >&2; return 1; }
    echo "$program"
}
