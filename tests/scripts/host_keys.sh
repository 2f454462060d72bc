#!/usr/bin/env bash
# Keys as the station's PC reads them, in a real terminal (tmux at 80 x 25):
# Alt with a key and Ctrl+J change nothing at the main menu, in the login form
# and at the verdict prompt; Enter and Esc sent at once in the lot number
# stop the lot run before any board: nothing on the bus, no record.
#   bash tests/scripts/host_keys.sh BUILD_DIR
set -u
. "$(dirname "$0")/lib/station.bash"
st_init "${1:?usage: host_keys.sh BUILD_DIR}"

checks=0
fail() {
    st_screen "$session" >&2
    st_fail "$*"
}
ok() { checks=$((checks + 1)); }

await() {   # row column text seconds
    st_wait_text "$session" "$1" "$2" "$3" "$4" || fail "waited for '$3' at row $1 column $2"
}

# The port accesses the bench has traced so far.
bus_accesses() { wc -l <"$dir/trace.txt"; }

dir=$(st_station_dir keys)
printf '[trace]\nfile = trace.txt\n' >"$dir/bench.ini"
st_product_file AB1 LOT00001 >"$dir/config/product.men"
session=keys
st_shell "$session" "$dir"
stmux send-keys -t "$session" "clear; $ST_STATION; echo EXIT:\$?" Enter
await 22 20 "Please select the choice. " 20

# ---- the main menu: Alt+q, Alt+a, Alt+Esc and Ctrl+J are no choice ---------------------

# Were Alt+q read as Esc or q, the station would end; the login form shows it did not.
stmux send-keys -t "$session" M-q
stmux send-keys -t "$session" M-a M-Escape C-j
stmux send-keys -t "$session" Space
await 14 35 "LOT00001" 20
st_screen "$session" | grep -q '^EXIT:' && fail "the station ended at the main menu"
ok

# ---- the login form: Ctrl+J is no Enter ------------------------------------------------

st_wait_cursor "$session" "11 35" 10 || fail "the form's cursor is not in the operator ID"
stmux send-keys -t "$session" C-j
stmux send-keys -t "$session" Z
await 11 35 "ZB1" 10
st_wait_cursor "$session" "11 36" 10 || fail "Ctrl+J moved the cursor to $(st_cursor "$session")"
[ "$(st_text "$(st_screen "$session")" 14 35 8)" = "LOT00001" ] || fail "the lot number changed"
ok

# ---- Enter and Esc at once in the lot number: the lot run stops at its entry -----------

stmux send-keys -t "$session" Enter Right Right
st_wait_cursor "$session" "14 37" 10 || fail "the cursor did not go into the lot number"
before=$(bus_accesses)
stmux send-keys -t "$session" Enter Escape
# The lot run has returned when the form, back, shows its cursor at the
# start of the lot number (during the run it is hidden).
st_wait_cursor "$session" "14 35" 60 || fail "the form did not come back"
[ "$(stmux display-message -p -t "$session" '#{cursor_flag}')" = 1 ] || fail "the cursor is hidden"
[ "$(bus_accesses)" = "$before" ] ||
    fail "the lot run went on the bus: $(($(bus_accesses) - before)) port accesses"
[ -z "$(ls "$dir/records")" ] || fail "an attempt was recorded: $(cat "$dir"/records/*)"
[ -z "$(ls "$dir/tmp")" ] || fail "a lot file was written: $(ls "$dir/tmp")"
ok

# ---- the verdict prompt: Alt with a digit answers nothing ------------------------------

stmux send-keys -t "$session" Enter
st_stop_recording "$session" || fail "no recorder at the microphone test"
await 13 6 " OK to pass the test?" 120
# Alt+1 and Alt+3 read as the digits would test again; read as Esc, the board
# would start over. Either way 0 would not find the verdict prompt.
stmux send-keys -t "$session" M-1 M-3 M-0 M-Escape
stmux send-keys -t "$session" 0
await 12 6 " The Board Passed Test." 20
[ "$(st_text "$(st_screen "$session")" 24 3 11)" != "you hit Esc" ] || fail "Alt read as Esc"
stmux send-keys -t "$session" 9
await 22 20 "Please select the choice. " 20
stmux send-keys -t "$session" q
st_wait_for "$session" '^EXIT:0$' 10 || fail "no exit code 0 after q"
records=$(cat "$dir"/records/rec*.csv)
[ "$(grep -c . <<<"$records")" = 2 ] || fail "not one attempt recorded: $records"
[[ "$(tail -n 1 <<<"$records")" == *",closed out,"* ]] || fail "the attempt was not closed out: $records"
ok

echo "host_keys: $checks checks passed"
