#!/usr/bin/env bash
# SIGKILL at 100 random moments of lot runs in a real terminal (tmux), and
# at every file operation of every kind of save: afterwards each lot state
# file, tmp/lastfile, product.men and summary file holds a state the station
# saved, and a restarted station carries on from it (its status panel shows
# the counts, its next saves build on them).
#
# Each worker drives its own station directory by keys and keeps a model of
# what the files must hold: the state surely saved (its screen was seen
# since) and the state being saved (its key sent, its screen not yet seen).
# After a kill, each file must be one of the two. A labelled board is
# counted once its record is on the disk, before any other file of it: a
# board killed without its record left every other file as it was; one
# killed with it leaves its lot behind its records until the start (for the
# lot of tmp/lastfile) or a login to the lot catches the lot state files and
# the summary line up, and the panel shows the caught-up counts.
#   bash tests/scripts/robust_kill.sh BUILD_DIR
# ROBUST_KILLS (100), ROBUST_WORKERS (20) and ROBUST_SEED set the run.
set -u
. "$(dirname "$0")/lib/station.bash"
st_init "${1:?usage: robust_kill.sh BUILD_DIR}"

KILLS=${ROBUST_KILLS:-100}
WORKERS=${ROBUST_WORKERS:-20}
SEED=${ROBUST_SEED:-$((($$ * 7919 + $(date +%s)) % 100000))}
ST_POLL=0.2
ABSENT='<absent>'
OPERATORS=(AB1 CD2 EF3)

# ---- one worker: its station, its choices, its model -----------------------------------

wlog() { echo "$(date +%T.%N | cut -c1-12) $*" >>"$log"; }
wfail() {
    wlog "FAIL: $*"
    { echo "last screen:"; st_screen "$session"; } >>"$log" 2>/dev/null
    echo "FAIL $*" >"$result"
    exit 1
}

# The fields of /proc/PID/stat from the state on (the name may hold blanks).
proc_stat() { sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null; }

# The pane's program runs (tmux may be slow to notice its end, so look at it).
# Its start time tells it from a process that got its pid after it died: on
# a busy machine pids come round again within seconds.
alive() {
    local fields
    read -r -a fields <<<"$(proc_stat "$pid")"
    [ "${#fields[@]}" -gt 19 ] && [ "${fields[0]}" != Z ] && [ "${fields[0]}" != X ] &&
        [ "${fields[19]}" = "$pid_started" ]
}

# Waits for a text at its place. 1 when the station died first.
await() {   # row column text [seconds]
    local end=$((SECONDS + ${4:-120} + 1))
    while ((SECONDS < end)); do
        screen=$(st_screen "$session")
        st_at "$screen" "$1" "$2" "$3" && return 0
        alive || return 1
        sleep "$ST_POLL"
    done
    wfail "waited for '$3' at row $1 column $2"
}

# A text of the screen that the awaited text stands on. The station's frame
# reaches the terminal in many writes and a capture shows what has come, so
# the screen may be caught part drawn (a strace stop or a busy machine between
# two writes): the rest of the frame gets a few seconds before a text counts
# as wrong. The panel stays for seconds (the automatic tests run under it),
# so a wrong text still fails.
expect_text() {   # row column text
    local got end=$((SECONDS + 5))
    for (( ; ; )); do
        got=$(st_text "$screen" "$1" "$2" "${#3}")
        [ "$got" = "$3" ] && return 0
        ((SECONDS < end)) || wfail "row $1 column $2 reads '$got', not '$3'"
        sleep 0.05
        screen=$(st_screen "$session")
    done
}

keys() { stmux send-keys -t "$session" "$@"; }

