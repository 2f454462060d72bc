#include "host/host_pc.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "host/process.h"

namespace host {

namespace {

constexpr std::uint64_t kMicrosPerSecond = 1000000;
// A BIOS tick is about 55 ms.
constexpr std::uint64_t kLongestTickMicros = 60000;

}  // namespace

HostPc::HostPc() {
    std::setlocale(LC_ALL, "");
    // Numbers the station prints keep their decimal point whatever the locale.
    std::setlocale(LC_NUMERIC, "C");
    startNanos_ = MonotonicNanos();
    traits_ = ProbeTerminal();
    videoMode_ = ChooseVideoMode(traits_);
    input_ = std::make_unique<TerminalInput>(traits_.utf8, traits_.keySequences);
    signals::Install();
    signals::SetCrashRestore(input_->SavedMode(), "");
    bench_ = std::make_unique<bench::Bench>(*this);
    bench_->SetSlotPowerHook([this](bench::BenchConfig& config) { ReloadBench(config); });
}

HostPc::~HostPc() {
    screen_.End();
    input_->RestoreMode();
}

bool HostPc::LoadBench(std::string* error) {
    bench::BenchConfig config;
    if (!bench::LoadBenchFile(kBenchFile, &config, error)) return false;
    bench_->Configure(config);
    if (!bench_->TraceFileError().empty()) {
        *error = std::string(kBenchFile) + ": [trace] file: " + bench_->TraceFileError();
        return false;
    }
    return true;
}

void HostPc::ReloadBench(bench::BenchConfig& config) {
    // Editing the file while the slot is off is plugging in another board.
    bench::BenchConfig fresh;
    std::string error;
    if (bench::LoadBenchFile(kBenchFile, &fresh, &error)) {
        config = fresh;
    } else {
        // The board in the slot stays as it was; the station stops at the
        // next bus cycle, outside the bench, with the message.
        benchError_ = error;
    }
}

// ---- time -------------------------------------------------------------------------------

std::uint64_t HostPc::MonotonicNanos() const {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::uint64_t(now.tv_sec) * 1000000000u + std::uint64_t(now.tv_nsec);
}

std::uint64_t HostPc::NowMicros() {
    return (MonotonicNanos() - startNanos_) / 1000;
}

void HostPc::BusCycle() {
    TakeStop();
    // An ISA bus cycle: a microsecond, no less.
    std::uint64_t until = MonotonicNanos() + 1000;
    while (MonotonicNanos() < until) {
    }
}

std::string HostPc::StationName() {
    const char* setting = std::getenv("ZQ_STATION");
    if (setting && *setting) return setting;
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}

pc::LocalTime HostPc::Now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    std::uint64_t seconds = std::uint64_t(local.tm_hour) * 3600 + local.tm_min * 60 + local.tm_sec;
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
            seconds * 1000000 + std::uint64_t(now.tv_nsec / 1000)};
}

void HostPc::Idle(Until until) {
    Render();
    // The end as a moment of the day: the next tick or second begins.
    std::uint64_t ofDay = Now().microsOfDay;
    std::uint64_t end = 0;  // no moment: a key alone ends the wait
    if (until == Until::kKeyOrSecond)
        end = (ofDay / kMicrosPerSecond + 1) * kMicrosPerSecond;
    else if (until != Until::kKey)
        end = pc::MicrosAtTick(pc::TicksAt(ofDay) + 1);
    std::uint64_t start = NowMicros();
    std::uint64_t deadline = end != 0 ? start + (end - ofDay) : kForever;
    // Without the wake-up pipe a signal just before the sleep would not end it.
    if (signals::WakeFd() < 0) deadline = std::min(deadline, start + kLongestTickMicros);
    bool keyWakes = until != Until::kTick;
    for (;;) {
        std::uint64_t now = NowMicros();
        if (now >= deadline) {
            // The clock of the day may lag the one slept on by a microsecond:
            // the tick or second must have come, unless the clock was set.
            std::uint64_t day = Now().microsOfDay;
            if (day < ofDay || day >= end) break;
            deadline = now + (end - day);
        }
        std::uint64_t wake = deadline;
        // Bytes that may begin a key sequence are decided on soon: a lone Esc.
        // Bytes held for a full key buffer wait for the station, not the clock.
        std::uint64_t escape = KeysWaiting() < kKeyBufferSize ? input_->Deadline() : 0;
        if (escape && escape < wake) wake = escape > now ? escape : now;
        if (!AwaitInput(wake)) break;
        ServiceSignals();
        // The keyboard fills the key buffer also while a program waits for the clock.
        TakeKeys();
        if (keyWakes && KeysWaiting() > 0) break;
    }
}

bool HostPc::AwaitInput(std::uint64_t untilMicros) {
    pollfd fds[2];
    nfds_t count = 0;
    if (signals::WakeFd() >= 0) fds[count++] = {signals::WakeFd(), POLLIN, 0};
    if (input_->Fd() >= 0) fds[count++] = {input_->Fd(), POLLIN, 0};
    timespec timeout{};
    if (untilMicros != kForever) {
        std::uint64_t now = NowMicros();
        std::uint64_t micros = untilMicros > now ? untilMicros - now : 0;
        timeout = {time_t(micros / 1000000), long(micros % 1000000) * 1000};
    }
    int ready = ppoll(fds, count, untilMicros == kForever ? nullptr : &timeout, nullptr);
    if (ready < 0 && errno != EINTR) return false;
    if (ready > 0 && count > 0 && fds[0].fd == signals::WakeFd() && fds[0].revents)
        signals::Drain();  // a child's end wakes too, and notes nothing
    return true;
}

// ---- keyboard ---------------------------------------------------------------------------

