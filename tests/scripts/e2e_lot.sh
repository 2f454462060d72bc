#!/usr/bin/env bash
# A day at the line, in a real terminal (tmux at 80 x 25): log in, test a
# passing board, a board that drops a FIFO byte, one whose software reset
# fails and one the operator fails, take Next Lot, test a board of a second
# lot, End Of Job, print the summary through sumprint.exe and quit. Each step
# checks the screen (texts, places, colours of the marks and the prompt
# boxes); at the end the lot state files, the summary and product.men are
# checked byte for byte against what this script typed and saw.
#   bash tests/scripts/e2e_lot.sh BUILD_DIR
set -u
. "$(dirname "$0")/lib/station.bash"
st_init "${1:?usage: e2e_lot.sh BUILD_DIR}"

checks=0
fail() {
    [ -n "${session:-}" ] && st_screen "$session" >&2
    st_fail "$*"
}
ok() { checks=$((checks + 1)); }

expect_text() {   # row column text
    local got
    got=$(st_text "$screen" "$1" "$2" "${#3}")
    [ "$got" = "$3" ] || fail "$step: row $1 column $2 reads '$got', not '$3'"
    ok
}

expect_attribute() {   # row column attribute (two hex digits)
    local got
    got=$(st_attribute "$cells" "$1" "$2")
    [ "$got" = "$3" ] || fail "$step: row $1 column $2 has attribute $got, not $3"
    ok
}

expect_mark() {   # row mark(check|X)
    local want=√ attribute=07 got
    [ "$2" = X ] && want=X attribute=47
    got=$(st_char "$cells" "$1" 25)
    [ "$got" = "$want" ] || fail "$step: the mark of row $1 is '$got', not '$want'"
    expect_attribute "$1" 25 "$attribute"
}

# Waits for a text at its place, then takes the screen and its cells.
await() {   # row column text [seconds]
    step=$3
    [ -n "${ST_VERBOSE:-}" ] && echo "$(date +%T) waiting for: $3" >&2
    st_wait_text "$session" "$1" "$2" "$3" "${4:-60}" || fail "waited for '$3' at row $1 column $2"
    capture
}

capture() {
    screen=$(st_screen "$session")
    cells=$(st_screen_sgr "$session" | st_cells)
}

