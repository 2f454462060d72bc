#!/usr/bin/env bash
# What the operator sees at each sound step of a board, in tmux at 80 x 25:
# the station's own lines stay (nothing scrolls them away) and the sound
# program's one line on the row below says what it does, without a sound
# device (ZQ_AUDIO=none; the recorder still takes the operator's key, so the
# joystick test after it runs), with the file back end (ZQ_AUDIO=file:), and
# with a program that cannot be started (missing, a directory, not
# executable), which the station names on its message row before it goes on.
#   bash tests/scripts/host_sound_steps.sh BUILD_DIR
set -u
. "$(dirname "$0")/lib/station.bash"
st_init "${1:?usage: host_sound_steps.sh BUILD_DIR}"

fail() {
    st_screen "$session" >&2
    st_fail "$session: $step: $*"
}

# Waits until the texts stand at their places on one screen, the status
# panel above them whole: the station's lines and the program's together.
see() {   # seconds row:column:text...
    local end=$((SECONDS + $1 + 1)) item row column screen missing
    shift
    step=${1#*:*:}
    while ((SECONDS < end)); do
        screen=$(st_screen "$session")
        missing=
        for item in "$@" "1:3: Lot Number: LOT00001" "2:3: Current Board Count: 1"; do
            row=${item%%:*}
            item=${item#*:}
            column=${item%%:*}
            st_at "$screen" "$row" "$column" "${item#*:}" || {
                missing="'${item#*:}' at row $row column $column"
                break
            }
        done
        if [ -z "$missing" ]; then
            [ -n "${ST_VERBOSE:-}" ] && echo "$session: $step"
            return 0
        fi
        sleep "${ST_POLL:-0.05}"
    done
    fail "not seen: $missing"
}

start() {   # session environment [function that changes the station directory]
    session=$1
    step="start"
    dir=$(st_station_dir "$session")
    [ -n "${3:-}" ] && "$3"
    st_product_file AB1 LOT00001 >"$dir/config/product.men"
    st_shell "$session" "$dir"
    stmux send-keys -t "$session" "clear; $2 $ST_STATION; echo EXIT:\$?" Enter
    st_login "$session" || fail "no main menu or login form"
}

finish() {
    st_wait_for "$session" 'OK to pass the test\?' 30 || fail "no verdict box"
    stmux send-keys -t "$session" 0
    st_wait_for "$session" 'The Board Passed Test' 20 || fail "no label box"
    stmux send-keys -t "$session" 9
    st_wait_for "$session" 'Please select the choice\.' 20 || fail "no main menu"
    stmux send-keys -t "$session" q
    st_wait_for "$session" '^EXIT:0$' 10 || fail "q did not end it with 0"
    echo "$session: every sound step seen"
}

play=" Sound Play Test: Playing .... "
volume=" Volume Control Test: Try Control Knob"
recording=" MIC-In Record And Playback Test: Recording ...."
stop_prompt=" Press Any Key To Stop Recording "
playback=" MIC-In Record And Playback Test: Playing ...."

joystick_on() {
    # I/O base 0x220, DMA 1, IRQ 7, the joystick and MIDI loop-back tests.
    printf '\040\002\001\000\007\000\001\000\000\000\000\000' >"$dir/hardware.zel"
}

no_device() {
    start no-device ZQ_AUDIO=none joystick_on
    see 90 "7:0:vplay: no sound device, test2.raw is not heard" "6:3:$play"
    see 10 "7:0:vplay: no sound device, test.raw is not heard" "6:3:$volume"
    see 10 "13:0:record.com: no sound device, nothing is recorded" "6:3:$recording" \
        "12:6:$stop_prompt"
    # The recorder waits for the operator's key, device or none, and takes it.
    stmux send-keys -t "$session" Space
    see 10 "7:0:vplay: nothing was recorded" "6:3:$playback"
    # So the joystick test that follows runs and shows what it found.
    step="joystick test"
    st_wait_for "$session" 'LOOP-BACK TEST: Position PASS' 20 || fail "the joystick test did not run"
    stmux send-keys -t "$session" Space
    step="MIDI test"
    st_wait_for "$session" 'The MIDI PORT Test -- Pass' 20 || fail "the MIDI test did not run"
    stmux send-keys -t "$session" Space
    finish
}

file_device() {
    start file-device "ZQ_AUDIO=file:$ST_ROOT/device.raw"
    see 90 "7:0:vplay: playing test2.raw, 1." "6:3:$play"
    see 10 "7:0:vplay: playing test.raw, 1." "6:3:$volume"
    # The recorder takes the samples the player sent: the file stands in for both.
    see 10 "13:0:record.com: recording the microphone until a key, 1." "6:3:$recording" \
        "12:6:$stop_prompt"
    stmux send-keys -t "$session" Space
    # The recording lasts as long as the key took to come.
    see 10 "7:0:vplay: playing temp.raw, " "6:3:$playback"
    finish
}

unstartable_programs() {
    rm "$dir/vplay.com"
    rm "$dir/record.com" && mkdir "$dir/record.com"
    chmod -x "$dir/rec_line.com"
    # The line-in test on: I/O base 0x220, DMA 1, IRQ 7, line-in.
    printf '\040\002\001\000\007\000\000\000\001\000\000\000' >"$dir/hardware.zel"
}

cannot_start() {
    start cannot-start ZQ_AUDIO=none unstartable_programs
    local notice="12:6:Error: cannot run program"
    see 90 "$notice vplay.com" "6:3:$play"
    see 10 "$notice vplay.com" "6:3:$volume"
    see 10 "$notice record.com" "6:3:$recording"
    see 10 "$notice vplay.com" "6:3:$playback"
    see 10 "12:6: Press Any Key To Start Line-In Recording "
    stmux send-keys -t "$session" Space
    see 10 "$notice rec_line.com" "6:3: Line-In Record And Playback Test: Recording.."
    see 10 "12:6: Press Any Key To Start Line-In Playback "
    stmux send-keys -t "$session" Space
    see 10 "$notice vplay.com" "6:3: Line-In Record And Playback Test: Playing..."
    finish
}

# The three boards at once, each on its own station.
pids=()
for walk in no_device file_device cannot_start; do
    ("$walk") &
    pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
[ "$status" = 0 ] || st_fail "a sound step was not seen as it should be"
echo "host_sound_steps: all sound steps seen"
