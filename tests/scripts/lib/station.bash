#!/usr/bin/env bash
# Helpers for driving the real station in tmux at 80 x 25, sourced by the
# end-to-end, host and robustness scripts and the terminal benchmarks. Each
# caller gets its own tmux server and temporary folder, both removed on every
# way out.
#   st_init BUILD_DIR          finds the station, starts the bookkeeping
#   st_station_dir NAME        lays out a station directory, prints its path
#   st_bare_dir NAME           the same without the station's files
#   st_shell SESSION DIR [COLUMNS ROWS]   a plain shell in DIR, 80 x 25 unless given
#   st_start SESSION DIR       the station itself as the pane's program

st_fail() {
    echo "FAIL: $*" >&2
    exit 1
}

st_init() {
    local build
    build=$(cd "$1" 2>/dev/null && pwd) || st_fail "no build directory $1"
    ST_STATION=$build/src/zq410test
    ST_FILES=$build/station-files
    [ -x "$ST_STATION" ] || st_fail "no station program at $ST_STATION"
    [ -f "$ST_FILES/sumprint.exe" ] || st_fail "no station files in $ST_FILES"
    command -v tmux >/dev/null || st_fail "tmux is not installed"
    ST_ROOT=$(mktemp -d "${TMPDIR:-/tmp}/zq410-st.XXXXXX") || st_fail "no temporary directory"
    ST_SOCKET="zq410-st-$$"
    ST_OWNER=$BASHPID
    trap st_cleanup EXIT
    trap 'exit 2' INT TERM HUP
    # A print spooler that keeps what it was given, so that printing is seen.
    # Panes stay after their program ends, so its end can be seen. The server
    # outlives its last session: a session started just after another ended
    # would otherwise reach a server on its way out ("server exited
    # unexpectedly").
    printf 'set -g remain-on-exit on\nset -g status off\nset -g exit-empty off\n' >"$ST_ROOT/tmux.conf"
    mkdir -p "$ST_ROOT/bin"
    printf '#!/bin/sh\ncat >>"%s/printed.txt"\n' "$ST_ROOT" >"$ST_ROOT/bin/lp"
    chmod +x "$ST_ROOT/bin/lp"
}

st_cleanup() {
    # Background workers share the server; only the process that made it ends it.
    [ "$BASHPID" = "${ST_OWNER:-}" ] || return 0
    tmux -L "$ST_SOCKET" kill-server 2>/dev/null
    rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$ST_SOCKET"
    [ -n "${ST_ROOT:-}" ] && [ -z "${ST_KEEP:-}" ] && rm -rf "$ST_ROOT"
}

stmux() { tmux -L "$ST_SOCKET" -f "$ST_ROOT/tmux.conf" "$@"; }

# The hardware file of the default board: I/O base 0x220, DMA 1, IRQ 7, no
# optional tests. A bare directory holds no sound programs, so a board's
# recording prompt waits for no key there.
st_bare_dir() {
    local dir=$ST_ROOT/$1
    mkdir -p "$dir/config" "$dir/tmp" "$dir/summary" || st_fail "cannot make $dir"
    printf '\040\002\001\000\007\000\000\000\000\000\000\000' >"$dir/hardware.zel"
    echo "$dir"
}

