#!/usr/bin/env bash
# The layers of the code, checked from its #include lines: lists every include
# in src/, tools/ and tests/support that runs against the layers, and every two
# units (x.cpp with x.h) that include each other; fails when there is any.
# The build refuses most of these on its own (src/CMakeLists.txt); this check
# also sees headers that no unit of their own folder compiles, and ../ paths.
# Usage: layers.sh [BUILD_DIR] (the build directory is not used).
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root" || exit 1

# What each folder may include besides itself, as src/CMakeLists.txt links it.
allowed_includes='
src/pc:
src/formats:
src/command_line:
src/bench:
src/host: pc bench command_line
src/host/main.cpp: pc host shell
src/shared: pc
src/screen: pc shared
src/files: pc shared screen formats
src/chip: pc shared screen
src/fixture: pc shared screen
src/testrun: pc shared screen files chip fixture formats
src/shell: pc shared screen files chip fixture testrun formats
tests/support: pc bench
tools: formats command_line
'

# Pairs of units known to include each other, each until the change named.
# Take a pair off once it is gone: the check fails on a pair that no longer
# occurs, so that the list only shrinks.
known_pairs='
src/pc/machine src/pc/pc
tests/support/scripted_operator tests/support/virtual_pc
'
# - pc.cpp forwards the services of pc.h to the Machine, whose header uses
#   pc.h: until the forwarding has a unit of its own;
# - the scripted operator drives the virtual PC that holds it: until the
#   tests have one virtual PC.

files=$(find src tools tests/support -name '*.cpp' -o -name '*.h' | LC_ALL=C sort)
# shellcheck disable=SC2086
grep -H '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' $files |
    awk -v allowed="$allowed_includes" -v known="$known_pairs" '
function unit(path) { sub(/\.(cpp|h)$/, "", path); return path }
function rule(path,    key) {
    # The most specific entry: the file itself, then its folder.
    if (path in allow) return path
    key = path; sub(/\/[^\/]*$/, "", key)
    if (key in allow) return key
    if (path ~ /^tools\//) return "tools"
    return ""
}
BEGIN {
    n = split(allowed, lines, "\n")
    for (i = 1; i <= n; ++i) {
        if (lines[i] !~ /:/) continue
        key = lines[i]; sub(/:.*/, "", key)
        allow[key] = " " substr(lines[i], index(lines[i], ":") + 1) " "
    }
    n = split(known, lines, "\n")
    for (i = 1; i <= n; ++i) {
        if (split(lines[i], pair, " ") == 2) knownPair[pair[1] " " pair[2]] = 0
    }
    bad = 0
}
{
    file = $0; sub(/:.*/, "", file)
    target = $0; sub(/^[^"]*"/, "", target); sub(/".*$/, "", target)
    dir = file; sub(/\/[^\/]*$/, "", dir)
    if (target ~ /(^|\/)\.\.\//) {
        printf "%s: #include \"%s\" reaches out by a relative path\n", file, target
        bad = 1
        next
    }
    # Where the included file is, and the folder it names.
    if (target !~ /\//) {
        if (file ~ /^tools\// && system("test -e " dir "/" target) != 0) to = "tools/common/" target
        else to = dir "/" target
        folder = ""
    } else if (file ~ /^tests\/support\// && target ~ /^support\//) {
        to = "tests/" target; folder = ""
    } else {
        to = "src/" target
        folder = target; sub(/\/.*/, "", folder)
        if (file ~ /^src\// && dir == "src/" folder) folder = ""
    }
    if (folder != "") {
        r = rule(file)
        if (r == "" || index(allow[r], " " folder " ") == 0) {
            printf "%s: #include \"%s\" runs against the layers\n", file, target
            bad = 1
        }
    }
    from = unit(file); into = unit(to)
    if (from != into) edge[from " " into] = 1
}
END {
    for (e in edge) {
        split(e, pair, " ")
        if (pair[1] >= pair[2] || !((pair[2] " " pair[1]) in edge)) continue
        if (e in knownPair) { knownPair[e] = 1; continue }
        printf "%s and %s include each other\n", pair[1], pair[2]
        bad = 1
    }
    for (e in knownPair) {
        if (knownPair[e]) continue
        printf "%s no longer include each other: take them off the known pairs\n", e
        bad = 1
    }
    exit bad
}'
status=$?
if [ "$status" -eq 0 ]; then
    echo "layers: every include in src, tools and tests/support runs down the layers"
fi
exit "$status"