# A prompt box: frame, title, its two messages, the legend, all in the box's
# attribute but the title.
expect_box() {   # attribute message1 message2 legend-row:column:text...
    local attribute=$1 row column
    expect_text 11 5 "╔"
    expect_text 11 33 " Message Box "
    expect_text 18 75 "╝"
    expect_text 12 6 "${2:0:69}"
    expect_text 12 75 "║"
    expect_text 13 6 "$3"
    shift 3
    local item
    for item in "$@"; do
        row=${item%%:*}
        item=${item#*:}
        column=${item%%:*}
        expect_text "$row" "$column" "${item#*:}"
    done
    for row in 11 12 15 18; do
        for column in 5 6 20 60 74 75; do expect_attribute "$row" "$column" "$attribute"; done
    done
    expect_attribute 11 34 70   # the title
    expect_attribute 12 4 07    # outside the box
    expect_attribute 12 76 07
}

verdict_legend=("15:16: (0) Pass                (1) Re-Test"
    "16:16: (2) Repeat from Play    (3) Repeat record & play"
    "17:16: (+) Fail                ")
label_legend=("15:30: (7) Next Board " "16:30: (8) Next Lot " "17:30: (9) End Of Job ")

expect_status_panel() {   # lot number, board count, tested, passed, failed
    expect_text 1 3 " Lot Number: $1"
    expect_text 2 3 " Current Board Count: $2 "
    expect_text 3 3 "Test Login Time: $login_time"
    expect_text 4 3 "Current Time:    "
    expect_text 2 45 "No. Of Board Tested: "
    expect_text 3 45 "No. Of Board Passed: "
    expect_text 4 45 "No. Of Board Failed: "
    expect_text 2 70 "$3 "
    expect_text 3 70 "$4 "
    expect_text 4 70 "$5 "
    expect_attribute 1 4 07
    expect_attribute 3 3 1F
    expect_attribute 4 3 1F
    expect_attribute 2 45 17
    expect_attribute 2 70 07
    expect_text 21 3 "I/O BASE ADDRESS  : 220(HEX)     "
    expect_text 22 3 "DMA CHANNEL       : 1            "
    expect_text 23 3 "INTERRUPT REQUEST : 7            "
    expect_text 20 43 "JOYSTICK/MIDI TEST: NO          "
    expect_attribute 21 3 5F
    expect_attribute 20 74 5F
}

test_labels=("H/W Reset Test" "Device ID Check" "ROM Code Checksum Test" "S/W Reset Test"
    "IRQ Channel Check" "DMA Channel Check" "FIFO RAM Test" "Initial Status Check"
    "Speaker On/Off Test" "MIXER Registers Check")

expect_test_list() {
    local i
    expect_text 5 3 " Automatic testing .... Please wait..."
    expect_attribute 5 3 70
    for i in "${!test_labels[@]}"; do expect_text $((7 + i)) 27 "${test_labels[$i]}"; done
}

# Next Board: the panel of the next board of lot 1, then its auto-fail box.
next_board_fails_auto() {   # board count, tested, passed, failed
    stmux send-keys -t "$session" 7
    await 2 3 " Current Board Count: $1"
    expect_status_panel LOT00001 "$@"
    await 12 6 " The board failed auto-test." 90
    expect_box 47 " The board failed auto-test. Unplug the board and attach QA Fail label." \
        " Plug in new board." "${label_legend[@]}"
}

bench() { printf '[faults]\n' >"$dir/bench.ini" && printf '%s\n' "$@" >>"$dir/bench.ini"; }

dir=$(st_station_dir line)
session=e2e
st_shell "$session" "$dir"
stmux send-keys -t "$session" "clear; $ST_STATION; echo EXIT:\$?" Enter

# ---- the login form ---------------------------------------------------------------------

await 22 20 "Please select the choice. " 20
stmux send-keys -t "$session" Space
await 1 30 " Test Entry Window "
# No product.men yet: the notice, then blank fields.
await 23 3 "Warning: cannot open file .\\config\\product.men" 10
expect_attribute 23 3 47
await 14 16 "Lot Number:" 10
login_date=$(st_text "$screen" 5 28 8)
login_time=$(st_text "$screen" 6 28 8)
[[ "$login_date" =~ ^[01][0-9]/[0-3][0-9]/[0-9][0-9]$ ]] || fail "login date '$login_date'"
[[ "$login_time" =~ ^[0-2][0-9]:[0-5][0-9]:[0-5][0-9]$ ]] || fail "login time '$login_time'"
expect_text 5 10 " Test Login Date: $login_date "
expect_text 11 16 "Operator ID:"
expect_text 14 16 "Lot Number:"
expect_attribute 11 16 17
expect_attribute 11 35 70
[ "$(st_cursor "$session")" = "11 35" ] || fail "the cursor is at $(st_cursor "$session"), not 11 35"
ok

stmux send-keys -t "$session" A B 1
await 11 35 "AB1"
expect_attribute 11 37 71
stmux send-keys -t "$session" Enter
st_wait_cursor "$session" "14 35" 10 || fail "Enter did not move to the lot number field"
ok
stmux send-keys -t "$session" L O T 0 0 0 0 1
await 14 35 "LOT00001"
stmux send-keys -t "$session" Enter

# ---- lot 1, board 1: a good board passes ------------------------------------------------

await 5 3 " Automatic testing .... Please wait..."
expect_status_panel LOT00001 1 0 0 0
expect_test_list
expect_text 20 3 "PC Extender Card  : Installed    "
# The marks of the first tests, while the later ones run.
await 13 25 "√"
step="board 1 marks"
for row in 7 8 9 10 11 12 13; do expect_mark $row check; done
[ "$(stmux display-message -p -t "$session" '#{cursor_flag}')" = 0 ] ||
    fail "the cursor is shown during the lot run"
ok

st_stop_recording "$session" || fail "no recorder at the microphone test"
await 13 6 " OK to pass the test?" 90
expect_box 70 " Interactive Test Has Been Done." " OK to pass the test?" "${verdict_legend[@]}"
expect_text 4 3 "Current Time:    "
stmux send-keys -t "$session" 0
await 12 6 " The Board Passed Test. Take Out The Board And Applied QA OK Label."
expect_box 2F " The Board Passed Test. Take Out The Board And Applied QA OK Label." \
    " Plug in new board." "${label_legend[@]}"

# ---- board 2: a FIFO that drops a byte fails the automatic tests ------------------------

bench "fifo_drop_byte = 5"   # the slot is off: the next board is another one
next_board_fails_auto 2 1 1 0
for row in 7 8 9 10; do expect_mark $row check; done
expect_text 20 3 "FIFO RAM Read Test -- Fail"
expect_attribute 20 3 47
expect_attribute 20 74 47
# What the first board left on disk.
line1=$(st_lot_line LOT00001 "$login_date" "$login_time" AB1 1 1 0 0 0 0 0 0 0 0 0 0 0)
[ "$(cat "$dir/tmp/LOT00001.bak")" = "$line1" ] || fail "after board 1: '$(cat "$dir/tmp/LOT00001.bak")'"
ok

# ---- board 3: the software reset fails, its red X above the box -------------------------

bench "reset_reply = 0x00" "reset_reply_from = 3"
next_board_fails_auto 3 2 1 1
for row in 7 8 9; do expect_mark $row check; done
expect_mark 10 X

# ---- board 4: the operator fails a good board, then Next Lot ----------------------------

rm -f "$dir/bench.ini"
stmux send-keys -t "$session" 7
await 2 3 " Current Board Count: 4"
expect_status_panel LOT00001 4 3 1 2
st_stop_recording "$session" || fail "no recorder at the microphone test"
await 13 6 " OK to pass the test?" 90
# The clock on row 4 keeps going while the box waits.
clock=$(st_text "$screen" 4 20 8)
sleep 1.5
capture
[ "$(st_text "$screen" 4 20 8)" != "$clock" ] || fail "the clock stands at $clock while the box waits"
[[ "$(st_text "$screen" 4 20 8)" =~ ^[0-2][0-9]:[0-5][0-9]:[0-5][0-9]$ ]] || fail "the clock reads '$(st_text "$screen" 4 20 8)'"
ok
stmux send-keys -t "$session" +
await 12 6 " The Board Failed Test. Take It Out And Applied QA Fail Label."
expect_box 47 " The Board Failed Test. Take It Out And Applied QA Fail Label." \
    " Plug in new board." "${label_legend[@]}"
stmux send-keys -t "$session" 8

# The form again, same login, the cursor waiting in the lot number.
await 1 30 " Test Entry Window "
await 14 35 "LOT00001"
expect_text 5 10 " Test Login Date: $login_date "
expect_text 6 10 " Test Login Time: $login_time "
expect_text 11 35 "AB1"
sleep 0.3
[ "$(st_cursor "$session")" = "14 35" ] || fail "Next Lot: the cursor is at $(st_cursor "$session")"
ok

# ---- lot 2: one good board, then End Of Job ---------------------------------------------

stmux send-keys -t "$session" L O T 0 0 0 0 2 Enter
await 5 3 " Automatic testing .... Please wait..."
expect_status_panel LOT00002 1 0 0 0
st_stop_recording "$session" || fail "no recorder at the microphone test"
await 13 6 " OK to pass the test?" 90
stmux send-keys -t "$session" 0
await 12 6 " The Board Passed Test."
stmux send-keys -t "$session" 9
await 22 20 "Please select the choice. "
expect_text 5 20 "ZQ410 Board Test Program v 1.2 "

# ---- the files the station saved --------------------------------------------------------

step=files
# Next Lot and End Of Job count the board at their label like Next Board.
lot1=$(st_lot_line LOT00001 "$login_date" "$login_time" AB1 4 1 3 1 0 0 1 0 0 0 0 0 1)
lot2=$(st_lot_line LOT00002 "$login_date" "$login_time" AB1 1 1 0 0 0 0 0 0 0 0 0 0 0)
[ "$(cat "$dir/tmp/LOT00001.bak")" = "$lot1" ] || fail "LOT00001.bak: '$(cat "$dir/tmp/LOT00001.bak")'"
# No line end, so the bytes are the line.
[ "$(wc -c <"$dir/tmp/LOT00001.bak")" = 88 ] || fail "LOT00001.bak is not 88 bytes"
[ "$(cat "$dir/tmp/LOT00002.bak")" = "$lot2" ] || fail "LOT00002.bak: '$(cat "$dir/tmp/LOT00002.bak")'"
[ "$(cat "$dir/tmp/lastfile")" = "$lot2" ] || fail "lastfile: '$(cat "$dir/tmp/lastfile")'"
[ "$(ls -A "$dir/tmp" | sort | tr '\n' ' ')" = "LOT00001.bak LOT00002.bak lastfile " ] ||
    fail "tmp holds $(ls -A "$dir/tmp")"
ok

summary_name=sum${login_date:0:2}${login_date:6:2}.txt
[ "$(ls -A "$dir/summary")" = "$summary_name" ] || fail "summary holds '$(ls -A "$dir/summary")'"
expected=$dir/expected-summary
{
    st_summary_heading "$login_date"
    # Each line holds its lot with the board it was closed on.
    st_summary_line LOT00001 "$login_date" AB1 4 1 3 1 0 0 1 0 0 0 0 0 1
    st_summary_line LOT00002 "$login_date" AB1 1 1 0 0 0 0 0 0 0 0 0 0 0
} >"$expected"
cmp -s "$expected" "$dir/summary/$summary_name" || {
    diff <(cat -A "$expected") <(cat -A "$dir/summary/$summary_name") >&2
    fail "the summary differs"
}
ok

st_product_file AB1 LOT00002 >"$dir/expected-product"
cmp -s "$dir/expected-product" "$dir/config/product.men" || {
    cat -A "$dir/config/product.men" >&2
    fail "product.men differs"
}
rm -f "$dir/expected-product" "$expected"
ok

# ---- printing the summary ---------------------------------------------------------------

stmux send-keys -t "$session" p
step=sumprint
st_wait_for "$session" "$summary_name" 20 || fail "sumprint.exe does not list $summary_name"
stmux send-keys -t "$session" Enter
st_wait_for "$session" 'Press any key to return' 20 || fail "sumprint.exe did not finish"
capture
for lot in LOT00001 LOT00002; do
    grep -qF "$(st_summary_line $lot "$login_date" AB1 0 0 0 0 0 0 0 0 0 0 0 0 0 | cut -c1-18)" \
        <<<"$screen" || fail "the report on screen lacks $lot"
done
grep -Eq '^Total, 2 lots +5 +2 +3 +1 +0 +0 +1 +0 +0 +0 +0 +0 +1 *$' <<<"$screen" ||
    fail "the report's totals are wrong"
ok
# What the spooler got holds every line of the report.
[ -s "$ST_ROOT/printed.txt" ] || fail "nothing was printed"
while IFS= read -r line; do
    grep -qF -- "${line%$'\r'}" "$ST_ROOT/printed.txt" || fail "the print lacks '$line'"
done <"$dir/summary/$summary_name"
ok
stmux send-keys -t "$session" x
await 22 20 "Please select the choice. "

# ---- quitting ---------------------------------------------------------------------------

stmux send-keys -t "$session" q
st_wait_for "$session" '^EXIT:0$' 10 || fail "q did not end the station with exit code 0"
[ "$(st_modes "$session")" = "0 1 0 0 0 24" ] || fail "terminal modes after quitting: $(st_modes "$session")"
ok

echo "e2e_lot: $checks checks passed"