st_station_dir() {
    local dir
    dir=$(st_bare_dir "$1") || exit 1
    cp "$ST_FILES"/* "$dir/" || st_fail "cannot copy the station files"
    echo "$dir"
}

st_environment() {
    echo env -i PATH="$ST_ROOT/bin:$PATH" HOME="$ST_ROOT" TERM=tmux-256color LANG=C.UTF-8
}

st_shell() {
    local session=$1 dir=$2
    # shellcheck disable=SC2046
    stmux new-session -d -s "$session" -x "${3:-80}" -y "${4:-25}" -c "$dir" \
        $(st_environment) HISTFILE=/dev/null PS1='st$ ' bash --norc --noprofile ||
        st_fail "tmux did not start"
    st_wait_for "$session" '^st\$' 10 || st_fail "$session: no shell prompt"
}

# The station as the pane's only program: the pane's process is the station.
st_start() {
    local session=$1 dir=$2
    # shellcheck disable=SC2046
    stmux new-session -d -s "$session" -x 80 -y 25 -c "$dir" \
        $(st_environment) "$ST_STATION" || st_fail "tmux did not start"
}

# From the main menu into a lot run: the login form with the lot of the
# product file (st_product_file AB1 LOT00001), both fields taken with Enter.
# False when the menu or the form did not come.
st_login() {   # session
    st_wait_for "$1" 'Please select the choice\.' 20 || return 1
    stmux send-keys -t "$1" Space
    st_wait_text "$1" 14 35 "LOT00001" 20 || return 1
    stmux send-keys -t "$1" Enter Enter
}

# The microphone test's recorder holds the terminal until a key, with a sound
# device or without: once its line stands below the station's prompt, Space
# stops it. False when it did not come.
st_stop_recording() {   # session [seconds]
    st_wait_text "$1" 12 6 " Press Any Key To Stop Recording " "${2:-90}" &&
        st_wait_text "$1" 13 0 "record.com: " 10 &&
        stmux send-keys -t "$1" Space
}

st_pane_pid() { stmux display-message -p -t "$1" '#{pane_pid}'; }

# The station's process when the pane's shell runs it (st_shell).
st_station_pid() { pgrep -P "$(st_pane_pid "$1")" -x zq410test | head -n 1; }

st_screen() { stmux capture-pane -p -t "$1"; }
st_screen_sgr() { stmux capture-pane -p -e -N -t "$1"; }

# Waits until a line of the screen matches the extended regular expression
# (ST_POLL seconds between looks).
st_wait_for() {
    local session=$1 pattern=$2 end=$((SECONDS + $3 + 1))
    while ((SECONDS < end)); do
        st_screen "$session" | grep -Eq -- "$pattern" && return 0
        sleep "${ST_POLL:-0.05}"
    done
    return 1
}

# Waits until the given text stands at row, column.
st_wait_text() {
    local session=$1 row=$2 column=$3 text=$4 end=$((SECONDS + $5 + 1))
    while ((SECONDS < end)); do
        st_at "$(st_screen "$session")" "$row" "$column" "$text" && return 0
        sleep "${ST_POLL:-0.05}"
    done
    return 1
}

# True when the text stands at row, column of a captured screen.
st_at() {   # screen row column text
    local rows line
    mapfile -t rows <<<"$1"
    printf -v line '%-80s' "${rows[$2]-}"
    [ "${line:$3:${#4}}" = "$4" ]
}

# The text of length characters at row, column of a captured screen (blanks
# past the end of a line count).
st_text() {
    local rows line
    mapfile -t rows <<<"$1"
    printf -v line '%-80s' "${rows[$2]-}"
    printf '%s' "${line:$3:$4}"
}

# The cells of a capture-pane -e screen with their colours (lib/cells.bash).
. "$(dirname "${BASH_SOURCE[0]}")/cells.bash"
st_cells() { screen_cells; }

# The PC attribute byte of a cell as two hex digits (background, foreground),
# for example 47 for light grey on red. A cell that capture-pane leaves out
# was never written: a blank in 07.
st_attribute() {
    awk -v r="$2" -v c="$3" '$1 == r && $2 == c { printf "%X%X\n", $4, $3; found = 1; exit }
        END { if (!found) print "07" }' <<<"$1"
}

# The character of a cell ("_" for a blank).
st_char() {
    awk -v r="$2" -v c="$3" '$1 == r && $2 == c { print $5; found = 1; exit }
        END { if (!found) print "_" }' <<<"$1"
}

# The pane's terminal modes: alternate screen, cursor shown, cursor keys and
# keypad in application mode, the scroll region's rows.
st_modes() {
    stmux display-message -p -t "$1" \
        '#{alternate_on} #{cursor_flag} #{keypad_cursor_flag} #{keypad_flag} #{scroll_region_upper} #{scroll_region_lower}'
}

st_cursor() { stmux display-message -p -t "$1" '#{cursor_y} #{cursor_x}'; }

# Waits until the cursor stands at "ROW COLUMN".
st_wait_cursor() {
    local session=$1 end=$((SECONDS + $3 + 1))
    while ((SECONDS < end)); do
        [ "$(st_cursor "$session")" = "$2" ] && return 0
        sleep "${ST_POLL:-0.05}"
    done
    return 1
}

# ---- the station's saved lines, made from what a script typed and saw -------------------

# The lot state line: lot number, login date, login time, operator ID, then
# tested, passed, failed and the ten item counts. No line end.
st_lot_line() {
    printf '%8s %8s %8s %3s %5d %5d %5d' "$1" "$2" "$3" "$4" "$5" "$6" "$7"
    shift 7
    printf ' %3d' "$@"
}

# A summary line: lot number, login date (MM/DD is taken), operator ID,
# tested, passed, failed and the ten item counts, with its CR LF.
st_summary_line() {
    printf '%8s %5s %3s %5d %5d %5d' "$1" "${2:0:5}" "$3" "$4" "$5" "$6"
    shift 6
    printf ' %3d' "$@"
    printf '\r\n'
}

# The three lines that open a new summary file, for the login date that made it.
st_summary_heading() {
    printf '           << Test Summary for Board Test >> Date: %s\r\n' "$1"
    printf '  LotNo   Date Op  test   pass  fail rst ini f/f reg src spk inG ouG clk Int\r\n'
    printf '======== ===== === ===== ===== ===== === === === === === === === === === ===\r\n'
}

# product.men as the station writes it.
st_product_file() {
    printf '; This is a product testing configuration file\r\n|%s|%s|' "$1" "$2"
}
