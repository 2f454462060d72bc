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

# ---- the install step: a package manager that fails stops both commands
# before any build, with its words and the line to run

stand_ins=$work/stand-ins
mkdir "$stand_ins" || fail "no folder for the stand-ins"
# Nothing is installed, the package manager's lock is held, and the user is
# the one the case says.
printf '#!/bin/sh\nexit 1\n' >"$stand_ins/dpkg-query"
cat >"$stand_ins/apt-get" <<END
#!/bin/sh
echo "apt-get \$*" >>"$stand_ins/apt-get.log"
echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)" >&2
exit 100
END
printf '#!/bin/sh\n[ "$1" = -u ] && echo "${ZQ_TEST_UID:-0}"\n' >"$stand_ins/id"
chmod +x "$stand_ins/dpkg-query" "$stand_ins/apt-get" "$stand_ins/id"

installs() {   # command expected-status user-id pattern...
    local command=$1 status=$2 uid=$3 got pattern
    shift 3
    rm -f "$stand_ins/apt-get.log"
    PATH=$stand_ins:$PATH ZQ_TEST_UID=$uid ZQ_BUILD=$work/build "$command" \
        >"$work/install.out" 2>&1 </dev/null
    got=$?
    [ "$got" = "$status" ] || {
        cat "$work/install.out" >&2
        fail "$command as uid $uid: exit $got, not $status"
    }
    for pattern in "$@"; do
        grep -Eq -- "$pattern" "$work/install.out" || {
            cat "$work/install.out" >&2
            fail "$command as uid $uid did not say /$pattern/"
        }
    done
    [ ! -e "$work/build" ] && ! grep -q "Building" "$work/install.out" ||
        fail "$command as uid $uid went on to build after the install failed"
    checks=$((checks + 1))
}
for command in "$run" "$test"; do
    installs "$command" 1 0 "^E: Could not get lock /var/lib/dpkg/lock-frontend" \
        "^The install of the Debian packages failed" \
        "^  apt-get update && apt-get install --no-install-recommends cmake ninja-build g\+\+ "
    grep -q "^apt-get install .*cmake" "$stand_ins/apt-get.log" ||
        fail "$command did not try to install"
    installs "$command" 1 1000 "^These Debian packages are missing; install them with:" \
        "^  sudo apt-get install --no-install-recommends cmake ninja-build g\+\+ "
    [ ! -e "$stand_ins/apt-get.log" ] || fail "$command ran apt-get without being root"
done
# An install that ends well while a package is still missing is a failure too.
printf '#!/bin/sh\nexit 0\n' >"$stand_ins/apt-get"
installs "$run" 1 0 "^The install of the Debian packages failed"

echo "commands: $checks checks passed"
