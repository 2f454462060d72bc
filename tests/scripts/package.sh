#!/usr/bin/env bash
# The two Debian packages, as the people who install a line meet them: CPack
# builds zq410-station and zq410-linereport from the build; each is unpacked
# into a root of its own (dpkg-deb -x), its files stand in the usual places
# with their manual pages, it depends on the libraries of its own programs
# only, Debian's lintian finds nothing to fix, and its installed documents'
# links lead to files it installs itself. zq410-station-setup lays out a
# station directory from the unpacked files, hwsetup.exe switches the
# optional tests on there, the unpacked station runs in tmux at 80 x 25 to
# its main menu and to a lot whose setup lines say YES, and leaves a board
# record. The line page's service unit is verified and rated; as root both
# packages are installed, linereport serve is started as the service starts
# it (through systemd where systemd runs, else the unit's command line as the
# unit's user) over that station, and both packages are removed again.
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

# ---- the packages

out=$ST_ROOT/package
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$ST_ROOT/cpack.log" 2>&1 || {
    cat "$ST_ROOT/cpack.log" >&2
    fail "cpack did not make the packages"
}
packages=(zq410-station zq410-linereport)
declare -A deb root
for package in "${packages[@]}"; do
    found=("$out/${package}_"*.deb)
    [ ${#found[@]} = 1 ] && [ -f "${found[0]}" ] || fail "one $package .deb expected in $out: ${found[*]}"
    deb[$package]=${found[0]}
    root[$package]=$ST_ROOT/root-$package
done
[ "$(find "$out" -maxdepth 1 -name '*.deb' | wc -l)" = 2 ] ||
    fail "other packages than the two: $(ls "$out")"

field() { dpkg-deb -f "${deb[$1]}" "$2"; }
depends() { field "$1" Depends | tr ',|' '\n\n' | sed 's/^ *//; s/ .*//'; }
# Each depends on the libraries its own programs link, and on nothing the
# other package's programs need.
# libmicrohttpd12 is the server of linereport serve; cpp-httplib only asks
# it in the tests.
declare -A needs=([zq410-station]="libc6 libstdc++6 libncursesw6 libasound2"
    [zq410-linereport]="libc6 libstdc++6 libsqlite3-0 libpq5 libmicrohttpd12 adduser")
declare -A needs_not=([zq410-station]="libsqlite3-0 libpq5 libmicrohttpd12 adduser"
    [zq410-linereport]="libncursesw6 libtinfo6 libasound2")
version=$(field zq410-station Version)
for package in "${packages[@]}"; do
    [ "$(field "$package" Package)" = "$package" ] || fail "package name '$(field "$package" Package)'"
    [ "$(field "$package" Version)" = "$version" ] || fail "$package is version $(field "$package" Version)"
    [ "$(field "$package" Architecture)" = "$(dpkg --print-architecture)" ] ||
        fail "$package: architecture '$(field "$package" Architecture)'"
    for library in ${needs[$package]}; do
        depends "$package" | grep -qxF "$library" ||
            fail "$package: Depends does not name $library: $(field "$package" Depends)"
    done
    for library in ${needs_not[$package]}; do
        depends "$package" | grep -qxF "$library" &&
            fail "$package: Depends names $library, which its programs do not need: $(field "$package" Depends)"
    done
    [ -n "$(field "$package" Maintainer)" ] && [ -n "$(field "$package" Description)" ] ||
        fail "$package: no Maintainer or Description"
    ok
done
depends zq410-station | grep -Eq 'httplib|microhttpd|sqlite|libpq' &&
    fail "zq410-station depends on the line report's libraries: $(field zq410-station Depends)"
depends zq410-linereport | grep -q httplib &&
    fail "zq410-linereport depends on cpp-httplib, which only the tests use: $(field zq410-linereport Depends)"

# Every file where a Debian program keeps it, owned by root, and nothing else.
declare -A expected
expected[zq410-station]="./usr/bin/zq410-station-setup 755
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
./usr/share/doc/zq410-station/records.md 644
./usr/share/lintian/overrides/zq410-station 644
./usr/share/man/man1/hwsetup.exe.1.gz 644
./usr/share/man/man1/zq410-station-setup.1.gz 644
./usr/share/man/man1/zq410test.1.gz 644
./usr/share/zq410-station/bench.ini.sample 644
./usr/share/zq410-station/test.raw 644
./usr/share/zq410-station/test2.raw 644"
expected[zq410-linereport]="./etc/default/zq410-linereport 644
./usr/bin/linereport 755
./usr/lib/systemd/system/zq410-linereport.service 644
./usr/share/doc/zq410-linereport/README.md 644
./usr/share/doc/zq410-linereport/changelog.Debian.gz 644
./usr/share/doc/zq410-linereport/copyright 644
./usr/share/doc/zq410-linereport/linereport-live.png 644
./usr/share/doc/zq410-linereport/linereport-report.png 644
./usr/share/doc/zq410-linereport/records.md 644
./usr/share/lintian/overrides/zq410-linereport 644
./usr/share/man/man1/linereport.1.gz 644"
for package in "${packages[@]}"; do
    contents=$(dpkg-deb -c "${deb[$package]}")
    files=$(awk '$1 !~ /^d/ { print $6 }' <<<"$contents" | sort)
    [ "$files" = "$(cut -d' ' -f1 <<<"${expected[$package]}")" ] || {
        diff <(echo "${expected[$package]}" | cut -d' ' -f1) <(echo "$files") >&2
        fail "$package: the files are not the expected ones"
    }
    awk '$2 != "root/root" { print; bad = 1 } END { exit bad }' <<<"$contents" >&2 ||
        fail "$package: files not owned by root"
    dpkg-deb -x "${deb[$package]}" "${root[$package]}" || fail "dpkg-deb -x $package failed"
    while read -r path mode; do
        [ "$(stat -c %a "${root[$package]}/$path")" = "$mode" ] ||
            fail "$package: $path has mode $(stat -c %a "${root[$package]}/$path"), not $mode"
    done <<<"${expected[$package]}"
    ok
done
# The service's options are the administrator's: an upgrade keeps them.
[ "$(dpkg-deb -I "${deb[zq410-linereport]}" conffiles)" = /etc/default/zq410-linereport ] ||
    fail "zq410-linereport's conffiles: $(dpkg-deb -I "${deb[zq410-linereport]}" conffiles 2>&1)"
ok

# Debian's own checker, at its strictest, finds nothing to fix: no error, no
# warning and no missing hardening (what is meant so is overridden in the
# package, with the reason).
lintian -EvIL +pedantic --fail-on error,warning --no-tag-display-limit "${deb[@]}" \
    >"$ST_ROOT/lintian.out" 2>&1 || {
    cat "$ST_ROOT/lintian.out" >&2
    fail "lintian finds errors or warnings in the packages"
}
grep -E '^[EW]: |hardening' "$ST_ROOT/lintian.out" >&2 && fail "lintian: errors, warnings or hardening"
echo "lintian -EvIL +pedantic: $(grep -cE '^[A-Z]: ' "$ST_ROOT/lintian.out") tags"
ok

# The licence and the changelog of each package's version.
for package in "${packages[@]}"; do
    doc=${root[$package]}/usr/share/doc/$package
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright" &&
        grep -qx 'License: Expat' "$doc/copyright" ||
        fail "$package: the copyright file is not in Debian's machine-readable form: $(head -n 3 "$doc/copyright")"
    # The licence's text as a field of the file: each line indented, a blank one as " .".
    [ "$(tail -n +"$(grep -nx 'License: Expat' "$doc/copyright" | tail -n 1 | cut -d: -f1)" \
        "$doc/copyright" | tail -n +2)" = \
        "$(sed -n '/^Permission/,$p' "$source/LICENSE" | sed 's/^$/./; s/^/ /')" ] ||
        fail "$package: the copyright file does not hold the licence of LICENSE"
    first=$(zcat "$doc/changelog.Debian.gz" | head -n 1)
    [ "$first" = "$package ($version) unstable; urgency=medium" ] ||
        fail "$package: the changelog begins '$first', not with the package's version $version"
    ok
done

# Every link of each package's documents leads to a file the same package
# installs, and every link within a document to one of its headings.
anchors() {   # the anchors of a Markdown file's headings, as GitHub makes them
    sed -n 's/^#\+ //p' "$1" | tr '[:upper:]' '[:lower:]' | sed 's/[^a-z0-9 _-]//g; s/ /-/g'
}
for package in "${packages[@]}"; do
    links=0
    for page in "${root[$package]}/usr/share/doc/$package"/*.md; do
        while read -r target; do
            if [ "${target:0:1}" = "#" ]; then
                anchors "$page" | grep -qxF "${target:1}" ||
                    fail "$package: $(basename "$page") links to $target, a heading it does not have"
            else
                [ -e "$(dirname "$page")/${target%%#*}" ] ||
                    fail "$package: $(basename "$page") links to $target, which it does not install"
            fi
            links=$((links + 1))
        done < <(grep -oE '\]\([^)]+\)' "$page" | sed 's/^](//; s/)$//' | grep -v '^[a-z]*://')
    done
    [ "$links" -ge 3 ] || fail "$package: only $links links found in the installed documents"
    # The README of each tells of what it installs, not of the source tree's commands.
    grep -n 'scripts/' "${root[$package]}/usr/share/doc/$package/README.md" >&2 &&
        fail "$package: the installed README names the source tree's scripts"
    ok
done
grep -q '^    zq410-station-setup ~/station ' "${root[zq410-station]}/usr/share/doc/zq410-station/README.md" ||
    fail "the station's README does not say how to start the installed station"
grep -q '^    systemctl enable --now zq410-linereport$' \
    "${root[zq410-linereport]}/usr/share/doc/zq410-linereport/README.md" ||
    fail "linereport's README does not say how to start the service"

# The manual pages are gzip'd man pages that render without a warning.
pages=("${root[zq410-station]}"/usr/share/man/man1/*.1.gz "${root[zq410-linereport]}"/usr/share/man/man1/*.1.gz)
for page in "${pages[@]}"; do
    name=$(basename "$page" .1.gz)
    warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$name(1) renders with warnings: $warnings"
    text=$(MANWIDTH=80 man -E UTF-8 -l "$page" 2>/dev/null)
    grep -q "^NAME" <<<"$text" && grep -Eq "^ +${name//./\\.} +- " <<<"$text" ||
        fail "$name(1) has no NAME line for $name"
done
zq410test_page=$(MANWIDTH=80 man -E UTF-8 -l "${root[zq410-station]}/usr/share/man/man1/zq410test.1.gz" 2>/dev/null)
for heading in START-UP KEYS FILES BENCH.INI "EXIT STATUS"; do
    grep -q "^$heading" <<<"$zq410test_page" || fail "zq410test(1) has no $heading section"
done
ok

# ---- every installed program answers alike

version=${version%-*}
programs=("${root[zq410-station]}"/usr/bin/zq410test "${root[zq410-station]}"/usr/bin/zq410-station-setup
    "${root[zq410-linereport]}"/usr/bin/linereport
    "${root[zq410-station]}"/usr/lib/zq410-station/{hwsetup.exe,sumprint.exe,vplay.com,record.com,rec_line.com})
# What each program says to these arguments: the exit code, standard output's
# first line and standard error's (NAME stands for the program, - for
# nothing), and a line of the usage where it goes (out, err or -).
cases="--help           0 Usage:_NAME*                 -                              out
-h               0 Usage:_NAME*                 -                              out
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
        "$program" "${argv[@]}" </dev/null >"$ST_ROOT/out" 2>"$ST_ROOT/err"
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
for page in "${pages[@]}"; do
    name=$(basename "$page" .1.gz)
    program=$(find "${root[zq410-station]}" "${root[zq410-linereport]}" -path '*/usr/bin/*' -name "$name" -o \
        -path '*/usr/lib/zq410-station/*' -name "$name")
    [ -x "$program" ] || fail "$name(1) is the page of no installed program"
    listed=$(helps "$program" "$name" | options)
    documented=$(zcat "$page" | sed 's/\\-/-/g' | options)
    [ "$listed" = "$documented" ] ||
        fail "$name(1) documents the options '$documented', --help lists '$listed'"
    ok
done

# ---- a station directory laid out from the unpacked files

station_root=${root[zq410-station]}
dir=$ST_ROOT/station
said=$("$station_root/usr/bin/zq410-station-setup" "$dir") || fail "zq410-station-setup failed: $said"
grep -q "^  cd $dir && $station_root/usr/bin/zq410test\$" <<<"$said" || fail "setup did not say how to start: $said"
for file in hwsetup.exe rec_line.com record.com sumprint.exe vplay.com; do
    [ -x "$dir/$file" ] && cmp -s "$dir/$file" "$station_root/usr/lib/zq410-station/$file" ||
        fail "$file is not the installed program in the station directory"
done
for file in bench.ini.sample test.raw test2.raw; do
    cmp -s "$dir/$file" "$station_root/usr/share/zq410-station/$file" || fail "$file is not in the station directory"
done
[ ! -e "$dir/hardware.zel" ] || fail "the setup made hardware.zel: the station's first start does"
ok

# hwsetup.exe from the station directory, as the README's first steps say.
(cd "$dir" && ./hwsetup.exe --joystick-midi on --line-in on --fm on >"$ST_ROOT/hwsetup.out" 2>&1) ||
    fail "hwsetup.exe failed: $(cat "$ST_ROOT/hwsetup.out")"
[ "$(od -An -tx1 "$dir/hardware.zel" | tr -d ' \n')" = 200201000700010001000100 ] ||
    fail "hardware.zel holds $(od -An -tx1 "$dir/hardware.zel")"
ok

"$station_root/usr/bin/zq410-station-setup" >/dev/null 2>&1
[ $? = 2 ] || fail "zq410-station-setup without a directory should end with 2"
ok

# ---- the unpacked station in tmux, to its main menu and into a lot

ST_STATION=$station_root/usr/bin/zq410test
session=package
st_start "$session" "$dir"
st_wait_text "$session" 22 20 "Please select the choice. " 20 || fail "the main menu did not appear"
st_at "$(st_screen "$session")" 5 20 "ZQ410 Board Test Program v 1.2 " || fail "no title on the menu"
for folder in config tmp summary records; do
    [ -d "$dir/$folder" ] || fail "no $folder folder in the station directory once the station runs"
done
# zq410-station-setup(1) names every folder the station made.
setup_page=$(zcat "$station_root/usr/share/man/man1/zq410-station-setup.1.gz")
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
# Esc during the automatic tests ends the lot run, with the attempt's record.
stmux send-keys -t "$session" Escape
st_wait_for "$session" 'Lot Number:' 60 || fail "Esc did not end the lot run"
for _ in $(seq 100); do
    records=("$dir"/records/rec*.csv)
    [ -s "${records[0]}" ] && break
    sleep 0.1
done
[ -s "${records[0]}" ] || fail "the attempt left no record in $dir/records"
ok

# Run again over the used station directory: the programs come back, the
# station's own files stay.
stmux kill-session -t "$session"
session=
printf 'broken' >"$dir/vplay.com"
mkdir "$ST_ROOT/before"
cp "$dir/hardware.zel" "$dir/config/product.men" "$ST_ROOT/before/" ||
    fail "the station left no product.men"
"$station_root/usr/bin/zq410-station-setup" "$dir" >/dev/null || fail "a second setup failed"
cmp -s "$dir/vplay.com" "$station_root/usr/lib/zq410-station/vplay.com" || fail "vplay.com was not put back"
cmp -s "$dir/config/product.men" "$ST_ROOT/before/product.men" || fail "product.men was touched"
cmp -s "$dir/hardware.zel" "$ST_ROOT/before/hardware.zel" || fail "hardware.zel was touched"
[ -z "$(find "$dir" -maxdepth 1 -name '.*.??????')" ] ||
    fail "temporary files left: $(find "$dir" -name '.*')"
ok

# ---- the line page's service unit

unit_name=zq410-linereport.service
unit=${root[zq410-linereport]}/usr/lib/systemd/system/$unit_name
unit_key() { sed -n "s/^$1=//p" "$unit"; }
[ "$(unit_key ProtectSystem)" = strict ] || fail "the unit does not set ProtectSystem=strict"
[ "$(unit_key User)" = zq410-linereport ] || fail "the unit runs as '$(unit_key User)', not its own user"
[ "$(unit_key StateDirectory)" = zq410-linereport ] || fail "the unit's folder is '$(unit_key StateDirectory)'"
[ "$(unit_key EnvironmentFile)" = /etc/default/zq410-linereport ] ||
    fail "the unit takes its options from '$(unit_key EnvironmentFile)'"
rating=$(systemd-analyze security --offline=true "$unit" 2>&1 | tail -n 1 | sed 's/^→ //')
echo "systemd-analyze security: $rating"
# At most 1.5 of 10: "OK" or better.
systemd-analyze security --offline=true --threshold=15 "$unit" >/dev/null 2>&1 ||
    fail "the unit is rated '$rating'"
ok

# ---- both packages installed, the service started, both removed

service_check() {
    # Another check's install would take the packages from under this one.
    mkdir -p /run/lock && exec 9>/run/lock/zq410-package-check.lock && flock -w 600 9 ||
        fail "another package check held its lock for 10 minutes"
    user_before=$(getent passwd zq410-linereport)
    for package in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || continue
        echo "skipped: $package is installed on this machine already; its install is not checked"
        return
    done
    apt_get() {
        DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=300 "$@" \
            >>"$ST_ROOT/apt.log" 2>&1
    }
    # The machine as it was, however the check ends: the system user stays
    # at a purge, as Debian leaves them, but this check takes away its own.
    service_cleanup() {
        if [ -n "${server:-}" ] && kill -0 "$server" 2>/dev/null; then
            if [ -d /run/systemd/system ]; then systemctl stop "$unit_name"; else kill -KILL "$server"; fi
        fi
        apt_get purge "${packages[@]}"
        if [ -z "$user_before" ] && getent passwd zq410-linereport >/dev/null; then
            deluser --system --quiet zq410-linereport >/dev/null 2>&1
            delgroup --system --quiet zq410-linereport >/dev/null 2>&1
        fi
    }
    trap 'service_cleanup; st_cleanup' EXIT
    apt_get install --no-install-recommends "${deb[@]}" || {
        cat "$ST_ROOT/apt.log" >&2
        fail "apt-get install of the packages failed"
    }
    for package in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$package" | grep -q "ok installed" || fail "$package is not installed"
    done
    # Installed, nothing is enabled or started.
    [ -z "$(find /etc/systemd/system -name "$unit_name" 2>/dev/null)" ] ||
        fail "the install enabled the service: $(find /etc/systemd/system -name "$unit_name")"
    installed_unit=/usr/lib/systemd/system/$unit_name
    verified=$(systemd-analyze verify "$installed_unit" 2>&1) || fail "systemd-analyze verify: $verified"
    ! grep -F "$unit_name" <<<"$verified" || fail "systemd-analyze verify: $verified"
    echo "systemd-analyze verify $installed_unit: passed"
    entry=$(getent passwd zq410-linereport) || fail "the install made no user zq410-linereport"
    IFS=: read -r _ _ uid _ _ home shell <<<"$entry"
    [ "$uid" -lt 1000 ] && [ "$home" = /var/lib/zq410-linereport ] && [ "${shell##*/}" = nologin ] ||
        fail "zq410-linereport is no system user of its own: $entry"
    [ "$(stat -c '%U %a' /var/lib/zq410-linereport)" = "zq410-linereport 750" ] ||
        fail "/var/lib/zq410-linereport: $(stat -c '%U %a' /var/lib/zq410-linereport)"
    ok

    # Not configured, it does not start, and says why.
    if [ ! -d /run/systemd/system ]; then
        (as_the_unit) >"$ST_ROOT/unconfigured.out" 2>&1
        status=$?
        [ "$status" = 2 ] &&
            grep -q '^linereport serve: serve needs one station directory or more$' "$ST_ROOT/unconfigured.out" ||
            fail "unconfigured, the service's command ended with $status: $(cat "$ST_ROOT/unconfigured.out")"
    fi

    # The service's options as an administrator sets them: the station of
    # the run above, and a free port this check can find.
    # The service's user reads the station as anyone may, whatever umask
    # this check runs with.
    chmod 755 "$ST_ROOT" && chmod -R a+rX "$dir" || fail "cannot open $dir to the service's user"
    sed -i "s|^STATIONS=.*|STATIONS=\"$dir\"|; s|^OPTIONS=.*|OPTIONS=\"--listen 127.0.0.1:0\"|" \
        /etc/default/zq410-linereport
    log=$ST_ROOT/serve.err
    if [ -d /run/systemd/system ]; then
        systemctl start "$unit_name" || fail "systemctl start $unit_name failed"
        for _ in $(seq 100); do
            journalctl -u "$unit_name" -o cat --no-pager >"$log" 2>&1
            grep -q 'http://' "$log" && break
            sleep 0.1
        done
        server=$(systemctl show -p MainPID --value "$unit_name")
    else
        echo "no systemd runs here: the unit's command line as the unit's user, with its paths"
        as_the_unit 2>"$log" &
        server=$!
        for _ in $(seq 100); do
            grep -q 'http://' "$log" && break
            kill -0 "$server" 2>/dev/null || break
            sleep 0.1
        done
    fi
    url=$(grep -o 'http://[^ ]*' "$log" | head -n 1)
    [ -n "$url" ] || { cat "$log" >&2; fail "the service's linereport serve did not start"; }
    [ "$(stat -c %U "/proc/$server")" = zq410-linereport ] ||
        fail "linereport serve runs as $(stat -c %U "/proc/$server")"
    # It reads the station's record, and writes its database in its own folder.
    for _ in $(seq 100); do
        live=$(curl -s "${url}live.json")
        grep -q '"lot":"LOT1"' <<<"$live" && break
        sleep 0.1
    done
    grep -qF "\"directory\":\"$dir\"" <<<"$live" && grep -q '"lot":"LOT1","operator":"PK1"' <<<"$live" ||
        fail "the live page does not show the station's attempt: $live"
    [ "$(stat -c %U /var/lib/zq410-linereport/linereport.db 2>&1)" = zq410-linereport ] ||
        fail "no database of the service's user in its folder: $(ls -l /var/lib/zq410-linereport)"
    echo "linereport serve as zq410-linereport: $url, the station's attempt on the live page"
    if [ -d /run/systemd/system ]; then
        systemctl stop "$unit_name"
    else
        kill -TERM "$server"
        wait "$server" || fail "linereport serve did not end with 0 on SIGTERM"
    fi
    server=
    ok

    apt_get purge "${packages[@]}" || {
        cat "$ST_ROOT/apt.log" >&2
        fail "apt-get purge of the packages failed"
    }
    for file in /usr/bin/zq410test /usr/bin/linereport "$installed_unit" /etc/default/zq410-linereport \
        /var/lib/zq410-linereport; do
        [ ! -e "$file" ] || fail "$file is left after the packages were purged"
    done
    service_cleanup
    trap st_cleanup EXIT
    echo "installed and purged: ${packages[*]}"
    ok
}
# The unit's command line as systemd would run it without systemd: as its
# user, in its folder, with its options' values expanded as systemd expands
# them (${NAME} one word, $NAME a word each).
as_the_unit() {
    local command=() word name split
    for word in $(unit_key ExecStart); do
        case "$word" in
            \$\{*\})
                name=${word:2:-1}
                command+=("$(. /etc/default/zq410-linereport && echo "${!name}")")
                ;;
            \$*)
                name=${word:1}
                read -ra split <<<"$(. /etc/default/zq410-linereport && echo "${!name}")"
                command+=("${split[@]}")
                ;;
            *) command+=("$word") ;;
        esac
    done
    cd "$(unit_key WorkingDirectory)" &&
        exec setpriv --reuid="$(unit_key User)" --regid="$(unit_key Group)" --init-groups \
            --no-new-privs -- env -i PATH=/usr/bin:/bin "${command[@]}"
}
if [ "$(id -u)" != 0 ]; then
    echo "skipped: installing the packages needs root (this check runs as $(id -un))"
elif ! command -v apt-get >/dev/null || ! command -v setpriv >/dev/null; then
    echo "skipped: installing the packages needs apt-get and setpriv"
else
    service_check
fi

echo "package: $checks checks passed ($(basename "${deb[zq410-station]}"), $(basename "${deb[zq410-linereport]}"))"
