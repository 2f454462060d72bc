#include "testrun/attempt_record.h"

#include <cstdio>
#include <cstring>

#include "shared/fatal_stop.h"

namespace {
using board_record::Ending;
using board_record::RowResult;

// The undo hook is a plain function: it finds the attempt here.
AttemptRecord* gUnderWay = nullptr;
}  // namespace

AttemptRecord::AttemptRecord(const LoginHeader& header, Ending stopEnding)
    : header_(header), stopEnding_(stopEnding) {
    RecordFileName(header.loginDate, path_);
}

// A run cut short from outside the station's own stops (a test's end) must
// leave nothing that points here.
AttemptRecord::~AttemptRecord() {
    if (gUnderWay == this) Detach();
}

void AttemptRecord::Begin(std::int16_t board, const char* serial) {
    attempt_ = {};
    attempt_.powerOn = pc::ReadDosClock();
    attempt_.board = board;
    std::snprintf(attempt_.serial, sizeof attempt_.serial, "%s", serial);
    gUnderWay = this;
    ReportTo(this);
    PushUndo(SaveStopped);
}

void AttemptRecord::AutoTestsRunning(bool running) {
    autoTesting_ = running;
}

void AttemptRecord::Ran(board_record::OptionalTest test) {
    switch (test) {
        case board_record::OptionalTest::kFm:
            attempt_.fmRun = true;
            break;
        case board_record::OptionalTest::kLineIn:
            attempt_.lineInRun = true;
            break;
        case board_record::OptionalTest::kJoystick:
        case board_record::OptionalTest::kMidi:
            attempt_.joyMidiRun = true;  // one option runs both
            break;
    }
}

void AttemptRecord::Verdict(board_record::Verdict verdict) {
    attempt_.verdict = verdict;
}

void AttemptRecord::End(Ending ending, board_record::Label label) {
    Detach();
    HoldStops();
    autoTesting_ = false;
    attempt_.end = pc::ReadDosClock();
    attempt_.label = label;
    attempt_.ending = ending;
}

bool AttemptRecord::Append() {
    return AppendBoardRecord(path_, header_, attempt_);
}

void AttemptRecord::Save() {
    Append();
    ReleaseStops();
}

void AttemptRecord::Record(Ending ending) {
    End(ending);
    Save();
}

void AttemptRecord::RowMark(int row, bool passed) {
    if (row >= 0 && row < board_record::kRowCount)
        attempt_.rows[row] = passed ? RowResult::kPass : RowResult::kFail;
}

// The line as the record keeps it: without the blanks around it or its line end.
void AttemptRecord::FailureLine(const char* text) {
    while (*text == ' ') ++text;
    char* line = attempt_.failureLine;
    std::snprintf(line, sizeof attempt_.failureLine, "%s", text);
    int end = int(std::strlen(line));
    while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\n')) --end;
    line[end] = '\0';
}

void AttemptRecord::RomSum(pc::Word sum) {
    attempt_.romSum = sum;
    attempt_.romSumRead = true;
}

void AttemptRecord::SaveStopped() {
    AttemptRecord& a = *gUnderWay;
    // The row whose test was running when the chip stopped taking bytes
    // failed; one that a stop from outside cut short did not.
    if (a.autoTesting_ && !StoppedFromOutside()) {
        for (RowResult& row : a.attempt_.rows) {
            if (row == RowResult::kNotRun) {
                row = RowResult::kFail;
                break;
            }
        }
    }
    a.Record(a.stopEnding_);
}

void AttemptRecord::Detach() {
    PopUndo(SaveStopped);
    ReportTo(nullptr);
    gUnderWay = nullptr;
}
