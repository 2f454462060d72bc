#!/usr/bin/env bash
# Every program of the build reads its command line one way: a table of
# arguments through each (a value joined by = and apart, -h, --help,
# --version, an unknown or abbreviated option, a missing value, "--" before an
# operand that begins with -), with the exit code and the first line of
# standard output and of standard error. Each case runs in a folder of its
# own holding a regular file named -f and a station directory st.
#   bash tests/scripts/options.sh BUILD_DIR
set -u
build=$(cd "${1:?usage: options.sh BUILD_DIR}" && pwd) || exit 1
work=$(mktemp -d "${TMPDIR:-/tmp}/zq410-options.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
version=$(sed -n 's/^project(zq410_station VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

declare -A path=([zq410test]=$build/src/zq410test [zq410-station-setup]=$build/zq410-station-setup
    [linereport]=$build/tools/linereport/linereport [linereport serve]=$build/tools/linereport/linereport
    [linereport board]=$build/tools/linereport/linereport)
for program in hwsetup.exe sumprint.exe vplay.com record.com rec_line.com; do
    path[$program]=$build/station-files/$program
done
for program in "${!path[@]}"; do
    [ -x "${path[$program]}" ] || fail "no ${path[$program]} (build first)"
done

# PROGRAM | ARGUMENTS | EXIT CODE | STANDARD OUTPUT'S FIRST LINE | STANDARD ERROR'S
# The lines are glob patterns, - for nothing.
cases=""
for program in "${!path[@]}"; do
    name=${program%% *}
    cases+="$program | -h | 0 | Usage: $program* | -
$program | --help | 0 | Usage: $program* | -
$program | --version | 0 | $name $version | -
$program | --bogus | 2 | - | $program: unknown option: --bogus
$program | --hel | 2 | - | $program: unknown option: --hel
$program | --bogus --help | 2 | - | $program: unknown option: --bogus
"
    # The setup command is a shell script with no option that takes a value.
    [ "$program" = zq410-station-setup ] && continue
    cases+="$program | --help=all | 2 | - | $program: --help takes no value
$program | -h -x | 2 | - | $program: unknown option: -x
"
done
cases+="zq410test | x | 2 | - | zq410test: unknown argument: x
zq410test | --help --version | 2 | - | zq410test: too many arguments
zq410test | -- -f | 2 | - | zq410test: too many arguments
zq410-station-setup | -- -new | 0 | The station directory ./-new is ready. Start the station in it: | -
hwsetup.exe | --irq=5 | 0 | hwsetup.exe: hardware.zel written: | -
hwsetup.exe | --irq 5 | 0 | hwsetup.exe: hardware.zel written: | -
hwsetup.exe | --irq | 2 | - | hwsetup.exe: --irq needs a value
hwsetup.exe | --irq=3 | 2 | - | hwsetup.exe: --irq 3: the station takes 5, 7, 9 or 10
hwsetup.exe | --show -- -f | 0 | -f: | -
hwsetup.exe | --show --irq 5 | 2 | - | hwsetup.exe: --show changes nothing, and --irq sets a value: give one or the other
hwsetup.exe | --serial=on | 0 | hwsetup.exe: station.cfg written: | -
hwsetup.exe | --serial | 2 | - | hwsetup.exe: --serial needs a value
sumprint.exe | -- -f | 2 | - | Usage: sumprint.exe*
vplay.com | -- -f | 2 | - | Usage: vplay.com SOUNDFILE SETTINGSFILE*
record.com | -- -f | 2 | - | Usage: record.com SOUNDFILE SETTINGSFILE*
rec_line.com | -- -f | 2 | - | Usage: rec_line.com SOUNDFILE SETTINGSFILE*
linereport | --load-only --database=line.db st | 0 | - | linereport: st: no record files
linereport | --load-only --database line.db st | 0 | - | linereport: st: no record files
linereport | --from=2026-01-01 --database line.db st | 0 | ZQ410 line report | linereport: st: no record files
linereport | --station=ST-1 --database line.db st | 1 | - | linereport: st: no record files
linereport | --board=x st | 2 | - | linereport: --board x: not a board number (1 to 99999)
linereport | --from=2026-02-30 st | 2 | - | linereport: --from 2026-02-30: not a day of the calendar as YYYY-MM-DD
linereport | st --html | 2 | - | linereport: --html needs a value
linereport | --load-only --database=line.db -- -f | 1 | - | linereport: -f: no header line
linereport board | --database=line.db | 2 | - | linereport board: which serial number?
linereport board | SN-1 --database line.db st | 1 | - | linereport: st: no record files
linereport board | --html | 2 | - | linereport board: --html needs a value
linereport serve | --silent=0 st | 2 | - | linereport serve: --silent takes a number of minutes, such as 10
linereport serve | --silent 0 st | 2 | - | linereport serve: --silent takes a number of minutes, such as 10
linereport serve | st --listen | 2 | - | linereport serve: --listen needs a value
linereport serve | -- -f | 2 | - | linereport serve: -f is not a directory: serve watches station directories
"

checks=0
while IFS='|' read -r program arguments code out err; do
    [ -n "$program" ] || continue
    program=$(echo $program) arguments=$(echo $arguments) code=$(echo $code)
    out=$(sed 's/^ //; s/ $//' <<<"$out") err=$(sed 's/^ //; s/ $//' <<<"$err")
    read -ra argv <<<"$arguments"
    [ "$program" = "linereport serve" ] && argv=(serve "${argv[@]}")
    [ "$program" = "linereport board" ] && argv=(board "${argv[@]}")
    folder=$work/case-$checks
    mkdir -p "$folder/st/records" && : >"$folder/-f" || fail "cannot make $folder"
    (cd "$folder" && exec "${path[$program]}" "${argv[@]}") </dev/null >"$folder/.out" 2>"$folder/.err"
    got=$?
    first_out=$(head -n 1 "$folder/.out") first_err=$(head -n 1 "$folder/.err")
    said="$program $arguments: exit $got, out '$first_out', err '$first_err'"
    [ "$got" = "$code" ] || fail "$said: not exit $code"
    for stream in out err; do
        pattern=${!stream} line=first_$stream
        if [ "$pattern" = - ]; then
            [ ! -s "$folder/.$stream" ] || fail "$said: standard $stream is not empty"
        else
            # shellcheck disable=SC2053
            [[ "${!line}" == $pattern ]] || fail "$said: standard $stream does not begin '$pattern'"
        fi
    done
    # A refusal names the usage with it.
    [ "$code" != 2 ] || grep -q "^Usage: $program" "$folder/.err" || fail "$said: no usage on standard error"
    checks=$((checks + 1))
done <<<"$cases"
echo "options: $checks cases through ${#path[@]} programs"