# A kill point of a random run: the kill comes after a random delay, longer
# after a key that starts a wait than after one that starts a save.
point() {   # save|other
    phase=$((phase + 1))
    [ "$phase" -eq "$kill_at" ] || return 0
    local ms=$((RANDOM % 1200)) i
    [ "$1" = save ] && ms=$((RANDOM % 450))
    sleep "$((ms / 1000)).$(printf '%03d' $((ms % 1000)))"
    alive && kill -9 "$pid" 2>/dev/null
    killed=1
    for ((i = 0; i < 100; i++)); do
        alive || break
        sleep 0.05
    done
    wlog "killed at point $phase ($1) after $ms ms"
    return 1
}

# The next choice: the next of the plan, or random without one.
decide() {   # what
    if [ "${#plan[@]}" = 0 ]; then
        local r=$((RANDOM % 100))
        case $1 in
            kind) choice=quick; ((r >= 75)) && choice=pass; ((r >= 90)) && choice=fail ;;
            label) choice=7; ((r >= 78)) && choice=8; ((r >= 90)) && choice=9 ;;
            lot) choice=same; ((r >= 60 || ${#lot} == 0)) && choice=new ;;
            operator) choice=${OPERATORS[$((r % 3))]} ;;
            menu) choice=continue ;;
        esac
    else
        [ "${plan[0]%%:*}" = "$1" ] || wfail "the plan has ${plan[0]} where $1 is decided"
        choice=${plan[0]#*:}
        plan=("${plan[@]:1}")
    fi
}

# The board that the next power-on finds: bench.ini, written while the slot
# is off (the host reads it at each power-on). The card sits at the first
# port the station probes, so that each start finds it at once.
next_board() {
    decide kind
    next_kind=$choice
    if [ "$next_kind" = quick ]; then
        printf '[fixture]\nport = 0x100\n[faults]\nreset_reply = 0x00\n' >"$dir/bench.ini.new"   # the reset fails: a quick board
    else
        printf '[fixture]\nport = 0x100\n[faults]\n' >"$dir/bench.ini.new"
    fi
    mv -f "$dir/bench.ini.new" "$dir/bench.ini"
}

# The counts of the lot as the station reads them at the start of a lot run.
load_counts() {
    local line=${lot_conf[$lot]-$ABSENT}
    if [ "$line" = "$ABSENT" ]; then
        counts=(0 0 0 0 0 0 0 0 0 0 0 0 0)
        shown_time=$login_time
    else
        read -r -a fields <<<"$line"
        counts=("${fields[@]:4:13}")
        shown_time=${fields[2]}
    fi
    if [ -n "${lot_behind[$lot]-}" ]; then
        read -r -a fields <<<"${lot_behind[$lot]}"
        counts=("${fields[@]:4:13}")
    fi
}

# The catch-up of a lot behind its records, with the login that makes it:
# its lot state files and its summary line being saved.
catch_up() {   # lot date time operator
    local line fields name
    if [ -n "${lot_behind[$1]-}" ]; then
        read -r -a fields <<<"${lot_behind[$1]}"
        line=$(st_lot_line "$1" "$2" "$3" "$4" "${fields[@]:4:13}")
        lot_pend[$1]=$line
        last_pend=$line
    fi
    if [ -n "${sum_behind[$1]-}" ]; then
        name=${sum_behind_name[$1]}
        local summary=${sum_conf[$name]-$ABSENT}
        [ "$summary" = "$ABSENT" ] && keep summary st_summary_heading "$2"
        sum_pend[$name]=$summary${sum_behind[$1]}
    fi
    catching=$1
}

# The catch-up's screen was seen: its saves are made.
caught_up() {
    [ -n "${catching:-}" ] || return 0
    local name
    if [ -n "${lot_behind[$catching]-}" ]; then
        lot_conf[$catching]=${lot_pend[$catching]}
        last_conf=$last_pend
        lot_pend[$catching]=
        last_pend=
        lot_behind[$catching]=
    fi
    if [ -n "${sum_behind[$catching]-}" ]; then
        name=${sum_behind_name[$catching]}
        sum_conf[$name]=${sum_pend[$name]}
        sum_pend[$name]=
        sum_behind[$catching]=
    fi
    catching=
}

# At the start, the lot that tmp/lastfile names is caught up with its login,
# and the lot of the newest record, when it is another (a kill between its
# record and lastfile), with the login of its lot file or of that record.
start_catch_up() {
    catching=
    local fields last_lot=
    if [ "$last_conf" != "$ABSENT" ]; then
        read -r -a fields <<<"$last_conf"
        last_lot=${fields[0]}
        if [ -n "${lot_behind[$last_lot]-}${sum_behind[$last_lot]-}" ]; then
            catch_up "${fields[0]}" "${fields[1]}" "${fields[2]}" "${fields[3]}"
            return 0
        fi
    fi
    [ -n "$newest_lot" ] && [ "$newest_lot" != "$last_lot" ] || return 0
    [ -n "${lot_behind[$newest_lot]-}${sum_behind[$newest_lot]-}" ] || return 0
    if [ "${lot_conf[$newest_lot]-$ABSENT}" != "$ABSENT" ]; then
        read -r -a fields <<<"${lot_conf[$newest_lot]}"
        catch_up "${fields[0]}" "${fields[1]}" "${fields[2]}" "${fields[3]}"
        return 0
    fi
    # The record's day as MM/DD/YY, its power-on and its operator.
    local records=$dir/records/rec${login_date:0:2}${login_date:6:2}.csv
    read -r -a fields <<<"$(grep -E ",\"$newest_lot\",[0-9]+,.*,(counted|closed out),[0-9]+\.[0-9],\"([^\"]|\"\")*\""$'\r'"\$" "$records" |
        tail -n 1 | awk -F, '{ gsub(/"/, "", $5); print substr($2, 6, 2) "/" substr($2, 9, 2) "/" substr($2, 3, 2), $3, $5 }')"
    catch_up "$newest_lot" "${fields[0]}" "${fields[1]}" "${fields[2]}"
}

