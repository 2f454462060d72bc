#!/usr/bin/env bash
# The station in a real terminal (tmux at 80 x 25): the main menu's texts,
# places and colours, keys that change nothing, Ctrl+C, quitting with q and
# Esc, the signals that end it, the terminal as usable afterwards as before,
# and the refusal of a bench file it does not understand.
#   bash tests/scripts/host_menu.sh BUILD_DIR
set -u
. "$(dirname "$0")/lib/station.bash"
st_init "${1:?usage: host_menu.sh BUILD_DIR}"
dir=$(st_bare_dir menu) || exit 1

checks=0
fail() { st_fail "$*"; }
ok() { checks=$((checks + 1)); }

start_station() {
    stmux send-keys -t "$1" "$ST_STATION; echo EXIT:\$?" Enter
    st_wait_for "$1" 'Please select the choice\.' 20 || {
        st_screen "$1" >&2
        fail "$1: the main menu did not appear"
    }
}

expect_exit() {
    st_wait_for "$1" "^EXIT:$2\$" 10 || {
        st_screen "$1" >&2
        fail "$1: exit code $2 expected"
    }
    ok
}

# The terminal is as a shell wants it: main screen, cursor shown, line mode with echo.
expect_usable_terminal() {
    local session=$1 state
    state=$(stmux display-message -p -t "$session" '#{alternate_on} #{cursor_flag}')
    [ "$state" = "0 1" ] || fail "$session: alternate screen and cursor flag are '$state', not '0 1'"
    stmux send-keys -t "$session" 'clear; echo typed-$((6 * 7)); stty -a | tr -s " ;" "\n\n" | grep -cxE "echo|icanon|isig|icrnl|opost|ixon"' Enter
    st_wait_for "$session" '^typed-42$' 5 || fail "$session: the shell does not run typed commands"
    st_wait_for "$session" '^6$' 5 || {
        stmux send-keys -t "$session" 'stty -a' Enter
        sleep 0.5
        st_screen "$session" >&2
        fail "$session: the terminal's line mode was not given back"
    }
    ok
}

# The text at a place of the screen (trailing blanks count).
expect_text() {
    local screen=$1 row=$2 column=$3 text=$4 line
    line=$(sed -n "$((row + 1))p" <<<"$screen")
    line=$(printf '%-80s' "$line")
    [ "${line:column:${#text}}" = "$text" ] ||
        fail "row $row column $column: '${line:column:${#text}}' where '$text' belongs"
    ok
}

# The cell's PC attribute: background and foreground as two hex digits.
expect_attribute() {
    local cells=$1 row=$2 column=$3 want=$4 got
    got=$(st_attribute "$cells" "$row" "$column")
    [ "$got" = "$want" ] || fail "row $row column $column: attribute '$got', not '$want'"
    ok
}

# ---- the main menu --------------------------------------------------------------------

st_shell menu "$dir"
start_station menu
screen=$(st_screen menu)
cells=$(st_screen_sgr menu | st_cells)

# Which menu: with the extender card the summary line stands at row 13.
line13=$(sed -n 14p <<<"$screen")
if [[ "$line13" == *"Print Summary (p)"* ]]; then
    menu_rows="5 9 13 17 22"
    expect_text "$screen" 13 20 " Print Summary (p)"
    expect_text "$screen" 17 20 " Quit (q)"
    prompt_row=22
else
    menu_rows="5 9 13 17"
    expect_text "$screen" 13 20 " Quit (q)"
    prompt_row=17
fi
expect_text "$screen" 5 20 "ZQ410 Board Test Program v 1.2 "
expect_text "$screen" 9 20 " Test Board (Space Bar)"
expect_text "$screen" "$prompt_row" 20 "Please select the choice. "

# Every other row is blank: the detection message is gone with the menu drawn.
for ((row = 0; row < 25; row++)); do
    [[ " $menu_rows " == *" $row "* ]] && continue
    line=$(sed -n "$((row + 1))p" <<<"$screen")
    [ -z "${line// /}" ] || fail "row $row is not blank: '$line'"
done
ok

# Bright white on magenta for the title, with its band up to column 74 only.
expect_attribute "$cells" 5 20 5F
expect_attribute "$cells" 5 50 5F
expect_attribute "$cells" 5 74 5F
expect_attribute "$cells" 5 75 07
expect_attribute "$cells" 5 19 07
expect_attribute "$cells" 9 21 07
# Black on light grey for the prompt.
expect_attribute "$cells" "$prompt_row" 20 70
expect_attribute "$cells" "$prompt_row" 74 70
expect_attribute "$cells" "$prompt_row" 75 07

# Keys that are no choice, Ctrl+C at the keyboard and as a signal change nothing.
pid=$(st_station_pid menu)
[ -n "$pid" ] || fail "the station's process was not found"
before=$(st_screen_sgr menu)
stmux send-keys -t menu x Z 7 Tab Up F1 C-c
kill -INT "$pid"
sleep 1
kill -0 "$pid" 2>/dev/null || fail "the station ended on a key that is no choice or on Ctrl+C"
[ "$(st_screen_sgr menu)" = "$before" ] || {
    st_screen menu >&2
    fail "the screen changed on a key that is no choice"
}
ok

stmux send-keys -t menu q
expect_exit menu 0
expect_usable_terminal menu

# Esc quits as q does, and alone, without a key after it.
st_shell escape "$dir"
start_station escape
stmux send-keys -t escape Escape
expect_exit escape 0
expect_usable_terminal escape

# ---- the signals that end the station ------------------------------------------------

for signal in TERM HUP; do
    session=signal-$signal
    st_shell "$session" "$dir"
    start_station "$session"
    kill -"$signal" "$(st_station_pid "$session")"
    expect_exit "$session" $((128 + $(kill -l "$signal")))
    expect_usable_terminal "$session"
done

# ---- a bench file it refuses ---------------------------------------------------------

# A line it does not understand: the station does not start, and says where.
printf '[faults]\nno_such_fault = 1\n' >"$dir/bench.ini"
st_shell bench "$dir"
stmux send-keys -t bench "clear; $ST_STATION 2>bench.err; echo EXIT:\$?" Enter
expect_exit bench 1
[ "$(st_screen bench | grep -v '^$' | head -n 1)" = EXIT:1 ] ||
    fail "refused bench file: output '$(st_screen bench)'"
grep -q 'bench.ini:2' "$dir/bench.err" || fail "refused bench file: '$(cat "$dir/bench.err")'"
rm -f "$dir/bench.ini"
ok

echo "host_menu: $checks checks passed"
