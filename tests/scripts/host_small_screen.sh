#!/usr/bin/env bash
# The terminal made smaller than 80 x 25 while the station waits at a prompt
# of a lot, in tmux: the station shows the one notice of the terminal's size
# and nothing else, a key typed meanwhile answers nothing, the whole screen
# comes back as it was once the terminal is large enough, and the lot goes on.
#   bash tests/scripts/host_small_screen.sh BUILD_DIR
set -u
. "$(dirname "$0")/lib/station.bash"
st_init "${1:?usage: host_small_screen.sh BUILD_DIR}"

checks=0
fail() {
    [ -n "${session:-}" ] && st_screen "$session" >&2
    st_fail "$*"
}
ok() { checks=$((checks + 1)); }

resize() { stmux resize-window -t "$session" -x "$1" -y "$2"; }

# The screen as text, the clock's row left out (it goes on meanwhile).
without_clock() { st_screen "$session" | sed '5d'; }

# The bytes the station has read so far: at a prompt it reads nothing but
# its keyboard (and its wake-up pipe, when a signal comes).
bytes_read() { awk '$1 == "rchar:" { print $2 }' "/proc/$station/io"; }

# A board whose hardware reset fails at once: its label prompt comes quickly.
dir=$(st_station_dir small)
printf '[faults]\nreset_reply = 0x00\n' >"$dir/bench.ini"
st_product_file AB1 LOT00001 >"$dir/config/product.men"
session=small
st_start "$session" "$dir"
station=$(st_pane_pid "$session")
st_login "$session" || fail "no login form"
st_wait_text "$session" 12 6 " The board failed auto-test." 60 || fail "no label prompt"
before=$(without_clock)
ok

# Small: the notice alone from the first row on, broken between words where
# the terminal is narrower than it, whatever stood there before.
while IFS='|' read -r columns rows first second; do
    resize "$columns" "$rows"
    st_wait_text "$session" 0 0 "$first" 10 || fail "no notice at $columns x $rows"
    shown=$(st_screen "$session" | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}')
    [ "$shown" = "$(printf '%s\n' "$first" ${second:+"$second"} | sed '/^$/d')" ] ||
        fail "at $columns x $rows the terminal shows more than the notice"
    [ "$(stmux display-message -p -t "$session" '#{cursor_flag}')" = 0 ] ||
        fail "the cursor shows beside the notice"
    ok
done <<'SIZES'
60|20|the terminal has 60 x 20 cells; the station needs 80 x 25|
80|24|the terminal has 80 x 24 cells; the station needs 80 x 25|
40|10|the terminal has 40 x 10 cells; the|station needs 80 x 25
SIZES

# End Of Job, typed while small: the station reads it and takes it for nothing.
read_before=$(bytes_read)
stmux send-keys -t "$session" 9
end=$((SECONDS + 10))
while [ "$(bytes_read)" = "$read_before" ] && ((SECONDS < end)); do sleep 0.05; done
[ "$(bytes_read)" != "$read_before" ] || fail "the station did not read the key"
st_wait_text "$session" 0 0 "the terminal has 40 x 10 cells; the" 1 || fail "the notice went"
ok

# Large again: the same screen, the prompt still waiting for its answer.
resize 80 25
st_wait_text "$session" 12 6 " The board failed auto-test." 10 || fail "the screen did not come back"
st_wait_text "$session" 1 4 "Lot Number: LOT00001" 10 || fail "the status panel did not come back"
[ "$(without_clock)" = "$before" ] || {
    diff <(echo "$before") <(without_clock) >&2
    fail "the screen came back otherwise than it was"
}
ok

# The lot goes on: Next Board counts the board and tests the next one.
stmux send-keys -t "$session" 7
st_wait_text "$session" 2 4 "Current Board Count: 2" 20 || fail "Next Board did not go on"
st_wait_text "$session" 2 70 "1" 5 || fail "the board was not counted"
ok

# Larger than 80 x 25 is as good.
resize 100 30
st_wait_text "$session" 2 4 "Current Board Count: 2" 10 || fail "not shown at 100 x 30"
ok

echo "host_small_screen: $checks checks passed"