# The pane's process and its start time (see alive).
pane_process() {
    pid=$(st_pane_pid "$session")
    local fields
    read -r -a fields <<<"$(proc_stat "$pid")"
    pid_started=${fields[19]-}
}

start_station() {
    if [ "$launch" = plain ]; then
        stmux new-session -d -s "$session" -x 80 -y 25 -c "$dir" $(st_environment) "$ST_STATION" ||
            wfail "tmux did not start"
        pane_process
        return
    fi
    # strace notes the file operations, or kills the station at the chosen one.
    # The station names its temporary files after its process, so it waits at
    # a gate until strace, told those names, has attached to it.
    local gate=$ST_ROOT/$session.gate i tracer_of
    mkfifo "$gate" || wfail "no gate at $gate"
    stmux new-session -d -s "$session" -x 80 -y 25 -c "$dir" $(st_environment) \
        sh -c 'read -r _ <"$0" && exec "$1"' "$gate" "$ST_STATION" || wfail "tmux did not start"
    pane_process
    aim_paths "$pid"
    local options=(-qq)
    [ "$launch" = aimed ] && options=(-q -e inject="${aim%:*}:signal=KILL:when=${aim#*:}")
    strace -f "${options[@]}" -o "$ST_ROOT/$session.trace" -e signal=none -e trace="$TRACED" \
        "${trace_paths[@]}" -p "$pid" 2>>"$log" &
    tracer=$!
    for ((i = 0; i < 200; i++)); do
        tracer_of=$(awk '/^TracerPid:/ { print $2 }' "/proc/$pid/status" 2>/dev/null)
        [ -n "$tracer_of" ] && [ "$tracer_of" != 0 ] && break
        sleep 0.05
    done
    [ "$i" -lt 200 ] || wfail "strace did not attach to the station"
    echo go >"$gate"
}

# One run of the station, from start-up until it dies (or, with a plan,
# until the plan quits it). 1 when it died.
run_station() {
    phase=0
    start_catch_up
    start_station
    point other || return 1
    await 22 20 "Please select the choice. " 30 || return 1
    caught_up
    from_menu
}

