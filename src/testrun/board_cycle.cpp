#include "testrun/board_cycle.h"

#include <cstdio>
#include <cstring>

#include "chip/auto_tests.h"
#include "chip/fm_play.h"
#include "chip/midi_loop.h"
#include "chip/reset_id_check.h"
#include "files/hardware_file.h"
#include "files/lot_file.h"
#include "files/record_file.h"
#include "files/summary_file.h"
#include "fixture/audio_programs.h"
#include "fixture/extender.h"
#include "fixture/joystick_loop.h"
#include "pc/pc.h"
#include "screen/text_screen.h"
#include "shell/fatal_stop.h"
#include "testrun/prompt_box.h"
#include "testrun/status_panel.h"

std::int16_t gwBoardCount;
std::int16_t gwPassCount;
std::int16_t gwFailCount;

namespace {

constexpr pc::Word kCursorHidden = 0x2000;
constexpr pc::Word kCursorUnderline = 0x0707;
constexpr int kEsc = 27;

const char kLastFile[] = ".\\tmp\\lastfile";

using board_record::Ending;
using board_record::Label;
using board_record::RowResult;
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
};

// What one lot run keeps between its states.
struct LotRun {
    const LoginHeader* header;
    char summaryPath[kSummaryPathBytes];
    char lotPath[kLotPathBytes];
    char recordPath[kRecordPathBytes];
    char loginLine[40];
    pc::Word faults;  // F: the fault bits of the board under test
    int result;       // R
};

void StatusLine(const char* text) {
    PutLine(6, 3, text, 0x70);
}

