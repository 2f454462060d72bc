# Sourced by the run and test commands: makes sure the Debian packages that
# the build and the tests need are there.
# ZQ_PACKAGES builds everything (the tests' sources included, since the build
# configures them); dpkg-dev: Debian's build flags (dpkg-buildflags);
# libsqlite3-dev, libpq-dev: linereport's databases; libmicrohttpd-dev,
# nlohmann-json3-dev: the live page linereport serves; libcpp-httplib-dev:
# the client its tests ask it through.
ZQ_PACKAGES="cmake ninja-build g++ pkg-config dpkg-dev libncurses-dev libgtest-dev libasound2-dev
libsqlite3-dev libpq-dev libmicrohttpd-dev nlohmann-json3-dev libcpp-httplib-dev"
# Only the tests need these, so the run command does without them. tmux and
# strace: the checks of the real station; ncurses-base: the terminal
# descriptions the key tests read (tmux-256color, xterm-256color, linux,
# vt100); file and man-db: the packages' library dependencies and manual
# pages; lintian: Debian's checker of the packages; systemd and curl: the
# line page's service unit checked and its server asked; postgresql and
# chromium: linereport's tests run a server of their own and open the report
# page; sqlite3: linereport's benchmark compares it with sqlite3's own import;
# wrk and busybox: the benchmark of linereport serve against busybox httpd.
ZQ_TEST_PACKAGES="tmux strace ncurses-base file man-db lintian systemd curl postgresql chromium
sqlite3 wrk busybox"

zq_missing_packages() {
    local missing=""
    for p in $ZQ_PACKAGES; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
    done
    echo "$missing"
}

# Installs what is missing as root, or names the line to run; either way the
# caller goes on only when every package is there, so that no build starts
# on a machine that lacks one.
zq_install_packages() {
    local missing line log
    missing=$(zq_missing_packages)
    [ -z "$missing" ] && return 0
    line="apt-get install --no-install-recommends$missing"
    if [ "$(id -u)" -ne 0 ]; then
        echo "These Debian packages are missing; install them with:" >&2
        echo "  sudo $line" >&2
        exit 1
    fi
    echo "Installing:$missing"
    export DEBIAN_FRONTEND=noninteractive
    log=$(mktemp "${TMPDIR:-/tmp}/zq410-install.XXXXXX") || exit 1
    # A failed update is not the end: the lists held may still name the
    # packages, and the install says when they do not. Another install under
    # way (the package manager's lock) is waited for a while.
    apt-get update -qq >"$log" 2>&1
    if ! apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=120 $missing \
        >>"$log" 2>&1 || [ -n "$(zq_missing_packages)" ]; then
        cat "$log" >&2
        rm -f "$log"
        echo "The install of the Debian packages failed (the package manager's words are" >&2
        echo "above), so nothing was built. Install them with:" >&2
        echo "  apt-get update && $line" >&2
        exit 1
    fi
    rm -f "$log"
}
