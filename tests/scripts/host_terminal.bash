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
    # The server outlives its last session, so that the next session never
    # reaches a server on its way out.
    htmux -f /dev/null new-session -d -s "$name" -x "$columns" -y "$rows" -c "$HOST_DIR" \
        env -i PATH="$PATH" HOME="$HOST_DIR" TERM="${HOST_TERM:-tmux-256color}" \
        LANG="${HOST_LANG:-C.UTF-8}" HISTFILE=/dev/null PS1='host$ ' \
        bash --norc --noprofile \; set-option -g exit-empty off || host_fail "tmux did not start"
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

# The cells of a capture-pane -e screen, one per line (lib/cells.bash):
#   ROW COLUMN FOREGROUND BACKGROUND CHARACTER
. "$(dirname "${BASH_SOURCE[0]}")/lib/cells.bash"
host_cells() { screen_cells; }

# The colours of one cell: "FOREGROUND BACKGROUND".
host_cell_colours() {
    local cells=$1 row=$2 column=$3
    awk -v r="$row" -v c="$column" '$1 == r && $2 == c { print $3, $4; found = 1 }
        END { if (!found) print "7 0" }' <<<"$cells"   # a trimmed blank
}
