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
#include "testrun/lot_catch_up.h"
#include "testrun/prompt_box.h"
#include "testrun/serial_prompt.h"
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
    kSaveBoard,
    kSaveFailed,
    kLimitReached,
    kLotEnd,
    kLeave,  // out of the run: after LotEnd, or at once after an Esc
};

// The saves of a labelled board, in their order. The record comes first:
// once it is on the disk the board is counted, and what follows it a later
// login can make again from the records.
enum class Save { kRecord, kLotFile, kLastFile, kSummary, kDone };

// What one lot run keeps between its states.
struct LotRun {
    explicit LotRun(const LoginHeader& login) : header(login), attempt(login) {}
    const LoginHeader& header;
    char summaryPath[kSummaryPathBytes];
    char lotPath[kLotPathBytes];
    char loginLine[40];
    char catchUpNote[kCatchUpNoteBytes] = "";  // shown once, on the first board's screen
    char serial[kSerialBytes] = "";  // of the board under test, when serials are asked for
    std::int16_t serialBoard = 0;    // the board number the serial was given for
    pc::Word faults = 0;  // F: the fault bits of the board under test
    int result = 0;       // R
    int label = 0;        // the label key of the board being saved: 7, 8 or 9
    Save saving = Save::kDone;
    const char* failedPath = nullptr;  // the file that could not be saved
    char failedReason[64] = "";
    AttemptRecord attempt;
};

void StatusLine(const char* text) {
    PutLine(6, 3, text, 0x70);
}

void ShowPanel(const LotRun& run) {
    ShowLotStatus(run.loginLine, run.header.lotNumber, run.serial);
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
}

// Next Lot and End Of Job close the lot, and so does the lot's last board:
// its line goes to the summary then, since no later login can.
bool ClosesLot(const LotRun& run) {
    return run.label != kNextBoard || gwBoardCount >= kBoardLimit;
}

// Every label prompt tells the operator to take the board out.
void SlotOffBeforeLabel() {
    if (FixturePowerOff() != 0)
        PutLine(20, 3, " Slot still powered: do not remove the board.", 0x4F);
}

// The lot's counts so far, and the login time it began with; what its
// records counted beyond its file is caught up first.
void StartLot(LotRun& run) {
    SummaryFileName(run.header.loginDate, run.summaryPath);
    LotFileName(run.header.lotNumber, run.lotPath);
    ReadLotFile(run.lotPath, kLotCounts);
    char loginTime[sizeof gLotRecord.loginTime];
    std::snprintf(loginTime, sizeof loginTime, "%s", gLotRecord.loginTime);
    CatchUpLot(run.header, run.lotPath, run.catchUpNote);
    // A lot whose file holds counts out of range stands at its limit: the
    // limit prompt shows and the file stays as it is.
    gwBoardCount = LotCountsInRange() ? std::int16_t(gLotRecord.tested + 1) : kBoardLimit + 1;
    gwPassCount = gLotRecord.passed;
    gwFailCount = gLotRecord.failed;

    pc::SetCursorShape(kCursorHidden);
    bool restored = std::strcmp(loginTime, "Not Known") != 0;
    std::snprintf(run.loginLine, sizeof run.loginLine, "Test Login Time: %s",
                  restored ? loginTime : run.header.loginTime);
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

// A board whose serial is to be asked: a board number the run has not asked
// one for. A re-test is the same board, which never left its slot.
bool NewToTheSlot(const LotRun& run) {
    return gwSerialNumbers != 0 && run.serialBoard != gwBoardCount;
}

// The serial number of a board that is new to its slot, asked with the slot
// off. False for Esc. A serial the lot's records already hold for another
// board is named on the status line, and the board goes on.
bool AskBoardSerial(LotRun& run, char note[kCatchUpNoteBytes]) {
    note[0] = '\0';
    if (!NewToTheSlot(run)) return true;
    FixturePowerOff();
    if (!AskSerial(run.serial, SerialEscape::kEndsTheLot, true)) return false;
    run.serialBoard = gwBoardCount;
    std::int16_t earlier = LotBoardOfSerial(run.header, run.serial, gwBoardCount);
    if (earlier != 0)
        std::snprintf(note, kCatchUpNoteBytes, " serial %s was board %d of this lot", run.serial,
                      earlier);
    ShowPanel(run);
    return true;
}

LotState BoardStart(LotRun& run) {
    run.faults = 0;
    ClearScreen(0);
    ShowPanel(run);
    char serialNote[kCatchUpNoteBytes];
    if (!AskBoardSerial(run, serialNote)) return LotState::kLotEnd;
    // Both notes stay while the automatic tests run: the board's own on the
    // status line, the lot's below the setup lines when the board has one.
    if (serialNote[0] != '\0') StatusLine(serialNote);
    if (run.catchUpNote[0] != '\0') {
        if (serialNote[0] == '\0')
            StatusLine(run.catchUpNote);
        else
            PutLine(24, 3, run.catchUpNote, 0x70);
        run.catchUpNote[0] = '\0';
    }
    run.attempt.Begin(gwBoardCount, run.serial);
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
        case kNextLot:
        case kEndOfJob:
            run.attempt.End(answer == kNextBoard ? Ending::kCounted : Ending::kClosedOut, label);
            run.label = answer;
            return LotState::kCountBoard;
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
    run.saving = Save::kRecord;
    return LotState::kSaveBoard;
}

// The board's saves from the one that is next. A stop from outside waits
// from the label key until they are all made, or one fails.
LotState SaveBoard(LotRun& run) {
    while (run.saving != Save::kDone) {
        bool saved = true;
        const char* path = nullptr;
        switch (run.saving) {
            case Save::kRecord:
                path = run.attempt.Path();
                saved = run.attempt.Append();
                break;
            case Save::kLotFile:
                path = run.lotPath;
                saved = WriteLotFile(path, run.header);
                break;
            case Save::kLastFile:
                path = kLastFile;
                saved = WriteLotFile(path, run.header);
                break;
            case Save::kSummary:
                path = run.summaryPath;
                saved = !ClosesLot(run) || AppendSummary(path, run.header);
                break;
            case Save::kDone:
                break;
        }
        if (!saved) {
            run.failedPath = path;
            std::snprintf(run.failedReason, sizeof run.failedReason, "%s", pc::FileError());
            ReleaseStops();
            return LotState::kSaveFailed;
        }
        run.saving = Save(int(run.saving) + 1);
    }
    ReleaseStops();
    bool closes = ClosesLot(run);
    gwBoardCount += 1;
    run.serial[0] = '\0';  // it went out with its board
    if (run.label == kEndOfJob) run.result = 1;
    return closes && run.label != kNextBoard ? LotState::kLotEnd : LotState::kLimitCheck;
}

// A save that failed holds the board where it is: nothing after it is
// written as if the board were counted. Space tries again from that save;
// Esc ends the lot run, and the next login catches up what reached the disk.
LotState SaveFailed(LotRun& run) {
    char file[80];
    std::snprintf(file, sizeof file, " Cannot save %s:", run.failedPath);
    char reason[80];
    std::snprintf(reason, sizeof reason, " %s", run.failedReason);
    if (AskOperator(file, reason, kModeRetry, 0x47) != kContinue) return LotState::kLotEnd;
    HoldStops();
    return LotState::kSaveBoard;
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
        case LotState::kSaveBoard: return SaveBoard(run);
        case LotState::kSaveFailed: return SaveFailed(run);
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
