# Sourced by the run and test commands: makes sure the Debian packages that
# the build and the tests need are there.
# ZQ_PACKAGES builds everything (the tests' sources included, since the build
# configures them); libsqlite3-dev, libpq-dev: linereport's databases;
# libmicrohttpd-dev, nlohmann-json3-dev: the live page linereport serves;
# libcpp-httplib-dev: the client its tests ask it through.
ZQ_PACKAGES="cmake ninja-build g++ pkg-config libncurses-dev libgtest-dev libasound2-dev
libsqlite3-dev libpq-dev libmicrohttpd-dev nlohmann-json3-dev libcpp-httplib-dev"
# Only the tests need these, so the run command does without them. tmux and
# strace: the checks of the real station; ncurses-base: the terminal
# descriptions the key tests read (tmux-256color, xterm-256color, linux,
# vt100); dpkg-dev, file and man-db: the package's library dependencies and
# manual pages; lintian: Debian's checker of the package; postgresql and
# chromium: linereport's tests run a server of their own and open the report
# page; sqlite3: linereport's benchmark compares it with sqlite3's own import;
# wrk and busybox: the benchmark of linereport serve against busybox httpd.
ZQ_TEST_PACKAGES="tmux strace ncurses-base dpkg-dev file man-db lintian postgresql chromium sqlite3
wrk busybox"

zq_missing_packages() {
    local missing=""
    for p in $ZQ_PACKAGES; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
    done
    echo "$missing"
}

zq_install_packages() {
    local missing
    missing=$(zq_missing_packages)
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing:$missing"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq && apt-get install -y -qq --no-install-recommends $missing >/dev/null
    else
        echo "These Debian packages are missing; install them with:" >&2
        echo "  sudo apt-get install$missing" >&2
        exit 1
    fi
}
