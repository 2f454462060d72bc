#!/usr/bin/env bash
# The board's serial number in a real terminal (tmux at 80 x 25, no sound
# device), with station.cfg asking for it: an empty answer and one too long
# are refused with their note, a typed one shows as typed (Backspace edits),
# a scanner's burst (text and Enter at once, longer than the key buffer)
# loses no character, a serial the lot already had is named, and Esc ends
# the lot run before the slot is powered. The serial stands on the status
# panel and in each record; the quick test asks first and records it too.
#   bash tests/scripts/host_serial.sh BUILD_DIR
set -u
. "$(dirname "$0")/lib/station.bash"
st_init "${1:?usage: host_serial.sh BUILD_DIR}"

fail() {
    st_screen "$session" >&2
    st_fail "$session: $*"
}

await() {   # row column text [seconds]
    st_wait_text "$session" "$1" "$2" "$3" "${4:-30}" || fail "waited for '$3' at row $1 column $2"
}

ask=" Board Serial Number: "
auto_fail="The board failed auto-test."

# The fields of the month's records after the header: board, ending, serial.
records() { tail -n +2 "$1"/records/rec*.csv | cut -d, -f7,23,25 | tr -d '\r'; }

# ---- a lot: each board's reset fails, so it comes to its label at once ----------------

session=serial-lot
dir=$(st_station_dir "$session")
printf '[faults]\nreset_reply = 0x00\n' >"$dir/bench.ini"
printf '; settings\r\nserial = on\r\n' >"$dir/station.cfg"
st_product_file AB1 LOT00001 >"$dir/config/product.men"
st_shell "$session" "$dir"
stmux send-keys -t "$session" "clear; ZQ_AUDIO=none $ST_STATION; echo EXIT:\$?" Enter
st_login "$session" || fail "no main menu or login form"

# Board 1: Enter alone asks again, 33 characters are too long, then typed with an edit.
await 6 3 "$ask"
cells=$(st_screen_sgr "$session" | st_cells)
[ "$(st_attribute "$cells" 6 3)" = 70 ] || fail "the prompt is not in 70"
st_wait_cursor "$session" "6 25" 10 || fail "the cursor is at $(st_cursor "$session"), not after the prompt"
stmux send-keys -t "$session" Enter
await 12 5 " A serial number is needed: type or scan it. Esc ends the lot."
stmux send-keys -t "$session" "SN-000000000000000000000000000033" Enter
await 12 5 " Serial number too long: at most 32 characters. Type it again."
[ "$(st_text "$(st_screen "$session")" 6 3 72 | sed 's/ *$//')" = "${ask% }" ] ||
    fail "the refused text is still in the line"
stmux send-keys -t "$session" S N - X BSpace 1
await 6 3 "${ask}SN-1"
st_wait_cursor "$session" "6 29" 10 || fail "the cursor is at $(st_cursor "$session"), not after SN-1"
stmux send-keys -t "$session" Enter
st_wait_for "$session" "$auto_fail" 30 || fail "board 1 was not tested"
await 1 34 " Serial: SN-1"
stmux send-keys -t "$session" 7

# Board 2: a scanner's burst, 30 characters and Enter, blanks around.
await 2 3 " Current Board Count: 2"
await 6 3 "$ask"
stmux send-keys -t "$session" "  SN-20270103-0000000000000002  " Enter
st_wait_for "$session" "$auto_fail" 30 || fail "board 2 was not tested"
await 1 34 " Serial: SN-20270103-0000000000000002"
stmux send-keys -t "$session" 7

# Board 3: board 1's serial again, in another case.
await 2 3 " Current Board Count: 3"
await 6 3 "$ask"
stmux send-keys -t "$session" "sn-1" Enter
await 6 3 " serial sn-1 was board 1 of this lot"
st_wait_for "$session" "$auto_fail" 30 || fail "board 3 was not tested"
stmux send-keys -t "$session" 7

# Board 4: Esc ends the lot run; the login form comes back.
await 2 3 " Current Board Count: 4"
await 6 3 "$ask"
stmux send-keys -t "$session" Escape
st_wait_for "$session" "Test Login Date:" 20 || fail "Esc did not end the lot run"
stmux send-keys -t "$session" Escape
st_wait_for "$session" 'Please select the choice\.' 20 || fail "no main menu"
stmux send-keys -t "$session" q
st_wait_for "$session" '^EXIT:0$' 10 || fail "q did not end it with 0"

got=$(records "$dir")
want=$(printf '1,counted,"SN-1"\n2,counted,"SN-20270103-0000000000000002"\n3,counted,"sn-1"')
[ "$got" = "$want" ] || fail "the records are: $got"
[ "$(cut -c28-48 "$dir/tmp/LOT00001.bak")" = "AB1     3     0     3" ] ||
    fail "the lot counts: $(cat "$dir/tmp/LOT00001.bak")"

# ---- the quick test, without the extender card --------------------------------------------

session=serial-quick
dir=$(st_station_dir "$session")
printf '[fixture]\npresent = no\n' >"$dir/bench.ini"
printf 'serial = on\r\n' >"$dir/station.cfg"
st_shell "$session" "$dir"
stmux send-keys -t "$session" "clear; ZQ_AUDIO=none $ST_STATION; echo EXIT:\$?" Enter
st_wait_for "$session" 'Please select the choice\.' 20 || fail "no main menu"
stmux send-keys -t "$session" Space
await 6 3 "$ask"
stmux send-keys -t "$session" "Q-1" Enter
await 5 3 " Automatic testing .... Please wait..."
st_stop_recording "$session" || fail "no recorder at the microphone test"
st_wait_for "$session" 'Please select the choice\.' 60 || fail "the quick test did not end"
stmux send-keys -t "$session" q
st_wait_for "$session" '^EXIT:0$' 10 || fail "q did not end it with 0"
record=$(tail -n +2 "$dir"/records/rec*.csv | tr -d '\r')
[[ "$record" == *',"","",1,pass,pass,pass,pass,pass,pass,pass,pass,pass,pass,"",'*',none,quick test,'*',"Q-1"' ]] ||
    fail "the quick test's record: $record"
echo "host_serial: asked, refused, typed, scanned, named, ended with Esc; recorded, quick test too"
