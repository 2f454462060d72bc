#include "testrun/board_cycle.h"

#include <cstdio>
#include <cstring>

#include "chip/auto_tests.h"
#include "chip/fm_play.h"
#include "chip/midi_loop.h"
#include "chip/reset_id_check.h"
#include "files/hardware_file.h"
#include "files/lot_file.h"
#include "files/summary_file.h"
#include "fixture/audio_programs.h"
#include "fixture/extender.h"
#include "fixture/joystick_loop.h"
#include "pc/pc.h"
#include "screen/text_screen.h"
#include "shared/fatal_stop.h"
#include "testrun/attempt_record.h"
#include "testrun/prompt_box.h"
#include "testrun/status_panel.h"

namespace {

constexpr pc::Word kCursorHidden = 0x2000;
constexpr pc::Word kCursorUnderline = 0x0707;
constexpr int kEsc = 27;

const char kLastFile[] = ".\\tmp\\lastfile";

using board_record::Ending;
using board_record::Label;
using board_record::OptionalTest;
using board_record::Verdict;

const char kAutoFailMessage[] =
    " The board failed auto-test. Unplug the board and attach QA Fail label.";
const char kPassMessage[] = " The Board Passed Test. Take Out The Board And Applied QA OK Label.";
const char kFailMessage[] = " The Board Failed Test. Take It Out And Applied QA Fail Label.";
const char kNewBoard[] = " Plug in new board.";

const char* const kTestList[] = {
    "H/W Reset Test",      "Device ID Check",      "ROM Code Checksum Test", "S/W Reset Test",
    "IRQ Channel Check",   "DMA Channel Check",    "FIFO RAM Test",          "Initial Status Check",
    "Speaker On/Off Test", "MIXER Registers Check"};

enum class LotState {
    kLimitCheck,
    kBoardStart,
    kAutoFailPrompt,
    kPlayStep,
    kRecordStep,
    kPortStep,
    kVerdictPrompt,
    kPassPrompt,
    kFailPrompt,
    kCountBoard,
    kLimitReached,
    kLotEnd,
    kLeave,  // out of the run: after LotEnd, or at once after an Esc
};

// What one lot run keeps between its states.
struct LotRun {
    explicit LotRun(const LoginHeader& login) : header(login), attempt(login) {}
    const LoginHeader& header;
    char summaryPath[kSummaryPathBytes];
    char lotPath[kLotPathBytes];
    char loginLine[40];
    pc::Word faults = 0;  // F: the fault bits of the board under test
    int result = 0;       // R
    AttemptRecord attempt;
};

void StatusLine(const char* text) {
    PutLine(6, 3, text, 0x70);
}

void ShowPanel(const LotRun& run) {
    ShowLotStatus(run.loginLine, run.header.lotNumber);
}

void AddItemFailures() {
    for (int i = 0; i < kTestItems; ++i) gLotRecord.itemFailCount[i] += std::int16_t(gwItemFail[i]);
}

void ShowTestList() {
    PutText(5, 3, " Automatic testing .... Please wait...", 0x70);
    for (int i = 0; i < 10; ++i) PutText(7 + i, 27, kTestList[i], 0x07);
}

// Every board that got its label is counted here, whichever key went with
// the label, so the lot state files, the summary line and the panel agree.
void CountIntoLot(const LotRun& run) {
    FixturePowerOff();
    if (run.faults != 0 || gwItemFail[9] == 1)
        gwFailCount += 1;
    else
        gwPassCount += 1;
    gLotRecord.tested = gwBoardCount;
    gLotRecord.passed = gwPassCount;
    gLotRecord.failed = gwFailCount;
    AddItemFailures();
    WriteLotFile(run.lotPath, run.header);
    WriteLotFile(kLastFile, run.header);
    gwBoardCount += 1;
}

// Next Lot or End Of Job at a label prompt: the board is counted, then the
// lot's line goes to the summary.
void CloseOut(LotRun& run, int answer) {
    CountIntoLot(run);
    AppendSummary(run.summaryPath, run.header);
    if (answer == kEndOfJob) run.result = 1;
}

// Every label prompt tells the operator to take the board out.
void SlotOffBeforeLabel() {
    if (FixturePowerOff() != 0)
        PutLine(20, 3, " Slot still powered: do not remove the board.", 0x4F);
}

// Counts a lot of at most 500 boards can hold; anything else is a damaged
// file, which must not wrap the board count past the limit.
bool InRange(std::int16_t count) {
    return count >= 0 && count <= kBoardLimit;
}
bool CountsInRange() {
    const LotRecord& r = gLotRecord;
    bool inRange = InRange(r.tested) && InRange(r.passed) && InRange(r.failed);
    for (std::int16_t count : r.itemFailCount) inRange = inRange && InRange(count);
    return inRange;
}

// The lot's counts so far, and the login time it began with.
void StartLot(LotRun& run) {
    SummaryFileName(run.header.loginDate, run.summaryPath);
    LotFileName(run.header.lotNumber, run.lotPath);
    ReadLotFile(run.lotPath, kLotCounts);
    // A lot whose file holds counts out of range stands at its limit: the
    // limit prompt shows and the file stays as it is.
    gwBoardCount = CountsInRange() ? std::int16_t(gLotRecord.tested + 1) : kBoardLimit + 1;
    gwPassCount = gLotRecord.passed;
    gwFailCount = gLotRecord.failed;

    pc::SetCursorShape(kCursorHidden);
    bool restored = std::strcmp(gLotRecord.loginTime, "Not Known") != 0;
    std::snprintf(run.loginLine, sizeof run.loginLine, "Test Login Time: %s",
                  restored ? gLotRecord.loginTime : run.header.loginTime);
}

// ---- The states: each returns the next.

LotState LimitCheck(LotRun&) {
    return gwBoardCount > kBoardLimit ? LotState::kLimitReached : LotState::kBoardStart;
}

LotState PowerOnFailed(LotRun& run) {
    int answer = AskOperator(" Power_on of test fixture has failed.",
                             " Please check it before you retry.", kModeContinue, 0x47);
    run.attempt.Record(Ending::kPowerOnFailed);
    if (answer != kContinue) PutLine(12, 3, " Wrong Message Box return ", 0x47);
    return LotState::kLotEnd;
}

// Esc typed during the automatic tests stops the run where it stands.
LotState EscapeDuringTests(LotRun& run) {
    run.attempt.Record(Ending::kEscape);
    return LotState::kLeave;
}

LotState AutomaticTests(LotRun& run) {
    run.attempt.AutoTestsRunning(true);
    run.faults |= pc::Word(ResetIdTest(0));
    if (PollEscape() == kEsc) return EscapeDuringTests(run);
    if (run.faults == 0) {
        run.faults |= pc::Word(RunAutoTests(0));
        run.attempt.AutoTestsRunning(false);
        if (PollEscape() == kEsc) return EscapeDuringTests(run);
    }
    run.attempt.AutoTestsRunning(false);
    if (run.faults != 0) {
        SlotOffBeforeLabel();
        return LotState::kAutoFailPrompt;
    }
    ClearScreen(0);
    ShowPanel(run);
    StatusLine(" Interactive Testing ....");
    return LotState::kPlayStep;
}

LotState BoardStart(LotRun& run) {
    run.faults = 0;
    ClearScreen(0);
    ShowPanel(run);
    run.attempt.Begin(gwBoardCount);
    FixturePowerOff();
    if (FixturePowerOn() != 0) return PowerOnFailed(run);
    ShowTestList();
    return AutomaticTests(run);
}

// What Esc does at a label prompt.
enum class EscapeTo {
    kSameBoard,  // the board again from its power cycle, not counted
    kVerdict,    // back to the verdict, the slot stays off
};

// The three label prompts: 7 counts the board, 8 and 9 count it and close
// the lot, X ends the run with nothing counted.
LotState LabelPrompt(LotRun& run, const char* message, int attribute, Label label,
                     EscapeTo escape) {
    int answer = AskOperator(message, kNewBoard, kModeLabel, attribute);
    switch (answer) {
        case kNextBoard:
            run.attempt.End(Ending::kCounted, label);
            return LotState::kCountBoard;
        case kNextLot:
        case kEndOfJob:
            run.attempt.End(Ending::kClosedOut, label);
            CloseOut(run, answer);
            run.attempt.Save();
            return LotState::kLotEnd;
        case kStopLot:
            run.attempt.Record(Ending::kStopLot);
            run.result = 1;
            return LotState::kLotEnd;
        case kEscape:
        default:
            if (escape == EscapeTo::kVerdict) return LotState::kVerdictPrompt;
            run.attempt.Record(Ending::kEscape);
            return LotState::kBoardStart;
    }
}

LotState AutoFailPrompt(LotRun& run) {
    return LabelPrompt(run, kAutoFailMessage, 0x47, Label::kQaFail, EscapeTo::kSameBoard);
}

LotState PassPrompt(LotRun& run) {
    return LabelPrompt(run, kPassMessage, 0x2F, Label::kQaOk, EscapeTo::kVerdict);
}

LotState FailPrompt(LotRun& run) {
    return LabelPrompt(run, kFailMessage, 0x47, Label::kQaFail, EscapeTo::kVerdict);
}

LotState PlayStep(LotRun& run) {
    StatusLine(" Interactive Testing ....");
    ShowClock();
    StatusLine(" Sound Play Test: Playing .... ");
    PlayRaw("test2.raw");
    StatusLine(" Sound Play Test: Done ");
    ShowClock();
    if (gwFmTest != 0) {
        run.attempt.Ran(OptionalTest::kFm);
        StatusLine(" FM Music Play Test: Playing .... ");
        FmPlayTest();
    }
    StatusLine(" Volume Control Test: Try Control Knob");
    PlayRaw("test.raw");
    return LotState::kRecordStep;
}

LotState RecordStep(LotRun& run) {
    ShowClock();
    StatusLine(" MIC-In Record And Playback Test ");
    StatusLine(" MIC-In Record And Playback Test: Recording ....");
    PutLine(12, 6, " Press Any Key To Stop Recording ", 0x70);
    RecordMic();
    ClearLine(12, 6);
    StatusLine(" MIC-In Record And Playback Test: Recording Done.");
    ShowClock();
    StatusLine(" MIC-In Record And Playback Test: Playing ....");
    PlayRaw("temp.raw");
    if (gwLineInTest != 0) {
        run.attempt.Ran(OptionalTest::kLineIn);
        ShowClock();
        LineInTest();
        ShowClock();
    }
    return LotState::kPortStep;
}

LotState PortStep(LotRun& run) {
    if (gwJoyMidiTest != 0) {
        run.attempt.Ran(OptionalTest::kJoystick);
        run.attempt.Ran(OptionalTest::kMidi);
        ClearScreen(0);
        JoystickLoopTest();
        ClearScreen(0);
        MidiLoopTest();
    }
    return LotState::kVerdictPrompt;
}

// Pass or fail: the slot goes off before the label prompt.
LotState Judged(LotRun& run, Verdict verdict) {
    bool failed = verdict == Verdict::kFail;
    run.attempt.Verdict(verdict);
    SlotOffBeforeLabel();
    gwItemFail[9] = failed ? 1 : 0;
    return failed ? LotState::kFailPrompt : LotState::kPassPrompt;
}

// Re-test or Esc: the same board again from its power cycle.
LotState TestAgain(LotRun& run, Verdict verdict, Ending ending) {
    run.attempt.Verdict(verdict);
    run.attempt.Record(ending);
    return LotState::kBoardStart;
}

LotState VerdictPrompt(LotRun& run) {
    ClearScreen(0);
    ShowClock();
    switch (AskOperator(" Interactive Test Has Been Done.", " OK to pass the test?", kModeVerdict,
                        0x70)) {
        case kPass:
            return Judged(run, Verdict::kPass);
        case kFail:
            return Judged(run, Verdict::kFail);
        case kRepeatFromPlay:  // on the cleared screen, no panel
            return LotState::kPlayStep;
        case kRepeatRecord:
            return LotState::kRecordStep;
        case kJoystick:
            return LotState::kPortStep;
        case kRetest:
            return TestAgain(run, Verdict::kRetest, Ending::kRetest);
        case kEscape:
        default:
            return TestAgain(run, Verdict::kEscape, Ending::kEscape);
    }
}

LotState CountBoard(LotRun& run) {
    CountIntoLot(run);
    // The lot's last board finishes it: its line goes to the summary now, as
    // at Next Lot, since no later login can.
    if (gwBoardCount > kBoardLimit) AppendSummary(run.summaryPath, run.header);
    run.attempt.Save();
    return LotState::kLimitCheck;
}

LotState LimitReached(LotRun&) {
    AskOperator(" No. Of Board Tested Exceeded The Limit", " The Test Has Been Stopped",
                kModeContinue, 0x47);
    return LotState::kLotEnd;
}

LotState LotEnd(LotRun& run) {
    ShowPanel(run);
    PutLine(12, 5, "Process Has Completed.", 0x70);
    FixturePowerOff();
    return LotState::kLeave;
}

LotState Step(LotState state, LotRun& run) {
    // One state a line.
    // clang-format off
    switch (state) {
        case LotState::kLimitCheck: return LimitCheck(run);
        case LotState::kBoardStart: return BoardStart(run);
        case LotState::kAutoFailPrompt: return AutoFailPrompt(run);
        case LotState::kPlayStep: return PlayStep(run);
        case LotState::kRecordStep: return RecordStep(run);
        case LotState::kPortStep: return PortStep(run);
        case LotState::kVerdictPrompt: return VerdictPrompt(run);
        case LotState::kPassPrompt: return PassPrompt(run);
        case LotState::kFailPrompt: return FailPrompt(run);
        case LotState::kCountBoard: return CountBoard(run);
        case LotState::kLimitReached: return LimitReached(run);
        case LotState::kLotEnd: return LotEnd(run);
        case LotState::kLeave: break;
    }
    // clang-format on
    return LotState::kLeave;
}

}  // namespace

int RunLot(const LoginHeader& header) {
    LotRun run(header);
    StartLot(run);
    LotState state = PollEscape() == kEsc ? LotState::kLeave : LotState::kLimitCheck;
    while (state != LotState::kLeave) state = Step(state, run);
    pc::SetCursorShape(kCursorUnderline);
    return run.result;
}
