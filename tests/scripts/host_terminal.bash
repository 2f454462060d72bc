#!/usr/bin/env bash
# Helpers for running the station in a real terminal (tmux), sourced by the
# host checks and the idle benchmark. Each caller gets its own tmux server,
# which is killed on every way out.
#   host_setup BUILD_DIR      lays out a station directory, starts tmux
#   host_shell NAME COLS ROWS starts a plain shell in a new session

host_fail() {
    echo "FAIL: $*" >&2
    exit 1
}

host_setup() {
    HOST_STATION=$(cd "$1" 2>/dev/null && pwd)/src/zq410test
    [ -x "$HOST_STATION" ] || host_fail "no station program at $HOST_STATION"
    command -v tmux >/dev/null || host_fail "tmux is not installed"
    HOST_DIR=$(mktemp -d "${TMPDIR:-/tmp}/zq410-host.XXXXXX") || host_fail "no temporary directory"
    HOST_SOCKET="zq410-host-$$"
    trap host_cleanup EXIT
    trap 'exit 2' INT TERM HUP
    mkdir -p "$HOST_DIR/config" "$HOST_DIR/tmp" "$HOST_DIR/summary"
    # I/O base 0x220, DMA 1, IRQ 7, no optional tests.
    printf '\040\002\001\000\007\000\000\000\000\000\000\000' >"$HOST_DIR/hardware.zel"
}

host_cleanup() {
    tmux -L "$HOST_SOCKET" kill-server 2>/dev/null
    # The server leaves its socket behind.
    rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$HOST_SOCKET"
    [ -n "${HOST_DIR:-}" ] && rm -rf "$HOST_DIR"
}

htmux() { tmux -L "$HOST_SOCKET" "$@"; }

# A shell with a known prompt in a session of the given size (HOST_TERM and
# HOST_LANG choose another terminal type or locale).
host_shell() {
    local name=$1 columns=$2 rows=$3
    htmux -f /dev/null new-session -d -s "$name" -x "$columns" -y "$rows" -c "$HOST_DIR" \
        env -i PATH="$PATH" HOME="$HOST_DIR" TERM="${HOST_TERM:-tmux-256color}" \
        LANG="${HOST_LANG:-C.UTF-8}" HISTFILE=/dev/null PS1='host$ ' \
        bash --norc --noprofile || host_fail "tmux did not start"
    htmux set-option -t "$name" status off
    host_wait_for "$name" '^host\$' 10 || host_fail "no shell prompt"
}

host_screen() { htmux capture-pane -p -t "$1"; }
host_screen_sgr() { htmux capture-pane -p -e -t "$1"; }

# Waits until a line of the screen matches the regular expression.
host_wait_for() {
    local name=$1 pattern=$2 seconds=$3 i
    for ((i = 0; i < seconds * 10; i++)); do
        host_screen "$name" | grep -Eq -- "$pattern" && return 0
        sleep 0.1
    done
    return 1
}

# The process id of the program running under the session's shell.
host_station_pid() {
    local shell
    shell=$(htmux display-message -p -t "$1" '#{pane_pid}')
    pgrep -P "$shell" -x zq410test | head -n 1
}

# Reads capture-pane -e output and prints one line per cell:
#   ROW COLUMN FOREGROUND BACKGROUND CHARACTER
# with the PC's colour numbers (0..15 foreground, bright by bold or the
# 90s codes; 0..7 background) and the terminal's defaults as 7 on 0.
host_cells() {
    LC_ALL=C awk '
    function reset() { fg = 7; bg = 0; bold = 0 }
    # ANSI colour order (black red green yellow blue magenta cyan white) to the PC order.
    BEGIN { split("0 4 2 6 1 5 3 7", pcColour, " "); row = 0 }
    {
        reset(); line = $0; column = 0; n = length(line); i = 1
        while (i <= n) {
            c = substr(line, i, 1)
            if (c == "\033" && substr(line, i + 1, 1) == "[") {
                j = i + 2; params = ""
                while (j <= n && substr(line, j, 1) ~ /[0-9;]/) { params = params substr(line, j, 1); j++ }
                if (substr(line, j, 1) == "m") {
                    if (params == "") params = "0"
                    k = split(params, p, ";")
                    for (m = 1; m <= k; m++) {
                        v = p[m] + 0
                        if (v == 0) reset()
                        else if (v == 1) bold = 1
                        else if (v == 22) bold = 0
                        else if (v >= 30 && v <= 37) fg = pcColour[v - 29]
                        else if (v == 39) fg = 7
                        else if (v >= 40 && v <= 47) bg = pcColour[v - 39]
                        else if (v == 49) bg = 0
                        else if (v >= 90 && v <= 97) fg = pcColour[v - 89] + 8
                        else if (v >= 100 && v <= 107) bg = pcColour[v - 99]
                        else if ((v == 38 || v == 48) && p[m + 1] == 5) {
                            x = p[m + 2] + 0; m += 2
                            if (x < 8) x = pcColour[x + 1]; else if (x < 16) x = pcColour[x - 7] + 8
                            if (v == 38) fg = x; else bg = x % 8
                        }
                    }
                }
                i = j + 1; continue
            }
            # A UTF-8 continuation byte belongs to the cell before it.
            if (c >= "\200" && c < "\300") { i++; continue }
            shown = fg; if (bold && fg < 8) shown = fg + 8
            printf "%d %d %d %d %s\n", row, column, shown, bg, (c == " " ? "_" : c)
            column++; i++
        }
        row++
    }'
}

# The colours of one cell: "FOREGROUND BACKGROUND".
host_cell_colours() {
    local cells=$1 row=$2 column=$3
    awk -v r="$row" -v c="$column" '$1 == r && $2 == c { print $3, $4; found = 1 }
        END { if (!found) print "7 0" }' <<<"$cells"   # a trimmed blank
}
