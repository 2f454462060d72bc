/*
 * Starts the programs the tests need, waits for them and clears up after them. Start forks a
 * program into its own process group with its output in files; Run, Background and PostgresServer
 * build on it, and Status turns a raw wait result into one number. Run waits under a deadline and
 * returns the output, while the other two leave the program running and stop it in their
 * destructors. Logs and data live in temporary folders that go with their owners. For Chromium
 * there is only the search for the program and its command line.
 */
#include "commands.h"

#include <fcntl.h>
#include <grp.h>
#include <glob.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include <libpq-fe.h>

namespace linetest {
namespace {

// The pointers lead into the strings of args, so args must outlive the result and stay unchanged
// while it is used. execv needs the null at the end.
std::vector<char*> Argv(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// Starts the program with its output in the two files (or nowhere).
pid_t Start(std::vector<std::string> args, const std::string& out, const std::string& err,
            uid_t uid = 0, gid_t gid = 0) {
    std::vector<char*> argv = Argv(args);
    pid_t pid = fork();
    // The parent leaves here, with -1 if the fork failed; everything below runs in the child.
    if (pid != 0) return pid;
    int in = open("/dev/null", O_RDONLY);
    int o = open(out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err.empty() ? "/dev/null" : err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Exit code 126 means the child could not be set up, 127 that the program could not be
    // executed. _exit skips the exit handlers and buffered output copied from the test process.
    if (in < 0 || o < 0 || e < 0) _exit(126);
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    // The program leads its own group, so a kill of the negative pid also reaches the processes it
    // started.
    setpgid(0, 0);
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups. A uid of 0 keeps the current user.
    if (uid != 0 && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
        _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
}

// Exit codes end at 255, so signals cannot be mistaken for them: exit 2 gives 2, and SIGKILL,
// signal 9, gives 1009.
int Status(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 1000 + WTERMSIG(raw);
    return -1;
}

// The newest PostgreSQL programs of the Debian package.
std::string PostgresProgram(const char* name) {
    glob_t found;
    std::string pattern = std::string("/usr/lib/postgresql/*/bin/") + name;
    // Stays empty when nothing matches, which PostgresServer reports as missing programs.
    std::string path;
    if (glob(pattern.c_str(), 0, nullptr, &found) == 0 && found.gl_pathc > 0)
        path = found.gl_pathv[found.gl_pathc - 1];
    globfree(&found);
    return path;
}

// Binding to port 0 makes the kernel pick an unused port, which getsockname reads back. Returns 0
// if either call fails.
int FreePort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    close(s);
    return port;
}

}  // namespace

// Output goes to files rather than pipes, so a program that writes a lot never blocks on a full
// pipe while this loop only watches for its end.
Finished Run(const std::vector<std::string>& argv, int timeoutSeconds) {
    TempFolder folder;
    Finished f;
    pid_t pid = Start(argv, folder / "out", folder / "err");
    if (pid < 0) return f;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    int raw = 0;
    for (;;) {
        pid_t done = waitpid(pid, &raw, WNOHANG);
        if (done == pid) {
            f.status = Status(raw);
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(-pid, SIGKILL);
            // SIGKILL cannot be caught, so this wait is short; it reaps the child. The status
            // stays -1, and what was written before the timeout is still returned.
            waitpid(pid, &raw, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    f.out = ReadFile(folder / "out");
    f.err = ReadFile(folder / "err");
    return f;
}

// Standard output is thrown away; only standard error is kept, for Err.
Background::Background(const std::vector<std::string>& argv) {
    char pattern[] = "/tmp/zq410-linetest-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("cannot make a folder");
    folder_ = pattern;
    pid_ = Start(argv, "", folder_ + "/err");
}

Background::~Background() {
    // A status other than -1 means Wait has already reaped the process. Its pid may since belong
    // to another one, so it must not be signalled.
    if (pid_ > 0 && status_ == -1) {
        kill(-pid_, SIGKILL);
        int raw;
        waitpid(pid_, &raw, 0);
    }
    // The form with an error code does not throw for a file that cannot be removed; an exception
    // leaving a destructor would end the test program.
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
}

std::string Background::Err() const {
    return ReadFile(folder_ + "/err");
}

// Can be called again: a timeout returns -1 and leaves the program running, and once it has ended
// the stored status comes back at once.
int Background::Wait(int timeoutSeconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    while (pid_ > 0 && status_ == -1 && std::chrono::steady_clock::now() < deadline) {
        int raw = 0;
        if (waitpid(pid_, &raw, WNOHANG) == pid_)
            status_ = Status(raw);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
}

TempFolder::TempFolder() {
    char pattern[] = "/tmp/zq410-linetest-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("cannot make a folder");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
}

// A file that cannot be opened reads as an empty string, so a missing log does not stop the
// caller.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces what the file held. The temporary stream closes at the end of the statement, so the
// bytes are written out before the return.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Creates a database cluster with initdb, starts the server on it and tries to connect until one
// attempt succeeds. A step that fails puts its reason in problem_ and does not throw, so a test
// should ask Running() first.
PostgresServer::PostgresServer() {
    std::string initdb = PostgresProgram("initdb"), postgres = PostgresProgram("postgres");
    if (initdb.empty() || postgres.empty()) {
        problem_ = "no PostgreSQL server programs (Debian: postgresql)";
        return;
    }
    char pattern[] = "/tmp/zq410-postgres-XXXXXX";
    if (!mkdtemp(pattern)) {
        problem_ = "cannot make a folder";
        return;
    }
    folder_ = pattern;
    uid_t uid = 0;
    gid_t gid = 0;
    if (geteuid() == 0) {
        // The server will not run as root: the package's own user runs it.
        passwd* user = getpwnam("postgres");
        if (!user) {
            problem_ = "running as root, and there is no postgres user to run the server";
            return;
        }
        uid = user->pw_uid;
        gid = user->pw_gid;
        // mkdtemp makes a folder that only its owner can enter, so without this the postgres user
        // could not create the data in it.
        if (chown(folder_.c_str(), uid, gid) != 0) {
            problem_ = "cannot give the folder to the postgres user";
            return;
        }
    }
    std::string data = folder_ + "/data";
    // Trust authentication lets Uri and KeyValues work without a password. Syncing to disk is
    // skipped here and in the server's options because the data is thrown away.
    pid_t init = Start({initdb, "-D", data, "-U", "postgres", "-A", "trust", "-E", "UTF8",
                        "--locale=C", "--no-sync"},
                       folder_ + "/initdb.log", folder_ + "/initdb.log", uid, gid);
    int raw = 0;
    if (init < 0 || waitpid(init, &raw, 0) != init || Status(raw) != 0) {
        problem_ = "initdb failed: " + ReadFile(folder_ + "/initdb.log");
        return;
    }
    port_ = FreePort();
    // The Unix socket goes into the temporary folder, as its usual place may not be writable for
    // this user, and TCP listens on loopback only.
    pid_ = Start({postgres, "-D", data, "-p", std::to_string(port_), "-k", folder_, "-h",
                  "127.0.0.1", "-c", "fsync=off", "-c", "full_page_writes=off"},
                 folder_ + "/server.log", folder_ + "/server.log", uid, gid);
    // Up when it takes a connection; a few seconds at most.
    for (int i = 0; i < 300; ++i) {
        PGconn* c = PQconnectdb(Uri().c_str());
        bool up = PQstatus(c) == CONNECTION_OK;
        // libpq hands out a connection object even for a failed attempt, so each one has to be
        // freed.
        PQfinish(c);
        if (up) return;
        // A server that has already ended will not come up, so the remaining attempts are skipped.
        if (waitpid(pid_, &raw, WNOHANG) == pid_) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    problem_ = "the server did not start: " + ReadFile(folder_ + "/server.log");
    kill(pid_, SIGKILL);
    waitpid(pid_, &raw, 0);
    // Makes Running() false and keeps the destructor from signalling a process that is already
    // reaped.
    pid_ = -1;
}

PostgresServer::~PostgresServer() {
    if (pid_ > 0) {
        // SIGINT disconnects the clients and shuts down, whereas SIGTERM would wait for them to
        // leave. The loop allows about 10 seconds, 200 waits of 50 ms, before the kill.
        kill(pid_, SIGINT);  // fast shutdown
        int raw;
        for (int i = 0; i < 200 && waitpid(pid_, &raw, WNOHANG) != pid_; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        kill(-pid_, SIGKILL);
        waitpid(pid_, &raw, WNOHANG);
    }
    // Also reached after a failed start, so the logs and a half-made cluster are removed as well.
    if (!folder_.empty()) {
        std::error_code error;
        std::filesystem::remove_all(folder_, error);
    }
}

std::string PostgresServer::Uri() const {
    return "postgresql://postgres@127.0.0.1:" + std::to_string(port_) + "/postgres";
}

std::string PostgresServer::KeyValues() const {
    return "host=127.0.0.1 port=" + std::to_string(port_) + " dbname=postgres user=postgres";
}

std::string ChromiumPath() {
    // Tried in this order; the first one that may be executed is used.
    for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
        if (access(path, X_OK) == 0) return path;
    return "";
}

std::vector<std::string> Chromium(const std::string& profile) {
    std::vector<std::string> argv = {ChromiumPath(),
                                     "--headless",
                                     "--disable-gpu",
                                     "--disable-quic",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--user-data-dir=" + profile};
    if (geteuid() == 0) argv.push_back("--no-sandbox");
    return argv;
}

}  // namespace linetest
