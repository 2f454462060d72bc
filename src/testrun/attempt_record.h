// The record of the board attempt under way: begun at the power cycle (or
// as the quick test starts), told by the chip tests what they show, ended by
// the key that ends it and saved. A fatal stop or a stop from outside saves
// it too. From its end to its save a stop from outside waits; for a
// labelled board the lot run holds it off longer, until the lot state files
// are saved after the record.
#pragma once

#include <cstdint>

#include "chip/test_report.h"
#include "files/lot_file.h"
#include "files/record_file.h"
#include "formats/board_record.h"

class AttemptRecord final : public TestReport {
   public:
    // A stop while the attempt is under way ends it with stopEnding: the quick
    // test's record says it was one whatever ended it.
    explicit AttemptRecord(const LoginHeader& header,
                           board_record::Ending stopEnding = board_record::Ending::kStopped);
    ~AttemptRecord();
    AttemptRecord(const AttemptRecord&) = delete;
    AttemptRecord& operator=(const AttemptRecord&) = delete;

    void Begin(std::int16_t board, const char* serial = "");
    // While they run, a stop by the chip fails the row under way.
    void AutoTestsRunning(bool running);
    void Ran(board_record::OptionalTest test);
    void Verdict(board_record::Verdict verdict);
    void End(board_record::Ending ending, board_record::Label label = board_record::Label::kNone);
    // The line appended, on the disk; false after the notice when it is not.
    bool Append();
    void Save();                               // Append, then let a stop come
    const char* Path() const { return path_; }
    void Record(board_record::Ending ending);  // End, then Save

    void RowMark(int row, bool passed) override;
    void FailureLine(const char* text) override;
    void RomSum(pc::Word sum) override;

   private:
    static void SaveStopped();  // the undo hook of the attempt under way
    void Detach();

    const LoginHeader& header_;
    const board_record::Ending stopEnding_;
    char path_[kRecordPathBytes];
    BoardAttempt attempt_ = {};
    bool autoTesting_ = false;
};