from_menu() {
    keys Space
    point other || return 1
    await 14 16 "Lot Number:" 30 || return 1
    login_date=$(st_text "$screen" 5 28 8)
    login_time=$(st_text "$screen" 6 28 8)
    [[ "$login_date" =~ ^[0-9]{2}/[0-9]{2}/[0-9]{2}$ && "$login_time" =~ ^[0-9]{2}:[0-9]{2}:[0-9]{2}$ ]] ||
        wfail "login date '$login_date', time '$login_time'"
    decide operator
    operator=$choice
    keys -l "$operator"
    keys Enter
    choose_lot
    submit
}

choose_lot() {
    decide lot
    if [ "$choice" = new ]; then
        lots=$((lots + 1))
        lot=$(printf 'K%02dL%04d' "$worker" "$lots")
    fi
    lot_names[$lot]=1
}

# Types the lot number and Enter in the lot number field: the station saves
# product.men and starts the lot run.
submit() {
    keys -l "$lot"
    keys Enter
    prod_pend=$(st_product_file "$operator" "$lot")
    # The status panel shows what the station read back from the lot file,
    # caught up to the lot's records.
    load_counts
    catching=
    [ -n "${lot_behind[$lot]-}${sum_behind[$lot]-}" ] && catch_up "$lot" "$login_date" "$login_time" "$operator"
    point save || return 1
    await 5 3 " Automatic testing" 60 || return 1
    prod_conf=$prod_pend
    prod_pend=
    caught_up
    expect_text 1 3 " Lot Number: $lot"
    expect_text 2 3 " Current Board Count: $((counts[0] + 1)) "
    expect_text 3 3 "Test Login Time: $shown_time"
    expect_text 2 70 "${counts[0]} "
    expect_text 3 70 "${counts[1]} "
    expect_text 4 70 "${counts[2]} "
    boards
}

boards() {
    local kind tested passed failed item9 line name summary
    for (( ; ; )); do
        kind=$next_kind
        if [ "$kind" = quick ]; then
            await 12 6 " The board failed auto-test." 60 || return 1
        else
            # The recorder holds the terminal until a key.
            await 13 0 "record.com: " 120 || return 1
            keys Space
            await 13 6 " OK to pass the test?" 120 || return 1
            point other || return 1
            if [ "$kind" = pass ]; then
                keys 0
                await 12 6 " The Board Passed Test." 30 || return 1
            else
                keys +
                await 12 6 " The Board Failed Test." 30 || return 1
            fi
        fi
        point other || return 1
        # What this board adds when it is counted.
        tested=$((counts[0] + 1))
        passed=${counts[1]}
        failed=${counts[2]}
        item9=${counts[12]}
        case $kind in
            pass) passed=$((passed + 1)) ;;
            fail) failed=$((failed + 1)) item9=$((item9 + 1)) ;;
            quick) failed=$((failed + 1)) ;;
        esac
        decide label
        local label=$choice
        next_board
        # Every label counts the board and saves both lot state files.
        line=$(st_lot_line "$lot" "$login_date" "$login_time" "$operator" \
            "$tested" "$passed" "$failed" "${counts[@]:3:9}" "$item9")
        lot_pend[$lot]=$line
        last_pend=$line
        saving="$lot $tested"
        if [ "$label" = 7 ]; then
            keys 7
            point save || return 1
            await 2 3 " Current Board Count: $((tested + 1)) " 60 || return 1
            saving=
            newest_lot=$lot
            lot_conf[$lot]=$line
            last_conf=$line
            lot_pend[$lot]=
            last_pend=
            counts=("$tested" "$passed" "$failed" "${counts[@]:3:9}" "$item9")
            expect_text 2 70 "$tested "
            expect_text 3 70 "$passed "
            expect_text 4 70 "$failed "
            continue
        fi
        # Next Lot or End Of Job: then the lot's line, with the board, in the
        # month's summary.
        local saved=$line
        keep line st_summary_line "$lot" "$login_date" "$operator" \
            "$tested" "$passed" "$failed" "${counts[@]:3:9}" "$item9"
        name=sum${login_date:0:2}${login_date:6:2}.txt
        summary=${sum_conf[$name]-$ABSENT}
        [ "$summary" = "$ABSENT" ] && keep summary st_summary_heading "$login_date"
        sum_pend[$name]=$summary$line
        summary_names[$name]=1
        saving="$lot $tested $name"
        summary_line=$line
        keys "$label"
        point save || return 1
        if [ "$label" = 8 ]; then
            await 14 16 "Lot Number:" 30 || return 1
            closed "$saved"
            sum_conf[$name]=${sum_pend[$name]}
            sum_pend[$name]=
            # Same login: the cursor waits in the lot number field.
            choose_lot
            submit
            return
        fi
        await 22 20 "Please select the choice. " 30 || return 1
        closed "$saved"
        sum_conf[$name]=${sum_pend[$name]}
        sum_pend[$name]=
        decide menu
        if [ "$choice" = quit ]; then
            keys q
            local i
            for ((i = 0; i < 100; i++)); do
                alive || return 0
                sleep 0.1
            done
            wfail "q did not end the station"
        fi
        from_menu
        return
    done
}

