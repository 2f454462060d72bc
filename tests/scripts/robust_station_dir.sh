#!/usr/bin/env bash
# The station directory in a real terminal (tmux): the station makes its
# missing folders and clears a killed run's temporary files at start; a
# second station in the same directory is refused at once, station.lck
# removed or not, and the next start
# after a station killed with SIGKILL works; folders in upper case are the
# station's folders, read and continued, with no twins; a named pipe at bench.ini is
# refused at once, and one at hardware.zel or config/product.men blocks
# neither the station nor SIGTERM and SIGHUP.
#   bash tests/scripts/robust_station_dir.sh BUILD_DIR
set -u
. "$(dirname "$0")/lib/station.bash"
st_init "${1:?usage: robust_station_dir.sh BUILD_DIR}"

checks=0
fail() {
    st_screen "$session" >&2
    st_fail "$session: $*"
}
ok() { checks=$((checks + 1)); }

# Runs the station from the shell of the session, its exit code shown after it.
run_station() {
    stmux send-keys -t "$session" "clear; $ST_STATION; echo EXIT:\$?" Enter
}

expect_exit() {   # code seconds
    st_wait_for "$session" "^EXIT:$1\$" "$2" || fail "no exit code $1 within $2 s"
    ok
}

# ---- one station per directory; its folders; a killed run's leftovers --------------------

dir=$(st_station_dir held)
rm -rf "$dir/config" "$dir/tmp" "$dir/summary"
printf 'cut short' >"$dir/hardware.zel.4711.\$\$\$"
session=first
st_start "$session" "$dir"
st_wait_for "$session" 'Please select the choice\.' 20 || fail "no main menu"
for folder in config tmp summary; do
    [ -d "$dir/$folder" ] || fail "the folder $folder was not made"
done
[ ! -e "$dir/hardware.zel.4711.\$\$\$" ] || fail "a killed run's temporary file is still there"
ok
first=$(st_pane_pid first)

session=second
st_shell "$session" "$dir"
run_station
expect_exit 1 5
st_screen "$session" | grep -qxF "Another station (process $first) is running in this station directory." ||
    fail "the refusal does not name the station that holds the directory"
ok

# The hold is on the directory: without station.lck the second is refused all the same.
rm "$dir/station.lck"
stmux send-keys -t "$session" "clear; $ST_STATION; echo AGAIN:\$?" Enter
st_wait_for "$session" '^AGAIN:1$' 5 || fail "no exit code 1 with station.lck removed"
st_screen "$session" | grep -qxF "Another station (process $first) is running in this station directory." ||
    fail "with station.lck removed, the refusal does not name the station that holds the directory"
[ ! -e "$dir/station.lck" ] || fail "the refused station made station.lck again"
ok

kill -KILL "$first"
for ((i = 0; i < 50; i++)); do
    kill -0 "$first" 2>/dev/null || break
    sleep 0.1
done
run_station
st_wait_for "$session" 'Please select the choice\.' 20 || fail "no main menu after the first station was killed"
stmux send-keys -t "$session" q
expect_exit 0 10

# ---- folders in upper case are the station's folders ---------------------------------------

session=upper-case
dir=$(st_station_dir "$session")
rm -rf "$dir/config" "$dir/tmp" "$dir/summary"
mkdir "$dir/CONFIG" "$dir/TMP" "$dir/SUMMARY" "$dir/RECORDS"
st_product_file AB1 L0042 >"$dir/CONFIG/PRODUCT.MEN"
st_lot_line L0042 12/01/90 07:00:00 ZZ9 41 40 1 0 0 0 0 0 0 0 0 0 1 >"$dir/TMP/L0042.BAK"
st_start "$session" "$dir"
st_wait_for "$session" 'Please select the choice\.' 20 || fail "no main menu"
stmux send-keys -t "$session" Space
st_wait_text "$session" 14 35 "L0042" 20 || fail "the login form does not offer the lot of CONFIG/PRODUCT.MEN"
stmux send-keys -t "$session" Enter Enter
st_wait_text "$session" 2 3 " Current Board Count: 42" 20 || fail "the lot of TMP/L0042.BAK did not continue"
entries=$(cd "$dir" && ls -d config tmp summary records CONFIG TMP SUMMARY RECORDS 2>/dev/null | tr '\n' ' ')
[ "$entries" = "CONFIG RECORDS SUMMARY TMP " ] || fail "the folders are '$entries'"
ok
kill -TERM "$(st_pane_pid "$session")"

# ---- named pipes at the data files ---------------------------------------------------------

session=bench-pipe
dir=$(st_station_dir "$session")
mkfifo "$dir/bench.ini"
st_shell "$session" "$dir"
run_station
expect_exit 1 5
st_screen "$session" | grep -qxF "bench.ini: cannot be read" || fail "no message for bench.ini"
ok

session=hardware-pipe
dir=$(st_station_dir "$session")
rm "$dir/hardware.zel"
mkfifo "$dir/hardware.zel"
st_shell "$session" "$dir"
run_station
st_wait_for "$session" '^Press Any Key To Continue$' 10 || fail "no warning for hardware.zel"
st_screen "$session" | grep -qxF "Warning : Cannot Find Hardware Information File" ||
    fail "the warning is not the one for a missing hardware.zel"
kill -HUP "$(st_station_pid "$session")"
expect_exit 129 5

session=product-pipe
dir=$(st_station_dir "$session")
mkfifo "$dir/config/product.men"
st_shell "$session" "$dir"
run_station
st_wait_for "$session" 'Please select the choice\.' 20 || fail "no main menu"
stmux send-keys -t "$session" Space
st_wait_text "$session" 23 3 'Warning: cannot open file .\config\product.men' 10 ||
    fail "no notice for config/product.men"
ok
kill -TERM "$(st_station_pid "$session")"
expect_exit 143 5
[ -p "$dir/config/product.men" ] || fail "the pipe at config/product.men was replaced without a login"
ok

echo "robust_station_dir: $checks checks passed"
