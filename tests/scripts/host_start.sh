#!/usr/bin/env bash
# The station's first contact with a terminal, in tmux: the start-up cases
# (sizes, TERM values, redirected standard input and output, arguments) with
# the lines printed and the exit code, before the hardware file is touched;
# every signal that ends the process, with the terminal's line settings,
# screen and cursor afterwards; a write beyond the file-size limit; and the
# terminal after quitting once a child program has run.
#   bash tests/scripts/host_start.sh BUILD_DIR
set -u
. "$(dirname "$0")/lib/station.bash"
st_init "${1:?usage: host_start.sh BUILD_DIR}"

checks=0
fail() {
    [ -n "${session:-}" ] && st_screen "$session" >&2
    st_fail "${session:-}: $*"
}
ok() { checks=$((checks + 1)); }

# ---- start-up: what is printed, and the exit code -----------------------------------------

refusal="video must be in 80 column test mode"
usage=("Usage: zq410test [-h | --help | --version]"
    "Runs the ZQ410 board test station in this terminal (at least 80 x 25),"
    "in the station directory: the current directory."
    "Exit status: 0 after Quit, 1 when the station stops or cannot start,"
    "2 for a wrong argument, 128+N after signal N.")

# A folder without hardware.zel: no start-up case may get as far as to create it.
fresh=$ST_ROOT/fresh
mkdir -p "$fresh"

# The lines between the marker and the exit code, as printed (a line the
# terminal wrapped counts once).
printed() {
    stmux capture-pane -p -J -t "$1" | awk '/^START-2$/ { on = 1; next } /^EXIT:/ { on = 0 } on'
}

