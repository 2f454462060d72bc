/*
 * Starts a child program on a pipe, a pseudo-terminal or /dev/null and gathers its standard output
 * and error into one string. The constructor prepares arguments and environment, forks and keeps
 * the parent's descriptors; from then on output moves only when WaitForOutput or Wait calls
 * ReadSome. Running and Wait share ended_ and status_, because a child can be reaped only once.
 * Run strings these steps together for programs that need no dialogue, and the folder and file
 * helpers give a test its working place.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace toolstest {

namespace {

// The map holds one value per name, so an entry of the launch replaces an inherited one instead of
// standing beside it. Erasing a name that is not there does nothing.
std::vector<std::string> ChildEnvironment(const Launch& launch) {
    std::map<std::string, std::string> values;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::size_t equals = entry.find('=');
        if (equals == std::string::npos) continue;
        std::string name = entry.substr(0, equals);
        if (name.rfind("ZQ_", 0) == 0) continue;
        values[name] = entry.substr(equals + 1);
    }
    for (const auto& [name, value] : launch.environment) {
        if (value) {
            values[name] = *value;
        } else {
            values.erase(name);
        }
    }
    std::vector<std::string> out;
    for (const auto& [name, value] : values) out.push_back(name + "=" + value);
    return out;
}

long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

Process::Process(const Launch& launch) {
    std::vector<std::string> environment = ChildEnvironment(launch);
    std::vector<char*> envp, argv;
    // The pointers lead into the strings of environment and args, which must stay unchanged until
    // execve has used them.
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = launch.argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int childIn = -1, childOut = -1;
    if (launch.input == Launch::kTerminal) {
        int master, slave;
        struct winsize size = {(unsigned short)launch.rows, (unsigned short)launch.columns, 0, 0};
        if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
            throw std::runtime_error("openpty failed");
        }
        input_ = outputFd_ = master;
        terminal_ = slave;
        childIn = childOut = slave;
    } else {
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe failed");
        outputFd_ = out[0];
        childOut = out[1];
        if (launch.input == Launch::kPipe) {
            int in[2];
            if (pipe(in) != 0) throw std::runtime_error("pipe failed");
            input_ = in[1];
            childIn = in[0];
        } else {
            childIn = open("/dev/null", O_RDONLY);
        }
    }
    pid_ = fork();
    if (pid_ == 0) {
        if (launch.input == Launch::kTerminal) {
            // Only a session leader can take a controlling terminal, so setsid comes before
            // TIOCSCTTY.
            setsid();
            ioctl(childIn, TIOCSCTTY, 0);
        }
        dup2(childIn, 0);
        dup2(childOut, 1);
        dup2(childOut, 2);
        // The child also inherited the parent's pipe ends. If it kept the write end of its own
        // input, it would never see that input end.
        for (int fd = 3; fd < 256; ++fd) close(fd);
        signal(SIGPIPE, SIG_DFL);
        if (launch.interruptIgnored) signal(SIGINT, SIG_IGN);
        // _exit leaves without running the test program's exit handlers or flushing its copied
        // buffers. 126 means the folder could not be entered, 127 that the program could not be
        // started.
        if (!launch.directory.empty() && chdir(launch.directory.c_str()) != 0) _exit(126);
        execve(launch.program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    // With the parent's copies closed, reading the output pipe reports its end once the child's
    // side is gone. The terminal side stays open for terminal().
    if (launch.input != Launch::kTerminal) {
        close(childIn);
        close(childOut);
    }
}

Process::~Process() {
    if (!ended_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    // On a terminal both members hold the same descriptor, which must be closed once.
    if (input_ >= 0 && input_ != outputFd_) close(input_);
    if (outputFd_ >= 0) close(outputFd_);
    if (terminal_ >= 0) close(terminal_);
}

void Process::Send(const std::string& bytes) {
    if (input_ >= 0) {
        ssize_t done = write(input_, bytes.data(), bytes.size());
        (void)done;
    }
}

// Does nothing on a terminal, where closing the input would close the output too.
void Process::CloseInput() {
    if (input_ >= 0 && input_ != outputFd_) {
        close(input_);
        input_ = -1;
    }
}

void Process::Signal(int signal) {
    if (!ended_) kill(pid_, signal);
}

// Makes one read of at most 4096 bytes. False means time up, end or error; on a pipe the last two
// also set outputFd_ to -1, by which WaitForOutput tells them from a mere pause.
bool Process::ReadSome(int timeoutMs) {
    if (outputFd_ < 0) return false;
    struct pollfd watch = {outputFd_, POLLIN, 0};
    if (poll(&watch, 1, timeoutMs) <= 0) return false;
    char buffer[4096];
    ssize_t got = read(outputFd_, buffer, sizeof buffer);
    if (got <= 0) {
        if (terminal_ < 0) {
            close(outputFd_);
            outputFd_ = -1;
        }
        return false;
    }
    output_.append(buffer, std::size_t(got));
    return true;
}

// Searches all output since the start, so text that came before the call counts at once.
bool Process::WaitForOutput(const std::string& text, int timeoutMs) {
    long long end = NowMs() + timeoutMs;
    while (output_.find(text) == std::string::npos) {
        long long left = end - NowMs();
        if (left <= 0) return false;
        if (!ReadSome(int(std::min<long long>(left, 50))) && outputFd_ < 0) {
            return output_.find(text) != std::string::npos;
        }
    }
    return true;
}

// Reaps a child that has ended and keeps its status for Wait, since a second waitpid could not get
// it.
bool Process::Running() {
    if (ended_) return false;
    int status;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
    ended_ = true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    return false;
}

int Process::Wait(int timeoutMs) {
    long long end = NowMs() + timeoutMs;
    while (!ended_) {
        int status;
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            ended_ = true;
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
            break;
        }
        if (NowMs() > end) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            ended_ = true;
            status_ = -1;
            break;
        }
        // Reading while waiting keeps the child from blocking on a full pipe.
        ReadSome(20);
    }
    // Output may still be waiting after the child has ended. A pipe is read to its end or to 200
    // ms of silence, a terminal to 20 ms of silence.
    while (ReadSome(terminal_ >= 0 ? 20 : 200)) {
    }
    return status_;
}

Ended Run(Launch launch, const std::string& keys, int timeoutMs) {
    Process process(launch);
    process.Send(keys);
    process.CloseInput();
    int status = process.Wait(timeoutMs);
    return {status, process.output()};
}

TempFolder::TempFolder() {
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer ending in a zero
    // byte.
    std::string pattern = (std::filesystem::temp_directory_path() / "zq-tools-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed");
    path_ = name.data();
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

bool Exists(const std::string& path) {
    return std::filesystem::exists(path);
}

std::vector<std::string> FolderEntries(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
        names.push_back(entry.path().filename().string());
    }
    // A directory is listed in no set order; sorting lets tests compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace toolstest