# The lot state line of a closed lot is surely saved once its screen is seen.
closed() {   # line
    saving=
    newest_lot=$lot
    lot_conf[$lot]=$1
    last_conf=$1
    lot_pend[$lot]=
    last_pend=
}

# VARIABLE := what the command prints, line ends and all.
keep() {   # variable command...
    local kept_name=$1 kept
    shift
    kept=$("$@" && printf x)
    printf -v "$kept_name" '%s' "${kept%x}"
}

# FILE_CONTENT := the file's bytes, or ABSENT.
read_file() {
    if [ -e "$1" ]; then
        FILE_CONTENT=$(cat -- "$1" && printf x)
        FILE_CONTENT=${FILE_CONTENT%x}
    else
        FILE_CONTENT=$ABSENT
    fi
}

# The file holds the state surely saved or the one being saved; which one
# becomes what is surely saved.
resolve() {   # path saved saving
    read_file "$dir/$1"
    if [ "$FILE_CONTENT" = "$2" ]; then
        RESOLVED=$2
    elif [ -n "$3" ] && [ "$FILE_CONTENT" = "$3" ]; then
        RESOLVED=$3
        caught=$((caught + 1))
    else
        wlog "saved: $(printf '%s' "$2" | od -c | head -n 4)"
        [ -n "$3" ] && wlog "being saved: $(printf '%s' "$3" | od -c | head -n 4)"
        wfail "$1 holds '$(printf '%s' "$FILE_CONTENT" | cat -A | head -n 8)', no state the station saved"
    fi
}

# resolve for each file of a kind: names, folder, suffix, saved and saving maps.
resolve_each() {
    local -n names=$1 saved=$4 saving=$5
    local name
    for name in "${!names[@]}"; do
        resolve "$2$name$3" "${saved[$name]-$ABSENT}" "${saving[$name]-}"
        saved[$name]=$RESOLVED
        saving[$name]=
    done
}

# Whether the board's record is on the disk, whole: it counts the board.
record_on_disk() {   # lot board
    local records=$dir/records/rec${login_date:0:2}${login_date:6:2}.csv
    [ -f "$records" ] &&
        grep -Eq ",\"$1\",$2,.*,(counted|closed out),[0-9]+\.[0-9],\"([^\"]|\"\")*\""$'\r'"\$" "$records"
}