start_case() {   # name columns rows command exit-code line...
    session=$1
    local columns=$2 rows=$3 command=${4//\$S/$ST_STATION} code=$5 want got
    shift 5
    st_shell "$session" "$fresh" "$columns" "$rows"
    stmux send-keys -t "$session" "clear; echo START-\$((1+1)); $command; echo EXIT:\$?" Enter
    st_wait_for "$session" '^EXIT:[0-9]+$' 10 || fail "no exit code"
    got=$(st_screen "$session" | grep -E '^EXIT:[0-9]+$' | tail -n 1)
    [ "$got" = "EXIT:$code" ] || fail "'$command' ended with $got, not EXIT:$code"
    want=$(printf '%s\n' "$@")
    got=$(printed "$session")
    [ "$got" = "$want" ] || fail "'$command' printed:
$got
and not:
$want"
    [ ! -e "$fresh/hardware.zel" ] || fail "'$command' got as far as the hardware file"
    local IFS='|'
    printf '  %-18s %-30s exit %s  %s\n' "$session" "${command//$ST_STATION/zq410test}" "$code" \
        "$*"
    stmux kill-session -t "$session"
    ok
}

echo "start-up cases:"
# The size is tmux's window; the first case at each size gets its own session.
start_case rows-24 80 24 '$S' 1 "$refusal" \
    "the terminal has 80 x 24 cells; the station needs at least 80 x 25"
start_case columns-79 79 25 '$S' 1 "$refusal" \
    "the terminal has 79 x 25 cells; the station needs at least 80 x 25"
start_case small 60 20 '$S' 1 "$refusal" \
    "the terminal has 60 x 20 cells; the station needs at least 80 x 25"
start_case term-dumb 80 25 'TERM=dumb $S' 1 "$refusal" \
    "TERM=dumb cannot place the cursor; the station needs a terminal that can"
start_case term-unset 80 25 'env -u TERM $S' 1 "$refusal" \
    "TERM is not set; the station needs TERM to name the terminal"
start_case term-unknown 80 25 'TERM=zq-no-such $S' 1 "$refusal" \
    "TERM=zq-no-such has no terminfo entry here; the station needs a terminal it knows"
start_case input-null 80 25 '$S </dev/null' 1 "$refusal" \
    "standard input is not a terminal; the station needs one for its keyboard"
start_case input-closed 80 25 '$S <&-' 1 "$refusal" \
    "standard input is not a terminal; the station needs one for its keyboard"
start_case input-pipe 80 25 'echo q | $S' 1 "$refusal" \
    "standard input is not a terminal; the station needs one for its keyboard"
# The refusal goes where standard output goes, the reason to standard error.
start_case output-file 80 25 '$S >out.txt' 1 \
    "standard output is not a terminal; the station needs one for its screen"
[ "$(cat "$fresh/out.txt")" = "$refusal" ] && [ "$(wc -l <"$fresh/out.txt")" = 1 ] ||
    fail "output to a file: '$(cat -A "$fresh/out.txt")'"
ok
start_case output-pipe 80 25 '$S | cat >out.txt; (exit ${PIPESTATUS[0]})' 1 \
    "standard output is not a terminal; the station needs one for its screen"
[ "$(cat "$fresh/out.txt")" = "$refusal" ] || fail "output to a pipe: '$(cat -A "$fresh/out.txt")'"
ok
start_case help 80 25 '$S --help' 0 "${usage[@]}"
start_case help-no-terminal 60 20 '$S --help </dev/null' 0 "${usage[@]}"
start_case help-short 80 25 '$S -h' 0 "${usage[@]}"
start_case version 80 25 '$S --version' 0 "zq410test 1.2"
start_case unknown-option 80 25 '$S -x' 2 "zq410test: unknown option: -x" "${usage[@]}"
start_case unknown-argument 80 25 '$S x' 2 "zq410test: unknown argument: x" "${usage[@]}"
start_case two-arguments 80 25 '$S --help --version' 2 "zq410test: too many arguments" "${usage[@]}"
start_case options-ended 80 25 '$S --' 2 "zq410test: unknown argument: --" "${usage[@]}"
start_case abbreviated 80 25 '$S --vers' 2 "zq410test: unknown option: --vers" "${usage[@]}"
start_case help-to-file 80 25 '$S --help >out.txt' 0
[ "$(cat "$fresh/out.txt")" = "$(printf '%s\n' "${usage[@]}")" ] || fail "--help to a file"
ok

# At 80 x 25 on a known terminal it starts, and its first question is the
# hardware file's; a larger window is as good.
session=fits
st_shell "$session" "$fresh" 100 30
stmux send-keys -t "$session" "clear; $ST_STATION; echo EXIT:\$?" Enter
st_wait_for "$session" 'Press Any Key To Continue' 10 || fail "the hardware file's question did not come"
stmux send-keys -t "$session" Space
st_wait_for "$session" 'Please select the choice\.' 20 || fail "no main menu"
stmux send-keys -t "$session" q
st_wait_for "$session" '^EXIT:0$' 10 || fail "q did not end it with 0"
[ -s "$fresh/hardware.zel" ] || fail "no hardware file after the first start"
printf '  %-18s %-30s exit 0  the main menu\n' fits "zq410test (at 100 x 30)"
stmux kill-session -t "$session"
ok

# ---- every signal that ends the process --------------------------------------------------

# Each on a station of its own, all at once: started from a shell that noted
# its line settings, signalled at the main menu (or while sumprint.exe has
# the terminal), then the settings, screen and cursor as before.
signals=(HUP TERM QUIT ALRM USR1 USR2 PIPE PROF VTALRM IO PWR XCPU STKFLT
    SEGV BUS FPE ILL ABRT TRAP SYS RTMIN RTMAX)
during_child=(QUIT USR1 PIPE)

station_pid() { pgrep -P "$(st_pane_pid "$1")" -x zq410test | head -n 1; }

launch() {   # session
    local dir
    dir=$(st_station_dir "$1")
    st_shell "$1" "$dir"
    stmux send-keys -t "$1" "stty -g >stty.before; clear; $ST_STATION; echo EXIT:\$?" Enter
}

sessions=()
for name in "${signals[@]}"; do sessions+=("sig-$name"); done
for name in "${during_child[@]}"; do sessions+=("child-$name"); done
for session in "${sessions[@]}"; do launch "$session"; done
for session in "${sessions[@]}"; do
    st_wait_for "$session" 'Please select the choice\.' 30 || fail "no main menu"
done
for name in "${during_child[@]}"; do
    session=child-$name
    stmux send-keys -t "$session" p
    st_wait_for "$session" 'Press any key to return' 20 || fail "sumprint.exe did not start"
done

echo "signals (exit code, line settings, alternate screen, cursor shown, keypad modes, scroll region):"
check_signal() {   # session name
    session=$1
    local pid code after modes
    pid=$(station_pid "$session")
    [ -n "$pid" ] || fail "the station is not running"
    kill -s "$2" "$pid"
    code=$((128 + $(kill -l "$2")))
    st_wait_for "$session" "^EXIT:$code\$" 20 || fail "SIG$2: no exit code $code"
    stmux send-keys -t "$session" "clear; stty -g >stty.after" Enter
    sleep 0.3
    dir=$ST_ROOT/$session
    after=same
    cmp -s "$dir/stty.before" "$dir/stty.after" || after="'$(cat "$dir/stty.after")'"
    modes=$(st_modes "$session")
    printf '  %-14s exit %3s  stty %-6s  modes %s\n' "$session" "$code" "$after" "$modes"
    [ "$after" = same ] || fail "SIG$2: line settings $after, before '$(cat "$dir/stty.before")'"
    [ "$modes" = "0 1 0 0 0 24" ] || fail "SIG$2: modes '$modes', not '0 1 0 0 0 24'"
    ok
}
for name in "${signals[@]}"; do check_signal "sig-$name" "$name"; done
for name in "${during_child[@]}"; do check_signal "child-$name" "$name"; done

# ---- a write beyond the file-size limit ----------------------------------------------------

# A failed write like a full disk's: its notice; the board labelled with 9
# waits at its save, with the record's file and the system's reason, until
# Esc ends the lot run.
session=file-size
dir=$(st_station_dir "$session")
st_product_file AB1 LOT00001 >"$dir/config/product.men"
st_shell "$session" "$dir"
stmux send-keys -t "$session" "ulimit -f 0; clear; $ST_STATION; echo EXIT:\$?" Enter
st_login "$session" || fail "no main menu or login form"
st_wait_text "$session" 23 3 'Error: cannot open file to write: .\config\product.men' 20 ||
    fail "no notice for product.men"
ok
st_stop_recording "$session" || fail "no recorder at the microphone test"
st_wait_for "$session" 'OK to pass the test\?' 90 || fail "no verdict box"
stmux send-keys -t "$session" 0
st_wait_for "$session" 'The Board Passed Test' 20 || fail "no label box"
stmux send-keys -t "$session" 9
st_wait_text "$session" 12 6 ' Cannot save .\records\rec' 20 || fail "the record was lost without a prompt"
st_wait_text "$session" 13 6 ' File too large' 5 || fail "the prompt does not say why"
ok
stmux send-keys -t "$session" Escape
st_wait_text "$session" 14 16 "Lot Number:" 20 || fail "Esc at the save did not end the lot run"
stmux send-keys -t "$session" Escape
st_wait_for "$session" 'Please select the choice\.' 20 || fail "no main menu after the login form"
stmux send-keys -t "$session" q
st_wait_for "$session" '^EXIT:0$' 10 || fail "q did not end it with 0"
[ ! -e "$dir/tmp/LOT00001.bak" ] && [ ! -e "$dir/summary/sum$(date +%m%y).txt" ] ||
    fail "a board without its record was counted"
echo "  ulimit -f 0: the notice of product.men, the board held at its record's save, Esc, quit with exit 0"
ok

# The first start cannot make hardware.zel: as a folder of its name.
for case in ulimit folder; do
    session=no-hardware-$case
    dir=$(st_bare_dir "$session")
    rm -f "$dir/hardware.zel"
    limit=
    if [ "$case" = ulimit ]; then limit="ulimit -f 0; "; else mkdir "$dir/hardware.zel"; fi
    st_shell "$session" "$dir"
    stmux send-keys -t "$session" "clear; ${limit}$ST_STATION; echo EXIT:\$?" Enter
    st_wait_for "$session" '^Press Any Key To Continue' 10 || fail "no warning of the missing file"
    stmux send-keys -t "$session" Space
    st_wait_for "$session" '^EXIT:1$' 10 || fail "it did not stop with exit code 1"
    st_screen "$session" | grep -qx 'Cannot open a file' || fail "no \"Cannot open a file\""
    [ "$case" = folder ] && [ -d "$dir/hardware.zel" ] || [ ! -e "$dir/hardware.zel" ] ||
        fail "a hardware.zel was left"
    echo "  hardware.zel that cannot be made ($case): \"Cannot open a file\", exit 1"
    stmux kill-session -t "$session"
    ok
done

# ---- the terminal after a child program --------------------------------------------------

# sumprint.exe writes inside the station's screen; Ctrl+C does not end it;
# the menu comes back whole; after quitting, the terminal shows what it
# showed before the station, and nothing of the station or its programs.
session=after-child
dir=$(st_station_dir "$session")
st_shell "$session" "$dir"
stmux send-keys -t "$session" "clear; echo BEFORE-THE-STATION; $ST_STATION; echo EXIT:\$?" Enter
st_wait_for "$session" 'Please select the choice\.' 20 || fail "no main menu"
{
    st_summary_heading 01/02/90
    st_summary_line LOT00001 01/02/90 AB1 1 1 0 0 0 0 0 0 0 0 0 0 0
} >"$dir/summary/sum0190.txt"
stmux send-keys -t "$session" p
st_wait_for "$session" '^Report:' 20 || fail "sumprint.exe did not ask for a report"
[ "$(st_modes "$session" | cut -d' ' -f1)" = 1 ] || fail "sumprint.exe is not on the station's screen"
ok
# Where a typed Ctrl+C is no key it acts on.
stmux send-keys -t "$session" C-c
sleep 0.5
pgrep -P "$(station_pid "$session")" -x sumprint.exe >/dev/null || fail "Ctrl+C ended sumprint.exe"
st_wait_for "$session" '^Report: *$' 1 || fail "Ctrl+C changed sumprint.exe's screen"
ok
stmux send-keys -t "$session" q
st_wait_for "$session" 'Please select the choice\.' 20 || fail "no main menu after sumprint.exe"
screen=$(st_screen "$session")
[ "$(grep -cv '^ *$' <<<"$screen")" = 5 ] || fail "the menu has more than its 5 lines: $screen"
ok
stmux send-keys -t "$session" q
st_wait_for "$session" '^EXIT:0$' 10 || fail "q did not end it with 0"
expected=$(printf '%s\n' BEFORE-THE-STATION EXIT:0 'st$')
got=$(stmux capture-pane -p -J -t "$session" | sed 's/ *$//' | grep -v '^$')
[ "$got" = "$expected" ] || fail "after quitting the terminal shows:
$got"
[ "$(st_modes "$session")" = "0 1 0 0 0 24" ] || fail "modes after quitting: $(st_modes "$session")"
echo "  after sumprint.exe and q: the terminal as before the station"
ok

echo "host_start: $checks checks passed"
