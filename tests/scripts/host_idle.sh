#!/usr/bin/env bash
# The station asleep where nothing changes, in a real terminal (tmux at
# 80 x 25): at the main menu it does not wake at all while it waits (a poll
# at every clock tick woke it 18 times a second), yet a resize, a key and
# SIGTERM each reach it at once; at a lot's label prompt it wakes about once a
# second, for its clock, which keeps showing the time of day.
#   bash tests/scripts/host_idle.sh BUILD_DIR
set -u
. "$(dirname "$0")/lib/station.bash"
st_init "${1:?usage: host_idle.sh BUILD_DIR}"

checks=0
session=idle
fail() {
    st_screen "$session" >&2
    st_fail "$*"
}
ok() { checks=$((checks + 1)); }

# Each sleep of the station that ended: its voluntary context switches.
wakes() { awk '$1 == "voluntary_ctxt_switches:" { print $2 }' "/proc/$pid/status"; }

# The clock of the status panel, and the time of day, in seconds of the day.
seconds_of() { IFS=: read -r h m s <<<"$1" && echo $((10#$h * 3600 + 10#$m * 60 + 10#$s)); }
clock() { seconds_of "$(st_text "$(st_screen "$session")" 4 20 8)"; }
now() { seconds_of "$(env -u TZ date +%T)"; }
# The first less the second, in seconds, across midnight.
minus() { echo $((($1 - $2 + 86400 + 43200) % 86400 - 43200)); }

# A board whose hardware reset fails at once: its label prompt comes quickly.
dir=$(st_bare_dir idle) || exit 1
printf '[faults]\nreset_reply = 0x00\n' >"$dir/bench.ini"
st_product_file AB1 LOT00001 >"$dir/config/product.men"
st_shell "$session" "$dir"
stmux send-keys -t "$session" "$ST_STATION; echo EXIT:\$?" Enter
st_wait_for "$session" 'Please select the choice\.' 20 || fail "the main menu did not appear"
pid=$(st_station_pid "$session")
[ -n "$pid" ] || fail "the station's process was not found"
menu=$(st_screen "$session")

# ---- the main menu: asleep until something happens ------------------------------------

# Three seconds at the menu: a station that polls at every tick wakes 54
# times, however busy the machine; one that sleeps on its terminal not at all.
before=$(wakes)
sleep 3
woke=$(($(wakes) - before))
((woke <= 3)) || fail "the station woke $woke times in 3 s at the main menu"
ok

# A resize wakes it: the notice of the size, then the menu again.
stmux resize-window -t "$session" -x 60 -y 20
st_wait_text "$session" 0 0 "the terminal has 60 x 20 cells; the station needs 80 x 25" 10 ||
    fail "no notice of the size at the sleeping menu"
stmux resize-window -t "$session" -x 80 -y 25
st_wait_for "$session" 'Please select the choice\.' 10 || fail "the menu did not come back"
[ "$(st_screen "$session")" = "$menu" ] || fail "the menu came back otherwise than it was"
ok

# A key wakes it: into the login form and a lot.
st_login "$session" || fail "no login form"
st_wait_text "$session" 12 6 " The board failed auto-test." 60 || fail "no label prompt"
ok

# ---- the label prompt: once a second, for the clock ---------------------------------------

# The clock moves on a second at a time and shows the time of day (the
# terminal may show it late by what the look at it takes).
changes=0 shown=$(clock) end=$((SECONDS + 15)) before=
while ((changes < 4 && SECONDS < end)); do
    earliest=$(now)
    seen=$(clock)
    latest=$(now)
    after=$(minus "$seen" "$earliest")
    ((after >= -1 && after <= $(minus "$latest" "$earliest"))) ||
        fail "the clock shows $seen, the time of day is $earliest to $latest (seconds of the day)"
    if [ "$seen" != "$shown" ]; then
        changes=$((changes + 1)) shown=$seen
        # Wakes counted from the first change seen to the fourth: 3 seconds.
        [ "$changes" = 1 ] && before=$(wakes)
    fi
    sleep 0.05
done
((changes == 4)) || fail "the clock changed $changes times in 15 s"
woke=$(($(wakes) - before))
((woke <= 6)) || fail "the station woke $woke times in 3 s at the prompt"
ok

# ---- SIGTERM at the sleeping menu ---------------------------------------------------------

stmux send-keys -t "$session" 9
st_wait_for "$session" 'Please select the choice\.' 10 || fail "End Of Job did not reach the menu"
kill -TERM "$pid"
st_wait_for "$session" '^EXIT:143$' 10 || fail "SIGTERM did not end the station at the menu"
ok

echo "host_idle: $checks checks passed"