# A board killed in its saves: without its record, nothing of it may be on
# the disk; with it, what the kill kept from its other files is behind.
board_cut() {
    [ -n "$saving" ] || return 0
    local fields
    read -r -a fields <<<"$saving"
    local cut_lot=${fields[0]} board=${fields[1]} name=${fields[2]-}
    if ! record_on_disk "$cut_lot" "$board"; then
        lot_pend[$cut_lot]=
        last_pend=
        [ -n "$name" ] && sum_pend[$name]=
        saving=
        return 0
    fi
    counted_line=${lot_pend[$cut_lot]}
    newest_lot=$cut_lot
    cut_name=$name
    cut_lot_name=$cut_lot
    [ -n "$name" ] && cut_summary=${sum_pend[$name]}
}

check_files() {
    local name entry
    counted_line=
    cut_name=
    cut_lot_name=
    cut_summary=
    board_cut
    # A catch-up the kill cut short: what of it reached the disk is caught up.
    local catch_line= catch_summary= catch_name=
    if [ -n "${catching:-}" ]; then
        catch_line=${lot_pend[$catching]-}
        catch_name=${sum_behind_name[$catching]-}
        [ -n "$catch_name" ] && catch_summary=${sum_pend[$catch_name]-}
    fi
    resolve config/product.men "$prod_conf" "$prod_pend"
    prod_conf=$RESOLVED
    prod_pend=
    resolve_each lot_names tmp/ .bak lot_conf lot_pend
    resolve tmp/lastfile "$last_conf" "$last_pend"
    last_conf=$RESOLVED
    last_pend=
    resolve_each summary_names summary/ "" sum_conf sum_pend
    if [ -n "${catching:-}" ]; then
        [ -n "$catch_line" ] && [ "${lot_conf[$catching]-}" = "$catch_line" ] && lot_behind[$catching]=
        [ -n "$catch_summary" ] && [ "${sum_conf[$catch_name]-}" = "$catch_summary" ] && sum_behind[$catching]=
        catching=
    fi
    if [ -n "$counted_line" ]; then
        # The record counts the board: a lot state file the kill kept from
        # it is caught up later, and so is its close-out's summary line.
        [ "${lot_conf[$cut_lot_name]-}" = "$counted_line" ] || lot_behind[$cut_lot_name]=$counted_line
        if [ -n "$cut_name" ] && [ "${sum_conf[$cut_name]-}" != "${cut_summary-}" ]; then
            sum_behind[$cut_lot_name]=$summary_line
            sum_behind_name[$cut_lot_name]=$cut_name
        fi
    fi
    saving=
    # Nothing else, but the temporary file of a save the kill cut short.
    for entry in "$dir"/tmp/* "$dir"/summary/* "$dir"/config/*; do
        [ -e "$entry" ] || continue
        name=${entry#"$dir"/}
        case $name in
            config/product.men | tmp/lastfile) ;;
            # A temporary file: the save's target with the station's pid, in any folder.
            *.[0-9]*.\$\$\$) leftovers=$((leftovers + 1)) ;;
            tmp/*.bak) [ -n "${lot_names[$(basename "$name" .bak)]-}" ] || wfail "unexpected $name" ;;
            summary/*) [ -n "${summary_names[$(basename "$name")]-}" ] || wfail "unexpected $name" ;;
            *) wfail "unexpected $name" ;;
        esac
    done
    checked=$((checked + 1))
}

worker_setup() {   # worker-number launch(plain|aimed|listing)
    worker=$1
    launch=$2
    plan=()
    kill_at=0
    session=w$1
    dir=$(st_station_dir "w$1")
    log=$ST_ROOT/w$1.log
    result=$ST_ROOT/w$1.result
    RANDOM=$((SEED + worker * 7))
    declare -gA lot_conf=() lot_pend=() lot_names=() sum_conf=() sum_pend=() summary_names=()
    # The lots whose records hold a board beyond their files: the lot state
    # line the records count to, and the summary line a close-out lacks.
    declare -gA lot_behind=() sum_behind=() sum_behind_name=()
    # The lot of the newest record that counts a board.
    newest_lot=
    saving=
    lots=0
    lot=
    operator=AB1
    prod_conf=$(st_product_file AB1 START)
    printf '%s' "$prod_conf" >"$dir/config/product.men"
    prod_pend=
    last_conf=$ABSENT
    last_pend=
    checked=0
    leftovers=0
    caught=0
}

# The random kills go to the workers as they come free, so that one worker's
# long runs do not hold up the end: a kill is taken by renaming its token,
# which only one worker can do.
claim_kill() {
    local k
    for ((k = 1; k <= KILLS; k++)); do
        mv "$ST_ROOT/kills/$k" "$ST_ROOT/kills/$k.$worker" 2>/dev/null && return 0
    done
    return 1
}

random_worker() {   # worker-number
    worker_setup "$1" plain
    next_board
    local k=0
    while claim_kill; do
        k=$((k + 1))
        kill_at=$((1 + RANDOM % 12))
        session=w$1-$k
        wlog "run $k: kill at point $kill_at"
        killed=0
        run_station
        [ "$killed" = 1 ] || wfail "the station ended by itself"
        alive && wfail "the station outlived kill -9"
        check_files
        stmux kill-session -t "$session" 2>/dev/null
    done
    echo "OK $checked $leftovers $caught" >"$result"
}

# ---- kills aimed at every file operation of the saves -----------------------------------

TRACED=openat,write,close,fsync,fdatasync,rename,renameat,renameat2,unlink,unlinkat,truncate,ftruncate
AIM_LOT=K99L0001
# A fixed day: product.men at the first login, a board counted (the record
# file created), Next Lot (the summary file created), the same lot again, a
# board counted, End Of Job (a line appended), quit.
AIM_PLAN=(kind:quick operator:AB1 lot:same label:7 kind:quick label:8 kind:quick lot:same
    label:7 kind:quick label:9 kind:quick menu:quit)
# After the kill: the station again, a board counted, End Of Job, quit.
FOLLOW_PLAN=(kind:quick operator:CD2 lot:same label:7 kind:quick label:9 kind:quick menu:quit)

# The files of the fixed day's saves, and the temporary files that the
# station with this process number writes them through.
aim_paths() {   # pid
    local month name path temporary=.$1.\$\$\$
    month=$(date +%m%y)
    trace_paths=()
    for name in config/product.men "tmp/$AIM_LOT.bak" tmp/lastfile "records/rec$month.csv"; do
        for path in "./$name" "./$name$temporary" "$(realpath -m "$dir/$name")" \
            "$(realpath -m "$dir/$name")$temporary"; do
            trace_paths+=(-P "$path")
        done
    done
    trace_paths+=(-P "./summary/sum$month.txt" -P "$(realpath -m "$dir/summary/sum$month.txt")")
    # The folders, flushed after a new name in them.
    for name in config tmp summary records; do
        trace_paths+=(-P "./$name" -P "$(realpath -m "$dir/$name")")
    done
}

aimed_setup() {   # worker-number launch
    worker_setup "$1" "$2"
    lot=$AIM_LOT
    lot_names[$lot]=1
}

run_plan() {   # plan...
    plan=("$@")
    next_board
    run_station
}

# The file operations of the fixed day, as NAME:N (the Nth call of NAME).
list_aims() {
    aimed_setup 0 listing
    run_plan "${AIM_PLAN[@]}" || wfail "the fixed day did not run through"
    wait "$tracer"
    check_files
    awk '$2 ~ /^[a-z0-9_]+\(/ { name = $2; sub(/\(.*/, "", name); n[name]++; print name ":" n[name] }' \
        "$ST_ROOT/$session.trace"
}