void ShowPanel(const LotRun& run) {
    ShowLotStatus(run.loginLine, run.header->lotNumber);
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
void CountBoard(const LotRun& run) {
    FixturePowerOff();
    if (run.faults != 0 || gwItemFail[9] == 1)
        gwFailCount += 1;
    else
        gwPassCount += 1;
    gLotRecord.tested = gwBoardCount;
    gLotRecord.passed = gwPassCount;
    gLotRecord.failed = gwFailCount;
    AddItemFailures();
    WriteLotFile(run.lotPath, *run.header);
    WriteLotFile(kLastFile, *run.header);
    gwBoardCount += 1;
}

// Next Lot or End Of Job at a label prompt: the board is counted, then the
// lot's line goes to the summary.
LotState CloseLot(LotRun& run, int answer) {
    CountBoard(run);
    AppendSummary(run.summaryPath, *run.header);
    if (answer == kEndOfJob) run.result = 1;
    return LotState::kLotEnd;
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

// The board attempt under way, with the login and the file it goes to. It
// ends at the key that ends it and is saved after the station's own files
// of that moment, which it leaves as they were; a fatal stop or a stop from
// outside saves it too, through the undo hook. From its end to its record
// a stop from outside waits, so that a board counted is also recorded.
BoardAttempt gAttempt;
LoginHeader gAttemptHeader;
char gAttemptPath[kRecordPathBytes];
bool gAutoTesting = false;  // the automatic tests are running

void RecordStoppedAttempt();

void StartAttempt(const LotRun& run) {
    gAttempt = {};
    gAttempt.powerOn = pc::ReadDosClock();
    gAttempt.board = gwBoardCount;
    gAttemptHeader = *run.header;
    std::snprintf(gAttemptPath, sizeof gAttemptPath, "%s", run.recordPath);
    ClearTestMarks();
    PushUndo(RecordStoppedAttempt);
}

void EndAttempt(Ending ending, Label label = Label::kNone) {
    PopUndo(RecordStoppedAttempt);
    HoldStops();
    gAutoTesting = false;
    gAttempt.end = pc::ReadDosClock();
    for (int row = 0; row < 10; ++row) gAttempt.rows[row] = RowResult(gwRowMark[row]);
    std::snprintf(gAttempt.failureLine, sizeof gAttempt.failureLine, "%s", gFailureLine);
    gAttempt.romSum = gwRomSum;
    gAttempt.romSumRead = gwRomSumRead != 0;
    gAttempt.label = label;
    gAttempt.ending = ending;
}

void SaveAttempt() {
    AppendBoardRecord(gAttemptPath, gAttemptHeader, gAttempt);
    ReleaseStops();
}

void RecordAttempt(Ending ending) {
    EndAttempt(ending);
    SaveAttempt();
}

void RecordStoppedAttempt() {
    // The row whose test was running when the chip stopped taking bytes
    // failed; one that a stop from outside cut short did not.
    for (int row = 0; gAutoTesting && !StoppedFromOutside() && row < 10; ++row) {
        if (gwRowMark[row] == 0) {
            gwRowMark[row] = 2;
            break;
        }
    }
    RecordAttempt(Ending::kStopped);
}

void GiveVerdict(Verdict verdict) {
    gAttempt.verdict = verdict;
}

int LeaveRun(int result) {
    pc::SetCursorShape(kCursorUnderline);
    return result;
}

}  // namespace

int RunLot(const LoginHeader& header) {
    LotRun run = {};
    run.header = &header;
    SummaryFileName(header.loginDate, run.summaryPath);
    LotFileName(header.lotNumber, run.lotPath);
    RecordFileName(header.loginDate, run.recordPath);

    ReadLotFile(run.lotPath, kLotCounts);
    // A lot whose file holds counts out of range stands at its limit: the
    // limit prompt shows and the file stays as it is.
    gwBoardCount = CountsInRange() ? std::int16_t(gLotRecord.tested + 1) : kBoardLimit + 1;
    gwPassCount = gLotRecord.passed;
    gwFailCount = gLotRecord.failed;

    pc::SetCursorShape(kCursorHidden);
    bool restored = std::strcmp(gLotRecord.loginTime, "Not Known") != 0;
    std::snprintf(run.loginLine, sizeof run.loginLine, "Test Login Time: %s",
                  restored ? gLotRecord.loginTime : header.loginTime);

    if (PollEscape() == kEsc) return LeaveRun(run.result);

    LotState state = LotState::kLimitCheck;
    for (;;) {
        switch (state) {
            case LotState::kLimitCheck:
                state =
                    gwBoardCount > kBoardLimit ? LotState::kLimitReached : LotState::kBoardStart;
                break;

            case LotState::kBoardStart:
                run.faults = 0;
                ClearScreen(0);
                ShowPanel(run);
                StartAttempt(run);
                FixturePowerOff();
                if (FixturePowerOn() != 0) {
                    int answer = AskOperator(" Power_on of test fixture has failed.",
                                             " Please check it before you retry.", kModeContinue,
                                             0x47);
                    RecordAttempt(Ending::kPowerOnFailed);
                    if (answer != kContinue) PutLine(12, 3, " Wrong Message Box return ", 0x47);
                    state = LotState::kLotEnd;
                    break;
                }
                ShowTestList();
                gAutoTesting = true;
                run.faults |= pc::Word(ResetIdTest(0));
                // Esc during the automatic tests stops the run where it stands.
                if (PollEscape() == kEsc) {
                    RecordAttempt(Ending::kEscape);
                    return LeaveRun(run.result);
                }
                if (run.faults != 0) {
                    gAutoTesting = false;
                    SlotOffBeforeLabel();
                    state = LotState::kAutoFailPrompt;
                    break;
                }
                run.faults |= pc::Word(RunAutoTests(0));
                gAutoTesting = false;
                if (PollEscape() == kEsc) {
                    RecordAttempt(Ending::kEscape);
                    return LeaveRun(run.result);
                }
                if (run.faults != 0) {
                    SlotOffBeforeLabel();
                    state = LotState::kAutoFailPrompt;
                    break;
                }
                ClearScreen(0);
                ShowPanel(run);
                StatusLine(" Interactive Testing ....");
                state = LotState::kPlayStep;
                break;

            case LotState::kAutoFailPrompt: {
                int answer = AskOperator(kAutoFailMessage, kNewBoard, kModeLabel, 0x47);
                switch (answer) {
                    case kNextBoard:
                        EndAttempt(Ending::kCounted, Label::kQaFail);
                        state = LotState::kCountBoard;
                        break;
                    case kNextLot:
                    case kEndOfJob:
                        EndAttempt(Ending::kClosedOut, Label::kQaFail);
                        state = CloseLot(run, answer);
                        SaveAttempt();
                        break;
                    case kStopLot:
                        RecordAttempt(Ending::kStopLot);
                        run.result = 1;
                        state = LotState::kLotEnd;
                        break;
                    case kEscape:  // the same board again, not counted
                    default:
                        RecordAttempt(Ending::kEscape);
                        state = LotState::kBoardStart;
                        break;
                }
                break;
            }

            case LotState::kPlayStep:
                StatusLine(" Interactive Testing ....");
                ShowClock();
                StatusLine(" Sound Play Test: Playing .... ");
                PlayRaw("test2.raw");
                StatusLine(" Sound Play Test: Done ");
                ShowClock();
                if (gwFmTest != 0) {
                    gAttempt.fmRun = true;
                    StatusLine(" FM Music Play Test: Playing .... ");
                    FmPlayTest();
                }
                StatusLine(" Volume Control Test: Try Control Knob");
                PlayRaw("test.raw");
                state = LotState::kRecordStep;
                break;

            case LotState::kRecordStep:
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
                    gAttempt.lineInRun = true;
                    ShowClock();
                    LineInTest();
                    ShowClock();
                }
                state = LotState::kPortStep;
                break;

            case LotState::kPortStep:
                if (gwJoyMidiTest != 0) {
                    gAttempt.joyMidiRun = true;
                    ClearScreen(0);
                    JoystickLoopTest();
                    ClearScreen(0);
                    MidiLoopTest();
                }
                state = LotState::kVerdictPrompt;
                break;

            case LotState::kVerdictPrompt:
                ClearScreen(0);
                ShowClock();
                switch (AskOperator(" Interactive Test Has Been Done.", " OK to pass the test?",
                                    kModeVerdict, 0x70)) {
                    case kPass:
                        GiveVerdict(Verdict::kPass);
                        SlotOffBeforeLabel();
                        gwItemFail[9] = 0;
                        state = LotState::kPassPrompt;
                        break;
                    case kFail:
                        GiveVerdict(Verdict::kFail);
                        SlotOffBeforeLabel();
                        gwItemFail[9] = 1;
                        state = LotState::kFailPrompt;
                        break;
                    case kRepeatFromPlay:  // on the cleared screen, no panel
                        state = LotState::kPlayStep;
                        break;
                    case kRepeatRecord:
                        state = LotState::kRecordStep;
                        break;
                    case kJoystick:
                        state = LotState::kPortStep;
                        break;
                    case kRetest:
                        GiveVerdict(Verdict::kRetest);
                        RecordAttempt(Ending::kRetest);
                        state = LotState::kBoardStart;
                        break;
                    case kEscape:
                    default:
                        GiveVerdict(Verdict::kEscape);
                        RecordAttempt(Ending::kEscape);
                        state = LotState::kBoardStart;
                        break;
                }
                break;

            case LotState::kPassPrompt:
            case LotState::kFailPrompt: {
                bool passed = state == LotState::kPassPrompt;
                int answer = passed ? AskOperator(kPassMessage, kNewBoard, kModeLabel, 0x2F)
                                    : AskOperator(kFailMessage, kNewBoard, kModeLabel, 0x47);
                Label label = passed ? Label::kQaOk : Label::kQaFail;
                switch (answer) {
                    case kNextBoard:
                        EndAttempt(Ending::kCounted, label);
                        state = LotState::kCountBoard;
                        break;
                    case kNextLot:
                    case kEndOfJob:
                        EndAttempt(Ending::kClosedOut, label);
                        state = CloseLot(run, answer);
                        SaveAttempt();
                        break;
                    case kStopLot:
                        RecordAttempt(Ending::kStopLot);
                        run.result = 1;
                        state = LotState::kLotEnd;
                        break;
                    case kEscape:  // back to the verdict, the slot stays off
                    default:
                        state = LotState::kVerdictPrompt;
                        break;
                }
                break;
            }

            case LotState::kCountBoard:
                CountBoard(run);
                // The lot's last board finishes it: its line goes to the
                // summary now, as at Next Lot, since no later login can.
                if (gwBoardCount > kBoardLimit) AppendSummary(run.summaryPath, *run.header);
                SaveAttempt();
                state = LotState::kLimitCheck;
                break;

            case LotState::kLimitReached:
                AskOperator(" No. Of Board Tested Exceeded The Limit", " The Test Has Been Stopped",
                            kModeContinue, 0x47);
                state = LotState::kLotEnd;
                break;

            case LotState::kLotEnd:
                ShowPanel(run);
                PutLine(12, 5, "Process Has Completed.", 0x70);
                FixturePowerOff();
                return LeaveRun(run.result);
        }
    }
}
