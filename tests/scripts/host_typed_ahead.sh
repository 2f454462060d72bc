#!/usr/bin/env bash
# Only a key pressed at a question answers it, in a real terminal (tmux at
# 80 x 25, no sound device): 7, then 0 0 0 typed while the automatic tests
# run leave the verdict box waiting, and so does a label key typed with the
# verdict for the label box; the recorder takes its own key. The records
# then hold what the operator answered at each box, and nothing else.
#   bash tests/scripts/host_typed_ahead.sh BUILD_DIR
set -u
. "$(dirname "$0")/lib/station.bash"
st_init "${1:?usage: host_typed_ahead.sh BUILD_DIR}"

session=typed-ahead
fail() {
    st_screen "$session" >&2
    st_fail "$session: $*"
}

dir=$(st_station_dir "$session")
st_product_file AB1 LOT00001 >"$dir/config/product.men"
st_shell "$session" "$dir"
stmux send-keys -t "$session" "clear; ZQ_AUDIO=none $ST_STATION; echo EXIT:\$?" Enter
st_login "$session" || fail "no main menu or login form"

# Board 1: keys typed while the automatic tests run.
st_wait_text "$session" 7 25 "√" 30 || fail "the automatic tests did not start"
stmux send-keys -t "$session" 7 0 0 0
st_stop_recording "$session" || fail "no recorder at the microphone test"
st_wait_for "$session" 'OK to pass the test\?' 60 || fail "no verdict box"
stmux send-keys -t "$session" +
st_wait_for "$session" 'The Board Failed Test\.' 10 ||
    fail "the verdict box took a key typed during the tests"
stmux send-keys -t "$session" 7

# Board 2: the label key typed at once with the verdict.
st_wait_text "$session" 2 3 " Current Board Count: 2" 20 || fail "board 2 did not start"
st_stop_recording "$session" || fail "no recorder at board 2's microphone test"
st_wait_for "$session" 'OK to pass the test\?' 60 || fail "no verdict box for board 2"
stmux send-keys -t "$session" 0 7
st_wait_for "$session" 'The Board Passed Test\.' 10 || fail "no pass box"
stmux send-keys -t "$session" 9
st_wait_for "$session" 'Please select the choice\.' 20 ||
    fail "the pass box took the 7 typed with the verdict"
stmux send-keys -t "$session" q
st_wait_for "$session" '^EXIT:0$' 10 || fail "q did not end it with 0"

records=$(cut -d, -f7,21-23 "$dir"/records/rec*.csv | tr -d '\r' | tail -n +2)
[ "$records" = "$(printf '1,+,QA Fail,counted\n2,0,QA OK,closed out')" ] ||
    fail "the records are: $records"
echo "host_typed_ahead: every box waited for its own key"
