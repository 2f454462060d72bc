#!/usr/bin/env bash
# The terminal is the operator's again after the station ends on SIGTERM or
# SIGHUP, wherever it is (login form, automatic tests, a prompt box, a sound
# program or the summary printer holding the terminal), and after a fatal
# stop: main screen, cursor shown, no keypad mode, the line settings exactly
# as before the station, typed text echoed by the terminal itself, default
# colours. A board attempt under way has its record, ending "stopped".
#   bash tests/scripts/robust_signals.sh BUILD_DIR
set -u
. "$(dirname "$0")/lib/station.bash"
st_init "${1:?usage: robust_signals.sh BUILD_DIR}"

checks=0
fail() {
    st_screen "$session" >&2
    st_fail "$session: $*"
}
ok() { checks=$((checks + 1)); }

login() {   # waits for the menu, logs in with AB1 / LOT00001
    st_login "$session" || fail "no main menu or login form"
}

# Where each case stops the station, reached from the main menu.
to_login_form() {
    st_wait_for "$session" 'Please select the choice\.' 20 || fail "no main menu"
    stmux send-keys -t "$session" Space
    st_wait_text "$session" 14 16 "Lot Number:" 20 || fail "no login form"
}
to_auto_tests() {
    login
    st_wait_text "$session" 7 25 "√" 30 || fail "the automatic tests did not start"
}
to_verdict_box() {
    login
    st_stop_recording "$session" || fail "no recorder at the microphone test"
    st_wait_for "$session" 'OK to pass the test\?' 90 || fail "no verdict box"
}
to_sound_program() {
    login
    # The player holds the terminal while it plays at the pace of a device.
    st_wait_for "$session" '^vplay: playing test2\.raw' 90 || fail "the player did not start"
    sleep 0.5
}
to_summary_printer() {
    {
        printf '           << Test Summary for Board Test >> Date: 01/02/90\r\n'
        printf '  LotNo   Date Op  test   pass  fail rst ini f/f reg src spk inG ouG clk Int\r\n'
        printf '======== ===== === ===== ===== ===== === === === === === === === === === ===\r\n'
        printf 'LOT00001 01/02 AB1     1     1     0   0   0   0   0   0   0   0   0   0   0\r\n'
    } >"$dir/summary/sum0190.txt"
    st_wait_for "$session" 'Please select the choice\.' 20 || fail "no main menu"
    stmux send-keys -t "$session" p
    st_wait_for "$session" '^Report:' 20 || fail "sumprint.exe did not ask for a report"
}
to_fatal_stop() {
    # Ten busy polls before each byte: every other write times out, and the
    # fifth time-out of a board's tests stops the station.
    printf '[faults]\nbusy_polls = 10\n' >"$dir/bench.ini"
    login
}

# The shell's terminal is as it was: main screen, cursor shown, normal
# cursor keys and keypad, whole-screen scrolling, the same line settings,
# and echo by the terminal in default colours.
expect_usable_terminal() {
    local modes row
    modes=$(st_modes "$session")
    [ "$modes" = "0 1 0 0 0 24" ] ||
        fail "modes (alternate cursor keypad-cursor keypad region) are '$modes', not '0 1 0 0 0 24'"
    stmux send-keys -t "$session" "clear; stty -g >$dir/stty.after; stty -a | tr -s ' ;' '\n\n' | grep -cxE 'icanon|echo|isig|icrnl|opost'" Enter
    st_wait_for "$session" '^5$' 5 || fail "stty -a lacks icanon, echo, isig, icrnl or opost"
    cmp -s "$dir/stty.before" "$dir/stty.after" ||
        fail "line settings '$(cat "$dir/stty.after")', before '$(cat "$dir/stty.before")'"
    # The terminal itself echoes a line that head reads, and head prints it again.
    stmux send-keys -t "$session" clear Enter "head -n 1" Enter
    sleep 0.3
    stmux send-keys -t "$session" "typed-$session" Enter
    for ((i = 0; i < 50; i++)); do
        [ "$(st_screen "$session" | grep -cx "typed-$session")" = 2 ] && break
        sleep 0.1
    done
    [ "$i" -lt 50 ] || fail "a typed line is not echoed"
    row=$(st_screen "$session" | grep -nx "typed-$session" | head -n 1 | cut -d: -f1)
    [ "$(st_attribute "$(st_screen_sgr "$session" | st_cells)" $((row - 1)) 0)" = 07 ] ||
        fail "typed text is not in the default colours"
    ok
}

run_case() {   # name how-to-get-there signal(TERM|HUP|none) exit-code [environment]
    session=$1
    dir=$(st_station_dir "$1")
    printf '; This is a product testing configuration file\r\n|AB1|LOT00001|' \
        >"$dir/config/product.men"
    st_shell "$session" "$dir"
    stmux send-keys -t "$session" "stty -g >$dir/stty.before" Enter
    stmux pipe-pane -t "$session" -o "cat >>$dir/terminal.log"
    stmux send-keys -t "$session" "clear; ${5:-} $ST_STATION; echo EXIT:\$?" Enter
    "$2"
    if [ "$3" != none ]; then
        local pid
        pid=$(st_station_pid "$session")
        [ -n "$pid" ] || fail "the station is not running"
        kill -"$3" "$pid"
    fi
    st_wait_for "$session" "EXIT:$4\$" 60 || fail "no exit code $4"
    st_screen "$session" >"$dir/after-exit.txt"
    ok
    expect_usable_terminal
    stmux kill-session -t "$session"
}

run_case login-form to_login_form TERM 143
run_case auto-tests to_auto_tests HUP 129
run_case verdict-box to_verdict_box TERM 143
run_case sound-program to_sound_program HUP 129 "ZQ_AUDIO=file:/dev/null"
run_case summary-printer to_summary_printer TERM 143
run_case fatal-stop to_fatal_stop none 1

# Each attempt under way when the station ended has its record, ending
# "stopped"; where no board was under way there is none.
for case in auto-tests verdict-box sound-program fatal-stop; do
    records=$(cat "$ST_ROOT/$case"/records/rec*.csv 2>/dev/null)
    [ "$(grep -c . <<<"$records")" = 2 ] || st_fail "$case: not the header and one record: $records"
    tail -n 1 <<<"$records" | grep -q ',"AB1","LOT00001",1,.*,none,stopped,[0-9]*\.[0-9],""'$'\r''$' ||
        st_fail "$case: the attempt's record does not end stopped: $records"
    ok
done
for case in login-form summary-printer; do
    ! ls "$ST_ROOT/$case"/records/rec*.csv >/dev/null 2>&1 || st_fail "$case: a record without an attempt"
    ok
done

# The fatal stop told the operator why before it ended.
grep -qF " Test Aborted! Chip's not ready for write." "$ST_ROOT/fatal-stop/terminal.log" ||
    st_fail "fatal-stop: the abort message never reached the terminal"
ok

# The operator can still read why once the station has ended, as under DOS,
# where the program's last screen stays.
grep -qF " Test Aborted! Chip's not ready for write." "$ST_ROOT/fatal-stop/after-exit.txt" ||
    st_fail "fatal-stop: the abort message is gone once the station has ended"
ok

echo "robust_signals: $checks checks passed"
