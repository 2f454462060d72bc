// A companion program run as a child process, with its keyboard a pipe, a
// pseudo-terminal or nothing, its output collected.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/file_bytes.h"

namespace toolstest {

struct Launch {
    std::string program;
    std::vector<std::string> argv;  // argument 0 included
    std::string directory;
    // Set (or, with nullopt, removed) on top of the test's environment, from
    // which every ZQ_ variable is removed first.
    std::map<std::string, std::optional<std::string>> environment;
    enum Input { kPipe, kTerminal, kNothing } input = kPipe;
    int rows = 25, columns = 80;  // of the terminal (kTerminal only)
    bool interruptIgnored = false;  // started with SIGINT ignored, as the station starts it
};

class Process {
   public:
    explicit Process(const Launch& launch);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    void Send(const std::string& bytes);
    void CloseInput();
    void Signal(int signal);
    // Reads output until it holds text (true) or the time is up (false).
    bool WaitForOutput(const std::string& text, int timeoutMs = 5000);
    bool Running();
    // The exit code, 1000 + N when signal N killed it, -1 when it did not end
    // in time (it is killed then).
    int Wait(int timeoutMs = 10000);
    const std::string& output() const { return output_; }
    // The terminal's side the child uses (kTerminal only), for its settings.
    int terminal() const { return terminal_; }

   private:
    bool ReadSome(int timeoutMs);

    pid_t pid_ = -1;
    int input_ = -1;     // pipe or terminal master
    int outputFd_ = -1;  // pipe or terminal master
    int terminal_ = -1;  // terminal slave kept open by the test
    bool ended_ = false;
    int status_ = -1;
    std::string output_;
};

// Runs to the end with the given bytes on a pipe that is then closed.
struct Ended {
    int status;
    std::string output;
};
Ended Run(Launch launch, const std::string& keys = "", int timeoutMs = 10000);

// A fresh folder, removed with everything in it at the end.
class TempFolder {
   public:
    TempFolder();
    ~TempFolder();
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

   private:
    std::string path_;
};

using vpc::FileBytes;
void WriteFile(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);
std::vector<std::string> FolderEntries(const std::string& path);

}  // namespace toolstest
