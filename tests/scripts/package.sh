#!/usr/bin/env bash
# The Debian package, as a new user meets it: CPack builds it from the build,
# it is unpacked into a temporary root (dpkg-deb -x), its files stand in the
# usual places with their manual pages, Debian's lintian finds nothing to
# fix, the installed documents' links lead to installed files,
# zq410-station-setup lays out a station directory from the unpacked files,
# hwsetup.exe switches the optional tests on there, and the unpacked station
# runs in tmux at 80 x 25 to its main menu and to a lot whose setup lines say
# YES.
#   bash tests/scripts/package.sh BUILD_DIR
set -u
. "$(dirname "$0")/lib/station.bash"
st_init "${1:?usage: package.sh BUILD_DIR}"
build=$(cd "$1" && pwd)
source=$(cd "$(dirname "$0")/../.." && pwd)

checks=0
fail() {
    [ -n "${session:-}" ] && st_screen "$session" >&2
    st_fail "$*"
}
ok() { checks=$((checks + 1)); }

# ---- the package

out=$ST_ROOT/package
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$ST_ROOT/cpack.log" 2>&1 || {
    cat "$ST_ROOT/cpack.log" >&2
    fail "cpack did not make the package"
}
debs=("$out"/*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "one .deb expected in $out: ${debs[*]}"
deb=${debs[0]}

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = zq410-station ] || fail "package name '$(field Package)'"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture '$(field Architecture)'"
# libmicrohttpd12: the server of linereport serve; cpp-httplib only asks it in the tests.
for library in libc6 libncursesw6 libstdc++6 libmicrohttpd12; do
    field Depends | tr ',|' '\n\n' | sed 's/^ *//; s/ .*//' | grep -qxF "$library" ||
        fail "Depends does not name $library: $(field Depends)"
done
field Depends | grep -q httplib && fail "Depends names cpp-httplib: $(field Depends)"
[ -n "$(field Maintainer)" ] && [ -n "$(field Description)" ] || fail "no Maintainer or Description"
ok

# Every file where a Debian program keeps it, owned by root, and nothing else.
expected="./usr/bin/linereport 755
./usr/bin/zq410-station-setup 755
./usr/bin/zq410test 755
./usr/lib/zq410-station/hwsetup.exe 755
./usr/lib/zq410-station/rec_line.com 755
./usr/lib/zq410-station/record.com 755
./usr/lib/zq410-station/sumprint.exe 755
./usr/lib/zq410-station/vplay.com 755
./usr/share/doc/zq410-station/README.md 644
./usr/share/doc/zq410-station/changelog.Debian.gz 644
./usr/share/doc/zq410-station/companion-programs.md 644
./usr/share/doc/zq410-station/copyright 644
./usr/share/doc/zq410-station/linereport-live.png 644
./usr/share/doc/zq410-station/linereport-report.png 644
./usr/share/doc/zq410-station/records.md 644
./usr/share/lintian/overrides/zq410-station 644
./usr/share/man/man1/hwsetup.exe.1.gz 644
./usr/share/man/man1/linereport.1.gz 644
./usr/share/man/man1/zq410-station-setup.1.gz 644
./usr/share/man/man1/zq410test.1.gz 644
./usr/share/zq410-station/bench.ini.sample 644
./usr/share/zq410-station/test.raw 644
./usr/share/zq410-station/test2.raw 644"
contents=$(dpkg-deb -c "$deb")
files=$(awk '$1 !~ /^d/ { print $6 }' <<<"$contents" | sort)
[ "$files" = "$(cut -d' ' -f1 <<<"$expected")" ] || {
    diff <(echo "$expected" | cut -d' ' -f1) <(echo "$files") >&2
    fail "the package's files are not the expected ones"
}
awk '$2 != "root/root" { print; bad = 1 } END { exit bad }' <<<"$contents" >&2 ||
    fail "files not owned by root"
ok

root=$ST_ROOT/root
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x failed"
while read -r path mode; do
    [ "$(stat -c %a "$root/$path")" = "$mode" ] || fail "$path has mode $(stat -c %a "$root/$path"), not $mode"
done <<<"$expected"
ok

# Debian's own checker finds nothing to fix: no error, no warning (what is
# meant so is overridden in the package, with the reason).
lintian --fail-on error,warning --no-tag-display-limit "$deb" >"$ST_ROOT/lintian.out" 2>&1 || {
    cat "$ST_ROOT/lintian.out" >&2
    fail "lintian finds errors or warnings in the package"
}
grep -E '^[EW]: ' "$ST_ROOT/lintian.out" >&2 && fail "lintian: errors or warnings"
ok

# The licence and the changelog of the package's version.
doc=$root/usr/share/doc/zq410-station
grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright" &&
    grep -qx 'License: Expat' "$doc/copyright" ||
    fail "the copyright file is not in Debian's machine-readable form: $(head -n 3 "$doc/copyright")"
# The licence's text as a field of the file: each line indented, a blank one as " .".
[ "$(tail -n +"$(grep -nx 'License: Expat' "$doc/copyright" | tail -n 1 | cut -d: -f1)" \
    "$doc/copyright" | tail -n +2)" = \
    "$(sed -n '/^Permission/,$p' "$source/LICENSE" | sed 's/^$/./; s/^/ /')" ] ||
    fail "the copyright file does not hold the licence of LICENSE"
first=$(zcat "$doc/changelog.Debian.gz" | head -n 1)
[ "$first" = "zq410-station ($(field Version)) unstable; urgency=medium" ] ||
    fail "the changelog begins '$first', not with the package's version $(field Version)"
ok

# Every link of the installed documents leads to a file the package installs.
for page in "$doc"/*.md; do
    while read -r target; do
        [ -e "$(dirname "$page")/$target" ] ||
            fail "$(basename "$page") links to $target, which is not installed"
        links=$((${links:-0} + 1))
    done < <(grep -oE '\]\([^)#]+\)' "$page" | sed 's/^](//; s/)$//' | grep -v '^[a-z]*://')
done
[ "${links:-0}" -ge 4 ] || fail "only ${links:-0} links found in the installed documents"
ok

# The manual pages are gzip'd man pages that render without a warning.
for page in "$root"/usr/share/man/man1/*.1.gz; do
    name=$(basename "$page" .1.gz)
    warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$name(1) renders with warnings: $warnings"
    text=$(MANWIDTH=80 man -E UTF-8 -l "$page" 2>/dev/null)
    grep -q "^NAME" <<<"$text" && grep -Eq "^ +${name//./\\.} +- " <<<"$text" ||
        fail "$name(1) has no NAME line for $name"
done
zq410test_page=$(MANWIDTH=80 man -E UTF-8 -l "$root/usr/share/man/man1/zq410test.1.gz" 2>/dev/null)
for heading in START-UP KEYS FILES BENCH.INI "EXIT STATUS"; do
    grep -q "^$heading" <<<"$zq410test_page" || fail "zq410test(1) has no $heading section"
done
ok

# ---- every installed program answers alike

version=$(field Version)
version=${version%-*}
programs=(usr/bin/zq410test usr/bin/zq410-station-setup usr/bin/linereport
    usr/lib/zq410-station/hwsetup.exe usr/lib/zq410-station/sumprint.exe
    usr/lib/zq410-station/vplay.com usr/lib/zq410-station/record.com
    usr/lib/zq410-station/rec_line.com)
# What each program says to these arguments: the exit code, standard output's
# first line and standard error's (NAME stands for the program, - for
# nothing), and a line of the usage where it goes (out, err or -).
cases="--help           0 Usage:_NAME*                 -                              out
--version        0 NAME_$version                -                              -
--bogus          2 -                            NAME:_unknown_option:_--bogus  err
--bogus_x        2 -                            NAME:_unknown_option:_--bogus  err
--bogus_--help   2 -                            NAME:_unknown_option:_--bogus  err
-x_--version     2 -                            NAME:_unknown_option:_-x       err"
first_line() {   # file pattern (NAME, _ for a blank, * for the rest)
    local line pattern=${2//_/ }
    line=$(head -n 1 "$1")
    [ "$2" = - ] && { [ ! -s "$1" ]; return; }
    # shellcheck disable=SC2053
    [[ "$line" == ${pattern//NAME/$name} ]]
}
echo "every program's answers:"
for program in "${programs[@]}"; do
    name=$(basename "$program")
    while read -r arguments code out err usage; do
        read -ra argv <<<"${arguments//_/ }"
        "$root/$program" "${argv[@]}" </dev/null >"$ST_ROOT/out" 2>"$ST_ROOT/err"
        got=$?
        said="$name ${argv[*]}: exit $got, out '$(head -n 1 "$ST_ROOT/out")', err '$(head -n 1 "$ST_ROOT/err")'"
        [ "$got" = "$code" ] || fail "$said: not exit $code"
        first_line "$ST_ROOT/out" "$out" || fail "$said: standard output does not begin '${out//_/ }'"
        first_line "$ST_ROOT/err" "$err" || fail "$said: standard error does not begin '${err//_/ }'"
        [ "$usage" = - ] || grep -q "^Usage: $name" "$ST_ROOT/$usage" ||
            fail "$said: no usage on standard $usage"
        printf '  %-22s %-16s exit %s  %s\n' "$name" "${argv[*]}" "$got" \
            "$(head -n 1 "$ST_ROOT/out")$(head -n 1 "$ST_ROOT/err")"
        ok
    done <<<"$cases"
done

# The options of each manual page are those its program's --help lists, and
# the --help of each command its usage names (linereport serve).
options() { grep -oE -- '--[a-z][a-z0-9-]*[a-z0-9]' | sort -u | tr '\n' ' '; }
helps() {   # program name
    "$1" --help </dev/null
    local command
    for command in $("$1" --help </dev/null | sed -nE "s/^(Usage:)? +$2 ([a-z]+) .*/\2/p"); do
        "$1" "$command" --help </dev/null
    done
}
for page in "$root"/usr/share/man/man1/*.1.gz; do
    name=$(basename "$page" .1.gz)
    program=$(find "$root/usr/bin" "$root/usr/lib/zq410-station" -name "$name")
    [ -x "$program" ] || fail "$name(1) is the page of no installed program"
    listed=$(helps "$program" "$name" | options)
    documented=$(zcat "$page" | sed 's/\\-/-/g' | options)
    [ "$listed" = "$documented" ] ||
        fail "$name(1) documents the options '$documented', --help lists '$listed'"
    ok
done

# ---- a station directory laid out from the unpacked files

dir=$ST_ROOT/station
said=$("$root/usr/bin/zq410-station-setup" "$dir") || fail "zq410-station-setup failed: $said"
grep -q "^  cd $dir && $root/usr/bin/zq410test\$" <<<"$said" || fail "setup did not say how to start: $said"
for file in hwsetup.exe rec_line.com record.com sumprint.exe vplay.com; do
    [ -x "$dir/$file" ] && cmp -s "$dir/$file" "$root/usr/lib/zq410-station/$file" ||
        fail "$file is not the installed program in the station directory"
done
for file in bench.ini.sample test.raw test2.raw; do
    cmp -s "$dir/$file" "$root/usr/share/zq410-station/$file" || fail "$file is not in the station directory"
done
[ ! -e "$dir/hardware.zel" ] || fail "the setup made hardware.zel: the station's first start does"
ok

# hwsetup.exe from the station directory, as the README's first steps say.
(cd "$dir" && ./hwsetup.exe --joystick-midi on --line-in on --fm on >"$ST_ROOT/hwsetup.out" 2>&1) ||
    fail "hwsetup.exe failed: $(cat "$ST_ROOT/hwsetup.out")"
[ "$(od -An -tx1 "$dir/hardware.zel" | tr -d ' \n')" = 200201000700010001000100 ] ||
    fail "hardware.zel holds $(od -An -tx1 "$dir/hardware.zel")"
ok

"$root/usr/bin/zq410-station-setup" >/dev/null 2>&1
[ $? = 2 ] || fail "zq410-station-setup without a directory should end with 2"
ok

# ---- the unpacked station in tmux, to its main menu and into a lot

ST_STATION=$root/usr/bin/zq410test
session=package
st_start "$session" "$dir"
st_wait_text "$session" 22 20 "Please select the choice. " 20 || fail "the main menu did not appear"
st_at "$(st_screen "$session")" 5 20 "ZQ410 Board Test Program v 1.2 " || fail "no title on the menu"
for folder in config tmp summary records; do
    [ -d "$dir/$folder" ] || fail "no $folder folder in the station directory once the station runs"
done
# zq410-station-setup(1) names every folder the station made.
setup_page=$(zcat "$root/usr/share/man/man1/zq410-station-setup.1.gz")
for folder in $(find "$dir" -mindepth 1 -maxdepth 1 -type d -printf '%f\n'); do
    grep -qE "^\.I[RB]? $folder( |,|$)" <<<"$setup_page" ||
        fail "zq410-station-setup(1) does not name the folder $folder the station makes"
done
ok

stmux send-keys -t "$session" Space
st_wait_text "$session" 14 16 "Lot Number:" 10 || fail "the login form did not appear"
stmux send-keys -t "$session" P K 1 Enter L O T 1 Enter
for line in "20 43 JOYSTICK/MIDI TEST: YES" "21 43 LINE-IN REC TEST  : YES" \
    "22 43 FM PLAY TEST      : YES" "21 3 I/O BASE ADDRESS  : 220(HEX)"; do
    read -r row column text <<<"$line"
    st_wait_text "$session" "$row" "$column" "$text" 20 || fail "the setup line '$text' did not appear"
    ok
done

# Run again over the used station directory: the programs come back, the
# station's own files stay.
stmux kill-session -t "$session"
session=
printf 'broken' >"$dir/vplay.com"
mkdir "$ST_ROOT/before"
cp "$dir/hardware.zel" "$dir/config/product.men" "$ST_ROOT/before/" ||
    fail "the station left no product.men"
"$root/usr/bin/zq410-station-setup" "$dir" >/dev/null || fail "a second setup failed"
cmp -s "$dir/vplay.com" "$root/usr/lib/zq410-station/vplay.com" || fail "vplay.com was not put back"
cmp -s "$dir/config/product.men" "$ST_ROOT/before/product.men" || fail "product.men was touched"
cmp -s "$dir/hardware.zel" "$ST_ROOT/before/hardware.zel" || fail "hardware.zel was touched"
[ -z "$(find "$dir" -maxdepth 1 -name '.*.??????')" ] ||
    fail "temporary files left: $(find "$dir" -name '.*')"
ok

echo "package: $checks checks passed ($(basename "$deb"))"