aimed_worker() {   # worker-number aims...
    local number=$1 aim total=0 cut=0 saves=0
    shift
    for aim in "$@"; do
        aimed_setup "$number" aimed
        session=a$number-${aim/:/-}
        wlog "kill at $aim"
        run_plan "${AIM_PLAN[@]}" && wfail "$aim: the station was not killed"
        wait "$tracer"
        # The last operation strace saw is the aimed one, cut short.
        tail -n 1 "$ST_ROOT/$session.trace" | grep -Eq "^[0-9]+ +${aim%:*}\(.*\) += \?\$" ||
            wfail "$aim: the station did not end at it: $(tail -n 2 "$ST_ROOT/$session.trace")"
        check_files
        stmux kill-session -t "$session" 2>/dev/null
        # The station again, on what the kill left.
        launch=plain
        session=f$number-${aim/:/-}
        run_plan "${FOLLOW_PLAN[@]}"
        check_files
        stmux kill-session -t "$session" 2>/dev/null
        rm -rf "$dir"
        total=$((total + checked))
        cut=$((cut + leftovers))
        saves=$((saves + caught))
    done
    echo "OK $total $cut $saves" >"$result"
}

# ---- the run ----------------------------------------------------------------------------

echo "robust_kill: seed $SEED, $KILLS random kills in $WORKERS stations"
started=$SECONDS

