#!/usr/bin/env bash
# The station's system calls, as strace sees them, for a lot of two boards
# (7, then End Of Job): every file is flushed (fsync) after its last write
# and before the rename that makes it the file's, every new name's folder is
# flushed right after the rename, and each labelled board's record is on the
# disk (appended and flushed) before its lot state files are replaced, which
# come before the summary line of the close-out.
#   bash tests/scripts/flush_order.sh BUILD_DIR
set -u
. "$(dirname "$0")/lib/station.bash"
st_init "${1:?usage: flush_order.sh BUILD_DIR}"
command -v strace >/dev/null || { echo "flush_order: no strace; skipped"; exit 0; }

session=flush
dir=$(st_station_dir "$session")
st_product_file AB1 LOT00001 >"$dir/config/product.men"
trace=$ST_ROOT/trace
# shellcheck disable=SC2046
stmux new-session -d -s "$session" -x 80 -y 25 -c "$dir" $(st_environment) \
    strace -f -qq -y -o "$trace" -e trace=openat,write,fsync,fdatasync,rename,renameat,renameat2 \
    "$ST_STATION" || st_fail "tmux did not start"
st_login "$session" || st_fail "no main menu or login form"
for label in 7 9; do
    st_stop_recording "$session" || st_fail "no recorder at the microphone test"
    st_wait_for "$session" 'OK to pass the test\?' 90 || st_fail "no verdict box"
    stmux send-keys -t "$session" 0
    st_wait_for "$session" 'The Board Passed Test' 20 || st_fail "no label box"
    stmux send-keys -t "$session" "$label"
done
st_wait_for "$session" 'Please select the choice\.' 30 || st_fail "no main menu after End Of Job"
stmux send-keys -t "$session" q
for ((i = 0; i < 100; i++)); do
    stmux list-panes -t "$session" -F '#{pane_dead}' | grep -qx 1 && break
    sleep 0.1
done

# The calls on the station directory's files, one a line: "write PATH",
# "fsync PATH", "rename FROM TO", "create PATH", paths from the station directory.
real=$(realpath "$dir")
events=$ST_ROOT/events
awk -v dir="$real/" '
    function rel(p) { sub(/^\.\//, "", p); if (index(p, dir) == 1) p = substr(p, length(dir) + 1); return p }
    function fdpath(s) { if (match(s, /<[^>]*>/)) return rel(substr(s, RSTART + 1, RLENGTH - 2)); return "" }
    / = -?[0-9]/ || / = \?/ {
        call = $2; sub(/\(.*/, "", call)
        if (call == "write" || call == "fsync" || call == "fdatasync") {
            p = fdpath($2); if (p != "") print (call == "write" ? "write" : "fsync"), p
        } else if (call ~ /^rename/) {
            n = split($0, q, "\""); if (n >= 4) print "rename", rel(q[2]), rel(q[n - 1])
        } else if (call == "openat" && $0 ~ /O_CREAT/) {
            n = split($0, q, "\""); if (n >= 2) print "create", rel(q[2])
        }
    }' "$trace" | grep -Ev ' (dev|proc|usr|etc)/' >"$events"
[ -s "$events" ] || st_fail "strace saw no file calls"

checks=0
# Every rename comes after a flush of its file that follows the file's last
# write, and is followed at once by the flush of its folder.
awk '
    $1 == "write" { written[$2] = NR; flushed[$2] = 0 }
    $1 == "fsync" { flushed[$2] = NR; if (want != "") { if ($2 != want) { print "after the rename to " to ", " $2 " is flushed, not " want; bad = 1 } want = "" } }
    $1 == "rename" {
        if (want != "") { print "a rename before the folder of " to " was flushed"; bad = 1 }
        if (!(($2) in written)) { print "a rename of " $2 ", never written"; bad = 1 }
        else if (flushed[$2] <= written[$2]) { print $2 " is renamed to " $3 " before it is flushed"; bad = 1 }
        to = $3; want = to; sub(/\/[^\/]*$/, "", want); if (want == to) want = "."
        renames++
    }
    END { if (want != "") { print "the folder of " to " is never flushed"; bad = 1 }
          if (renames < 6) { print "only " renames " renames"; bad = 1 }
          exit bad }' "$events" || st_fail "a flush is missing (events in $events)"
checks=$((checks + 1))

# Each labelled board: its record flushed, then its lot state files renamed
# into place, then (the close-out) the summary line flushed.
month=$(date +%m%y)
order=$(awk -v rec="records/rec$month.csv" -v sum="summary/sum$month.txt" '
    $1 == "fsync" && ($2 == rec || $2 ~ "^" rec "\\.") { printf "record " }
    $1 == "rename" && $3 == rec { printf "record " }
    $1 == "rename" && $3 == "tmp/LOT00001.bak" { printf "lot " }
    $1 == "rename" && $3 == "tmp/lastfile" { printf "lastfile " }
    $1 == "fsync" && ($2 == sum || $2 ~ "^" sum "\\.") { printf "summary " }
    $1 == "rename" && $3 == sum { printf "summary " }' "$events")
# The first record is a new file: its data flushed, then its name.
want="record record lot lastfile record lot lastfile summary summary "
[ "$order" = "$want" ] || st_fail "the saves came in the order '$order', not '$want'"
checks=$((checks + 1))
echo "flush_order: $(grep -c '^fsync' "$events") flushes, $(grep -c '^rename' "$events") renames;" \
    "each rename after its file's flush, each folder flushed after it, each record before its lot's files"
echo "flush_order: $checks checks passed"
