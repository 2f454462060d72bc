/*
 * Keeps a whole station PC in memory so that a test can run station code in virtual time. Run
 * calls the station body; when the station waits, Idle moves the clock a tick at a time and lets
 * the scripted operator act, which may type keys or change the bench. The end of the station's
 * process and a run that gets stuck are exceptions that unwind to Run. Program starts, memory,
 * disk space and file steps pass through hooks that log them or make them fail on request. The
 * object must be installed as the machine before station code runs, which its constructor does.
 */
#include "support/virtual_pc.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string_view>

extern char** environ;

namespace vpc {

namespace {

constexpr std::uint64_t kMicrosPerDay = 86400ull * 1000000;

// How the station's process ends inside a test.
struct ProcessEnded {
    int code;
};

// A run that waits for an operator step that never comes.
struct Stuck : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Counts days from 1 January 1970, so 3 December 1990 gives 7641.
std::int64_t DaysFromCivil(int year, int month, int day) {
    using namespace std::chrono;
    return sys_days(std::chrono::year(year) / std::chrono::month(unsigned(month)) /
                    std::chrono::day(unsigned(day)))
        .time_since_epoch()
        .count();
}

// Where the test directories go: TMPDIR when set, else memory where the
// machine has a memory file system that can hold them and run programs. On a
// disk every save of a lot (a file renamed over the last) can wait on the
// device longer than the whole lot takes to run.
std::string TestFileSystem() {
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir && *tmpdir) return tmpdir;
    struct statvfs memory;
    // The directory must be writable and searchable, not mounted noexec, and have 256 MiB free to
    // ordinary users; f_bavail leaves out the blocks reserved for the superuser.
    if (access("/dev/shm", W_OK | X_OK) == 0 && statvfs("/dev/shm", &memory) == 0 &&
        !(memory.f_flag & ST_NOEXEC) && memory.f_bavail * memory.f_frsize >= (256u << 20))
        return "/dev/shm";
    return "/tmp";
}

std::string Lower(std::string text) {
    // The cast matters: tolower is undefined for a negative char other than EOF.
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

TempDirectory::TempDirectory() {
    std::string pattern = TestFileSystem() + "/zq410-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so pattern holds the real path
    // afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a test directory");
    path_ = pattern;
    previous_ = std::filesystem::current_path().string();
    std::filesystem::current_path(path_);
}

TempDirectory::~TempDirectory() {
    std::error_code error;
    // Steps out before removing the directory. The error_code forms keep a failure from throwing
    // out of a destructor.
    std::filesystem::current_path(previous_, error);
    std::filesystem::remove_all(path_, error);
}

VirtualPc::VirtualPc() : bench_(std::make_unique<bench::Bench>(*this)) {
    // These relative names land in the fresh directory, since the member directory_ has already
    // changed into it when this body runs.
    for (const char* dir : {"config", "tmp", "summary", "records"})
        std::filesystem::create_directory(dir);
    SetDateTime(1990, 12, 3, 8, 15, 30);
    pc::Machine::Install(this);
}

VirtualPc::~VirtualPc() {
    if (::testing::Test::HasFailure()) std::printf("%s", Dump().c_str());
    pc::Machine::Install(nullptr);
    // Calls the base class directly: the override would erase from blocks_ while this loop walks
    // it.
    for (void* block : blocks_) pc::Machine::FreeMemory(block);
}

int VirtualPc::Run(const std::function<void()>& body) {
    running_ = true;
    try {
        body();
    } catch (const ProcessEnded& ended) {
        running_ = false;
        return ended.code;
    } catch (const Stuck& stuck) {
        running_ = false;
        ADD_FAILURE() << stuck.what();
        // One less than kReturned, so a stuck run is not mistaken for a body that returned.
        return kReturned - 1;
    }
    running_ = false;
    return kReturned;
}

void VirtualPc::SetDateTime(int year, int month, int day, int hour, int minute, int second) {
    // 08:15:30 is 29730 s into the day. If 5 s of machine time have already passed, the start is
    // put at 08:15:25, so that Now gives the wanted time at once.
    std::uint64_t wanted = ((hour * 60ull + minute) * 60 + second) * 1000000;
    // Machine time 0 is that moment less what has passed already.
    std::int64_t total = DaysFromCivil(year, month, day) * std::int64_t(kMicrosPerDay) +
                         std::int64_t(wanted) - std::int64_t(micros_);
    startDays_ = total / std::int64_t(kMicrosPerDay);
    startMicrosOfDay_ = std::uint64_t(total % std::int64_t(kMicrosPerDay));
}

pc::LocalTime VirtualPc::Now() {
    // The sum may pass midnight; whole days carry into the date and the remainder is the time of
    // day.
    std::uint64_t total = startMicrosOfDay_ + micros_;
    std::int64_t days = startDays_ + std::int64_t(total / kMicrosPerDay);
    std::chrono::year_month_day date{std::chrono::sys_days(std::chrono::days(days))};
    return {int(date.year()), int(unsigned(date.month())), int(unsigned(date.day())),
            total % kMicrosPerDay};
}

std::uint32_t VirtualPc::Ticks() { return pc::TicksAt(Now().microsOfDay); }

void VirtualPc::Idle(Until until) {
    ++idles_[int(until)];
    std::uint64_t second = Now().microsOfDay / 1000000;
    for (;;) {
        std::uint64_t ofDay = Now().microsOfDay;
        // Moves to the moment of the next tick rather than by a fixed length, so a tick partly
        // used up by bus cycles is only finished.
        micros_ += pc::MicrosAtTick(pc::TicksAt(ofDay) + 1) - ofDay;
        // A step of the operator is what a signal or a key is to the host:
        // the station looks again.
        if (operator_.Act(*this)) return;
        // Measured from the operator's last step, not from the start of this idle, so many short
        // idles add up to the limit too.
        if (micros_ - operator_.LastStepMicros() > idleLimit_) {
            throw Stuck("the station idled " +
                        std::to_string((micros_ - operator_.LastStepMicros()) / 1000000) +
                        " s without the operator's next step: " + operator_.NextStep() + "\n" +
                        Dump());
        }
        // A wait for a tick ends after one pass; the others go on until a key is waiting or, for
        // kKeyOrSecond, the clock's second differs from the one at entry.
        if (until == Until::kTick || until == Until::kKeyOrTick || KeysWaiting() > 0) return;
        if (until == Until::kKeyOrSecond && Now().microsOfDay / 1000000 != second) return;
    }
}

int VirtualPc::Idles() const {
    int all = 0;
    for (int count : idles_) all += count;
    return all;
}

// Unwinds the station's stack to Run, leaving the test process alive; it must therefore be reached
// from within Run.
void VirtualPc::EndProcess(int code) { throw ProcessEnded{code}; }

void VirtualPc::OnProgram(const std::string& name,
                          std::function<int(const std::vector<std::string>&)> program) {
    standIns_[Lower(name)] = std::move(program);
}

int VirtualPc::Exec(const std::string& hostPath, const char* const* argv) {
    ProgramRun run{hostPath, {}};
    for (const char* const* a = argv; *a; ++a) run.argv.emplace_back(*a);
    // Logged before the lookup, so a program that cannot be started is listed as well.
    programs_.push_back(run);
    std::string name = Lower(std::filesystem::path(hostPath).filename().string());
    auto standIn = standIns_.find(name);
    if (standIn != standIns_.end()) return standIn->second(run.argv);
    if (!realPrograms_) return -1;
    pid_t child;
    if (posix_spawn(&child, hostPath.c_str(), nullptr, nullptr, const_cast<char* const*>(argv),
                    environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(child, &status, 0) < 0) return -1;
    // A child ended by a signal has no exit status and gives -1, the same as one that never
    // started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void* VirtualPc::AllocateMemory(std::size_t bytes) {
    // A negative count means no limit. With 2, two requests succeed and those after them get null,
    // as the count stays at 0.
    if (allocationsLeft_ == 0) return nullptr;
    if (allocationsLeft_ > 0) --allocationsLeft_;
    void* block = pc::Machine::AllocateMemory(bytes);
    blocks_.insert(block);
    return block;
}

void VirtualPc::FreeMemory(void* block) {
    // A block not in the set, such as one already freed, is ignored.
    if (blocks_.erase(block)) pc::Machine::FreeMemory(block);
}

bool VirtualPc::DiskAccepts(std::size_t bytes) {
    if (diskLeft_ < 0) return true;
    if (std::int64_t(bytes) > diskLeft_) {
        // A refused write uses up what is left: with 100 bytes, 60 are accepted, 50 are then
        // refused, and after that even 10 are.
        diskLeft_ = 0;
        return false;
    }
    diskLeft_ -= std::int64_t(bytes);
    return true;
}

int VirtualPc::FileStep(const char* step, const std::string& path) {
    std::string relative = path.rfind("./", 0) == 0 ? path.substr(2) : path;
    // Logged before the checks below, so the list's size is this step's number, counted from 1.
    fileSteps_.push_back(std::string(step) + " " + relative);
    if (!fillAt_.empty() && std::string(step) == "create" &&
        relative.find(fillAt_) != std::string::npos) {
        diskLeft_ = 0;
        // Cleared so that it triggers once; the disk stays full because diskLeft_ remains 0.
        fillAt_.clear();
    }
    if (killAt_ != 0 && fileSteps_.size() == killAt_) {
        // SIGKILL leaves no chance to flush, so buffered output would be lost.
        std::fflush(stdout);
        raise(SIGKILL);
    }
    if (!failStep_.empty() && fileSteps_.back() == failStep_) {
        // Cleared first, so the same step succeeds when tried again.
        failStep_.clear();
        return failError_;
    }
    return 0;
}

void VirtualPc::Type(const std::string& text) {
    for (char c : text) {
        pc::Word code = pc::key::ForChar(c);
        if (c == '\r') code = pc::key::kEnter;
        if (c == 27) code = pc::key::kEscape;
        if (c == '\t') code = pc::key::kTab;
        if (c == '\b') code = pc::key::kBackspace;
        if (code == 0) code = pc::Byte(c);   // no scan code, as typed with Alt and the keypad
        PushKey(code);
    }
}

std::string VirtualPc::Text(int row, int column, int count) const {
    std::string text;
    // Stops at the right edge: 5 characters from column 78 give only 2.
    for (int c = column; c < column + count && c < pc::kColumns; ++c)
        text += char(CellCharacter(row, c));
    return text;
}

std::string VirtualPc::RowText(int row) const { return Text(row, 0, pc::kColumns); }

void VirtualPc::ForgetScreenIfChanged() const {
    const pc::Byte* cells = Cells();
    // The empty text forces the first copy, as the zeroed seenCells_ could match a blank screen.
    // Attributes are compared too, so a change of colour alone also drops the answers.
    if (!seenText_.empty() && std::memcmp(cells, seenCells_.data(), seenCells_.size()) == 0) return;
    std::memcpy(seenCells_.data(), cells, seenCells_.size());
    seenText_.resize(pc::kRows * pc::kColumns);
    // A cell is two bytes, character first: row 1, column 1 is cell 81, its character at byte 162.
    for (std::size_t cell = 0; cell < seenText_.size(); ++cell)
        seenText_[cell] = char(cells[2 * cell]);
    contains_.clear();
}

bool VirtualPc::ScreenContains(const std::string& text) const {
    ForgetScreenIfChanged();
    auto known = contains_.find(text);
    if (known != contains_.end()) return known->second;
    // A text never runs on from one row into the next.
    std::string_view screen(seenText_);
    bool found = false;
    for (int row = 0; row < pc::kRows && !found; ++row)
        found = screen.substr(std::size_t(row) * pc::kColumns, pc::kColumns).find(text) !=
                std::string_view::npos;
    contains_.emplace(text, found);
    return found;
}

int VirtualPc::CursorRow() const {
    int row, column;
    GetCursorPosition(&row, &column);
    return row;
}

int VirtualPc::CursorColumn() const {
    int row, column;
    GetCursorPosition(&row, &column);
    return column;
}

std::string VirtualPc::Dump() const {
    std::string dump = "screen (cursor at row " + std::to_string(CursorRow()) + ", column " +
                       std::to_string(CursorColumn()) + "):\n";
    for (int row = 0; row < pc::kRows; ++row) {
        char label[8];
        std::snprintf(label, sizeof label, "%2d |", row);
        dump += label;
        for (int column = 0; column < pc::kColumns; ++column) {
            unsigned char c = CellCharacter(row, column);
            // Bytes outside printable ASCII become dots to keep the columns aligned, except FBh,
            // the PC's check mark, which becomes a slash.
            dump += (c >= 32 && c < 127) ? char(c) : (c == 0xFB ? '/' : '.');
        }
        dump += "|\n";
    }
    return dump;
}

}  // namespace vpc