# The random kills need no list: they run while the fixed day is listed.
mkdir "$ST_ROOT/kills"
for ((k = 1; k <= KILLS; k++)); do : >"$ST_ROOT/kills/$k"; done
pids=()
for ((w = 1; w <= WORKERS; w++)); do
    (random_worker "$w") &
    pids+=($!)
done
stop_workers() {
    kill "${pids[@]}" 2>/dev/null
    wait
}

aims=()
# strace attaches to a running station (see start_station).
can_attach() {
    sleep 1 &
    strace -qq -o /dev/null -e trace=none -p $! 2>/dev/null
}

if command -v strace >/dev/null && can_attach; then
    (list_aims >"$ST_ROOT/aims") || {
        cat "$ST_ROOT/w0.log" >&2
        stop_workers
        st_fail "the fixed day failed"
    }
    mapfile -t aims <"$ST_ROOT/aims"
    [ -n "${ROBUST_AIMS:-}" ] && read -r -a aims <<<"$ROBUST_AIMS"   # only these, to look closer
    [ "${#aims[@]}" -ge 20 ] || [ -n "${ROBUST_AIMS:-}" ] || {
        stop_workers
        st_fail "only ${#aims[@]} file operations in the fixed day"
    }
else
    echo "robust_kill: strace cannot trace here; the aimed kills are skipped"
fi

aim_workers=$((WORKERS < ${#aims[@]} ? WORKERS : ${#aims[@]}))
for ((w = 1; w <= aim_workers; w++)); do
    share=()
    for ((i = w - 1; i < ${#aims[@]}; i += aim_workers)); do share+=("${aims[$i]}"); done
    (aimed_worker $((100 + w)) "${share[@]}") &
    pids+=($!)
done
status=0
for p in "${pids[@]}"; do wait "$p" || status=1; done

failed=0
checks=0
leftovers=0
caught=0
for result in "$ST_ROOT"/w*.result; do
    read -r verdict rest <"$result"
    if [ "$verdict" != OK ]; then
        failed=$((failed + 1))
        number=$(basename "$result" .result)
        echo "---- $number: $rest" >&2
        tail -n 40 "$ST_ROOT/$number.log" >&2
    else
        read -r c l s <<<"$rest"
        checks=$((checks + ${c:-0}))
        leftovers=$((leftovers + ${l:-0}))
        caught=$((caught + ${s:-0}))
    fi
done
[ "$status" = 0 ] && [ "$failed" = 0 ] || st_fail "robust_kill: $failed stations failed a check, each said why above (seed $SEED)"
echo "robust_kill: $KILLS random kills and ${#aims[@]} aimed kills, files checked" \
    "$checks times, all states the station saved ($caught found holding a save whose" \
    "screen was not yet seen; $leftovers temporary files of cut saves left beside them)" \
    "in $((SECONDS - started)) s"
