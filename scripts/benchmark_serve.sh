#!/usr/bin/env bash
# Benchmark (not a test): linereport serve as a service on loopback, beside
# busybox httpd serving the same bytes as static files. wrk asks /live.json
# and / at 1, 8 and 64 clients; then /live.json beside 1,000 clients that
# send their request's head one byte a second; then the peak resident memory
# of the server while 8 connections send 2,000,000 header lines each.
#   scripts/benchmark_serve.sh [BUILD_DIR] [SECONDS]   (default: build/, 5 s a run)
# It builds nothing: build first (scripts/test does). ZQ_LINEREPORT names
# another linereport to measure (an earlier one, for its figures).
set -u
. "$(dirname "$0")/benchmark_lib.sh"
clients=$(benchmark_program "${1:-}" serve_clients) || exit 1
seconds=${2:-5}
linereport=${ZQ_LINEREPORT:-$(dirname "$(dirname "$clients")")/tools/linereport/linereport}
[ -x "$linereport" ] || { echo "FAIL: no $linereport (build first)" >&2; exit 1; }
for tool in wrk busybox curl; do
    command -v "$tool" >/dev/null || { echo "FAIL: no $tool (scripts/deps.sh installs it)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/zq410-serve-bench-XXXXXX)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# A station of 20 boards today, in the records' own format.
station=$work/ST-1
mkdir -p "$station/records" "$work/www"
today=$(date +%F)
file=$station/records/rec$(date +%m%y).csv
{
    printf 'station,date,power_on,end,operator,lot,board,hw_reset,device_id,rom_checksum,sw_reset,irq,dma,fifo,initial_status,speaker,mixer,failure,rom_sum,optional_tests,verdict,label,ending,seconds\r\n'
    for board in $(seq 1 20); do
        printf '"ST-1",%s,08:%02d:00,08:%02d:30,"AB1","L100",%d,pass,pass,pass,pass,pass,pass,pass,pass,pass,pass,"",3f2a,,0,QA OK,counted,30.0\r\n' \
            "$today" "$board" "$board" "$board"
    done
} >"$file"

"$linereport" serve --database "$work/line.db" --listen 127.0.0.1:0 "$station" 2>"$work/serve.err" &
serve=$!
pids+=("$serve")
port=""
for _ in $(seq 1 200); do
    port=$(sed -n 's|^linereport serve: http://127.0.0.1:\([0-9]*\)/$|\1|p' "$work/serve.err")
    [ -n "$port" ] && break
    sleep 0.05
done
[ -n "$port" ] || { echo "FAIL: serve did not start: $(cat "$work/serve.err")" >&2; exit 1; }
until curl -s "http://127.0.0.1:$port/live.json" | grep -q '"loading":false'; do sleep 0.05; done
curl -s -o "$work/www/live.json" "http://127.0.0.1:$port/live.json"
curl -s -o "$work/www/index.html" "http://127.0.0.1:$port/"

# busybox httpd on a free port of its own: a port taken ends it at once.
static=""
for _ in $(seq 1 20); do
    try=$((20000 + RANDOM % 40000))
    busybox httpd -f -p "127.0.0.1:$try" -h "$work/www" 2>/dev/null &
    httpd=$!
    until curl -s -o /dev/null "http://127.0.0.1:$try/live.json" || ! kill -0 "$httpd" 2>/dev/null; do
        sleep 0.05
    done
    if kill -0 "$httpd" 2>/dev/null; then
        static=$try
        pids+=("$httpd")
        break
    fi
done
[ -n "$static" ] || { echo "FAIL: busybox httpd found no free port" >&2; exit 1; }

benchmark_machine
echo "linereport serve on 127.0.0.1:$port, busybox httpd on 127.0.0.1:$static; wrk, $seconds s a run"

# wrk's rate and latencies: "RATE P50 P99".
measure() {
    local url=$1 connections=$2 threads=$(($2 < 4 ? $2 : 4))
    wrk -t "$threads" -c "$connections" -d "${seconds}s" --timeout 10s --latency "$url" 2>&1 | awk '
        /Requests\/sec:/ { rate = $2 }
        $1 == "50%" { p50 = $2 }
        $1 == "99%" { p99 = $2 }
        /timeout/ { timeouts = $NF }
        END { printf "%s %s %s%s\n", rate, p50, p99, timeouts ? "(" timeouts "_timed_out)" : "" }'
}

printf '\n%-10s %7s  %28s  %28s\n' path clients "serve: req/s, p50, p99" "busybox: req/s, p50, p99"
for path in /live.json /; do
    for connections in 1 8 64; do
        read -r r1 a1 b1 <<<"$(measure "http://127.0.0.1:$port$path" "$connections")"
        read -r r2 a2 b2 <<<"$(measure "http://127.0.0.1:$static${path/#\//\/}$([ "$path" = / ] && echo index.html)" "$connections")"
        # busybox's children of the run before end before the next run.
        while pgrep -P "$httpd" >/dev/null; do sleep 0.1; done
        printf '%-10s %7s  %12s %7s %7s  %12s %7s %7s\n' "$path" "$connections" "$r1" "$a1" "$b1" "$r2" "$a2" "$b2"
    done
done

echo
slowSeconds=$((seconds + 15))
"$clients" slow "$port" 1000 "$slowSeconds" >"$work/slow.out" &
slow=$!
sleep 3  # the slow clients connect and begin
read -r r1 a1 b1 <<<"$(measure "http://127.0.0.1:$port/live.json" 8)"
printf '/live.json, 8 clients beside 1,000 slow ones: %s req/s, p50 %s, p99 %s\n' "$r1" "$a1" "$b1"
wait "$slow"
cat "$work/slow.out"

echo
before=$(benchmark_status_kb "$serve" VmHWM)
"$clients" flood "$port" 8 2000000
after=$(benchmark_status_kb "$serve" VmHWM)
printf 'peak resident memory of serve: %s kB before the flood, %s kB after (VmHWM)\n' "$before" "$after"

start=$(benchmark_now_nanos)
kill -TERM "$serve"
wait "$serve"
status=$?
printf 'SIGTERM: ended with status %s after %d ms\n' "$status" $((($(benchmark_now_nanos) - start) / 1000000))
