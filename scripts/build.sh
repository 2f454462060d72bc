# Sourced: builds the station and its programs into $ZQ_BUILD (default build/).
ZQ_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ZQ_BUILD=${ZQ_BUILD:-$ZQ_ROOT/build}

zq_build() {
    cmake -S "$ZQ_ROOT" -B "$ZQ_BUILD" -G Ninja "$@" >/dev/null || exit 1
    cmake --build "$ZQ_BUILD" || exit 1
}
