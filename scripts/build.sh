# Sourced: builds the station and its programs into $ZQ_BUILD (default build/).
ZQ_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ZQ_BUILD=${ZQ_BUILD:-$ZQ_ROOT/build}

# zq_build [CMAKE_OPTION...]: everything, tests included.
zq_build() {
    cmake -S "$ZQ_ROOT" -B "$ZQ_BUILD" -G Ninja "$@" >/dev/null || exit 1
    cmake --build "$ZQ_BUILD" || exit 1
}

# zq_build_station: only the station, its programs and sound files, quietly
# (the build's output is shown when it fails).
zq_build_station() {
    local log=$ZQ_BUILD/build-station.log
    mkdir -p "$ZQ_BUILD"
    echo "Building the station in $ZQ_BUILD ..."
    if ! { cmake -S "$ZQ_ROOT" -B "$ZQ_BUILD" -G Ninja &&
        cmake --build "$ZQ_BUILD" --target station_files; } >"$log" 2>&1; then
        cat "$log"
        echo "The build failed; its output is above and in $log." >&2
        exit 1
    fi
}