void HostPc::PollKeyboard() {
    ServiceSignals();
    TakeKeys();
    // An Esc that has arrived counts now, also for a poll that must not wait:
    // bytes that may begin a longer key get what is left of the terminal's
    // escape delay, and no more.
    std::uint64_t until = input_->Deadline();
    while (until != 0 && KeysWaiting() == 0 && input_->Deadline() != 0) {
        bool over = NowMicros() >= until;
        if (!over && !AwaitInput(until)) break;
        ServiceSignals();
        TakeKeys();
        if (over) break;
    }
}

void HostPc::TakeKeys() {
    if (!screen_.Started()) input_->EnterRawMode();
    input_->ReadAvailable(NowMicros());
    KeyEvent event;
    // A terminal sends a burst (a barcode scanner, a paste) at once, where a
    // keyboard types it key after key: what the key buffer has no room for
    // yet stays with the terminal until the station reads a key, so that a
    // long serial number loses no character. Only more than a keyboard could
    // ever have typed ahead goes to the full buffer, which drops it.
    constexpr std::size_t kHeldMost = 4096;
    while ((KeysWaiting() < kKeyBufferSize || input_->Held() > kHeldMost) &&
           input_->Next(NowMicros(), &event)) {
        if (event.kind == KeyEvent::Kind::kKey) {
            // A key typed while the terminal is too small to show the screen
            // answers nothing: the operator could not see what was asked.
            // It is dropped, not kept for the prompt that shows again.
            if (screen_.TooSmall()) continue;
            PushKey(event.value);
        } else if (event.kind == KeyEvent::Kind::kInterrupt) {
            // Ctrl+C, Ctrl+Break and print screen go to their vectors, not the buffer.
            Interrupt(std::uint8_t(event.value));
        }
    }
}

// A signal that ends the station, or a bench file refused when the slot
// powered up, stops the station as its own fatal stop would; not from
// inside a bench call.
void HostPc::TakeStop() {
    if (signals::TerminationSignal()) StopFromOutside(128 + signals::TerminationSignal());
    if (!benchError_.empty() && benchDepth_ == 0) StopFromOutside(1);
}

void HostPc::ServiceSignals() {
    if (!signals::AnyPending() && benchError_.empty()) return;
    signals::Drain();
    TakeStop();
    if (signals::TakeResize()) {
        screen_.Resize();
        Render();
    }
    for (int count = signals::TakeInterrupts(); count > 0; --count) Interrupt(0x23);
}

// ---- screen -----------------------------------------------------------------------------

void HostPc::StartScreen() {
    if (videoMode_ == 1) return;  // the station refuses it and never draws
    // Curses keeps the mode it finds as the one to give back at the end.
    input_->RestoreMode();
    std::fflush(stdout);
    if (screen_.Start(videoMode_, traits_.utf8))
        signals::SetCrashRestore(input_->SavedMode(), screen_.RestoreBytes());
}

void HostPc::Render() {
    if (!screen_.Started()) return;
    int row, column;
    GetCursorPosition(&row, &column);
    screen_.Render(Cells(), row, column, CursorHidden());
}

void HostPc::WriteStandardOutput(const char* text, std::size_t length) {
    if (length == 0) return;
    std::fwrite(text, 1, length, stdout);
    std::fflush(stdout);
    lineOpen_ = text[length - 1] != '\n';
}

void HostPc::Beep() {
    if (screen_.Started()) {
        screen_.Beep();
    } else if (traits_.isTerminal) {
        WriteStandardOutput("\a", 1);
    }
}

// ---- bus --------------------------------------------------------------------------------

pc::Byte HostPc::PortIn(pc::Word port) {
    ++benchDepth_;
    pc::Byte value = bench_->In(port);
    --benchDepth_;
    return value;
}

void HostPc::PortOut(pc::Word port, pc::Byte value) {
    ++benchDepth_;
    bench_->Out(port, value);
    --benchDepth_;
}

void HostPc::InterruptsNowEnabled() {
    ++benchDepth_;
    bench_->InterruptsEnabled();
    --benchDepth_;
}

void HostPc::TimePassed() {
    ++benchDepth_;
    bench_->TimePassed();
    --benchDepth_;
}

// ---- programs and the end ---------------------------------------------------------------

int HostPc::Exec(const std::string& hostPath, const char* const* argv) {
    Render();
    // The child writes inside the station's screen at its cursor, and reads
    // the keyboard in the mode the terminal had before the station.
    int row, column;
    GetCursorPosition(&row, &column);
    screen_.HandOver(row, column);
    input_->EnterChildMode();
    int code = RunChild(hostPath, argv);
    if (screen_.Started())
        screen_.TakeBack();
    else
        input_->RestoreMode();
    // A signal that came while the program ran ends the station now, before
    // it goes on with the program's end.
    ServiceSignals();
    return code;
}

void HostPc::EndProcess(int code) {
    if (ending_) _exit(code);  // ending again from within the end
    ending_ = true;
    Render();
    bool shown = screen_.Started();
    screen_.End();
    input_->RestoreMode();
    // A message of the station before its screen (its refusal) ends its line.
    if (lineOpen_) WriteStandardOutput("\n", 1);
    // A fatal stop's last screen says why; leaving the terminal's screen
    // would take it away, so it stays on the plain terminal, as on DOS.
    if (code == 1 && shown) std::fputs(ScreenText(Cells(), traits_.utf8).c_str(), stdout);
    if (!benchError_.empty()) std::fprintf(stderr, "%s\n", benchError_.c_str());
    std::fflush(stdout);
    std::fflush(stderr);
    // The bench closes its trace file; not from inside one of its own calls.
    if (benchDepth_ == 0) bench_.reset();
    std::exit(code);
}

}  // namespace host
