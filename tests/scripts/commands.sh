#!/usr/bin/env bash
# The repository's commands answer --help, refuse what they do not know with
# their usage and exit code 2, and do so before they build or run anything.
#   bash tests/scripts/commands.sh BUILD_DIR
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/zq410-commands.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
checks=0

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# expect COMMAND_LINE STATUS PATTERN: the status, and a line of the output
# (standard output and error together) matching the pattern.
expect() {
    local line=$1 status=$2 pattern=$3 got
    # Run from an empty folder, so that a command that went on would leave a trace there.
    (cd "$work" && eval "$line") >"$work/out" 2>&1
    got=$?
    [ "$got" = "$status" ] || {
        cat "$work/out" >&2
        fail "'$line' ended with $got, not $status"
    }
    grep -Eq -- "$pattern" "$work/out" || {
        cat "$work/out" >&2
        fail "'$line' did not say /$pattern/"
    }
    [ -z "$(ls -A "$work" | grep -vx out)" ] || fail "'$line' left files behind: $(ls -A "$work")"
    checks=$((checks + 1))
}

run=$root/scripts/run-station
test=$root/scripts/test
expect "'$run' --help" 0 '^usage: scripts/run-station \[STATION_DIR\]'
expect "'$run' -h" 0 '^usage: scripts/run-station'
expect "'$run' --verbose" 2 "unknown option '--verbose'"
expect "'$run' one two" 2 '^usage: scripts/run-station'
expect "'$test' --help" 0 '^usage: scripts/test \[--sanitize\]'
expect "'$test' --sanitise" 2 "unknown argument '--sanitise'"
expect "'$test' all" 2 '^usage: scripts/test'
expect "'$test' --sanitize extra" 2 "unknown argument 'extra'"

echo "commands: $checks checks passed"
