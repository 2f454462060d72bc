/*
 * Builds made-up board attempts from a seed and writes them out as station record files.
 * GenerateAttempts plays out one station after another, day by day, keeping a running clock, lot
 * and board number that decide what the next attempt looks like. AssignSerials may then be run
 * over that list to give boards serials and move some to later boards; it has to come before
 * writing, since RecordLine prints the serial a record holds. WriteStations groups the records by
 * station and month, and relies on their order in the list for the order of lines in a file.
 */
#include "generated.h"

#include "formats/board_record.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <tuple>

namespace linetest {
namespace {

using board_record::Ending;
using board_record::Label;
using board_record::Verdict;
using linereport::Record;
using linereport::RowResult;

const char* const kIrqLines[] = {"gwIntFlag = 0", "gwIntFlag = 1", "gwIntFlag = 2",
                                 "gwIntFlag = 5"};
const char* const kFifoLines[] = {"FIFO Flag for Empty -- Fail", "FIFO RAM Read Test -- Fail",
                                  "FIFO Flag for Full (2) -- Fail"};
const char kStopLine[] = "Test Aborted! Chip's not ready for write.";

// Hours wrap at 24, so 86400 would read 00:00:00; callers cap their times at 23:59:59 to stay
// within the day.
std::string Clock(int seconds) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600 % 24, seconds / 60 % 60,
                  seconds % 60);
    return text;
}

// An inner quote is doubled, as CSV wants it: a"b becomes "a""b".
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// The failure line a failed row shows.
std::string LineOf(int row, std::mt19937* random) {
    // Rows count from 0. Only rows 4 to 6 draw a random number here, so a change to these branches
    // shifts all that the same seed generates afterwards. Other rows give an empty line: the
    // attempt fails with no failure text.
    if (row == 4) return kIrqLines[(*random)() % 4];
    if (row == 5) return (*random)() % 3 ? "DMA Test Fail = 1" : "DMA Test Fail = 2";
    if (row == 6) return kFifoLines[(*random)() % 3];
    return "";
}

}  // namespace

std::vector<Record> GenerateAttempts(int stations, int days, int perDay, unsigned seed) {
    // The standard fixes mt19937's sequence, and the draws use plain remainders rather than
    // library distributions, whose results differ between implementations.
    std::mt19937 random(seed);
    auto percent = [&] { return int(random() % 100); };
    std::vector<Record> out;
    for (int s = 1; s <= stations; ++s) {
        char name[16];
        std::snprintf(name, sizeof name, "GEN-%02d", s);
        // Both run on across days. Stations whose number divides by 3 use the bare lot number, so
        // GEN-03 and GEN-06 both begin with L1, while GEN-02 begins with L2001.
        int lot = 1, board = 1;
        std::map<std::tuple<std::string, std::string, std::string>, int> seen;
        for (int day = 0; day < days; ++day) {
            char date[32];  // room for any int, so the compiler sees no cut
            // Months are cut to 28 days so that each date exists: day 30 gives 2024-05-03. The
            // month passes 12 once days exceeds 252.
            std::snprintf(date, sizeof date, "2024-%02d-%02d", 4 + day / 28, 1 + day % 28);
            // The day starts between 06:00:00 and 06:49:30.
            int clock = 6 * 3600 + percent() * 30;
            // With a small perDay this can fall past the last attempt, and the day then has no
            // break.
            int lunch = perDay / 2 + percent() % 20;
            int lastStart = clock;
            for (int a = 0; a < perDay; ++a) {
                Record r;
                r.station = name;
                r.date = date;
                if (a == lunch) clock += 35 * 60 + percent() * 10;  // a break
                // About one attempt in a hundred starts in the same second as the one before it;
                // otherwise 30 to 327 seconds pass after the previous end.
                if (a > 0) clock = percent() < 1 ? lastStart : clock + 30 + percent() * 3;
                // Attempts that would run past midnight pile up at 23:59:59, keeping the date
                // right; the sequence number tells them apart.
                if (clock >= 24 * 3600 - 1) clock = 24 * 3600 - 1;
                lastStart = clock;
                r.powerOn = Clock(clock);
                r.operatorId = (a < perDay / 2 ? "OP" : "OQ") + std::to_string(s % 4);
                // Lots of the same number at two stations now and then.
                r.lot = "L" + std::to_string(s % 3 == 0 ? lot : s * 1000 + lot);
                // The number moves on only after a counted attempt, so whatever follows an
                // uncounted one is a re-test of the same board.
                r.board = board;
                r.rows.fill(RowResult::kNotRun);
                r.label = Label::kNone;
                // Out of 100: 2 fail at power-on, 1 is stopped by the chip, 9 fail in a row, and
                // 88 pass all rows and go on to a verdict.
                int roll = percent();
                // -1 means that no row failed.
                int failed = -1;
                if (roll < 2) {
                    r.ending = Ending::kPowerOnFailed;
                } else if (roll < 3) {
                    failed = 2;  // the chip stops the station in its ROM read
                    r.failure = kStopLine;
                    r.ending = Ending::kStopped;
                } else if (roll < 12) {
                    failed = int(random() % 10);
                    r.failure = LineOf(failed, &random);
                    int how = percent();
                    r.ending = how < 75   ? Ending::kCounted
                               : how < 80 ? Ending::kClosedOut
                                          : Ending::kEscape;
                    if (r.ending != Ending::kEscape) r.label = Label::kQaFail;
                } else {
                    int how = percent();
                    // Out of 100: 4 fail, 5 re-test, 2 escape, 89 pass. A board failed here has
                    // all rows passed and an empty failure line, yet carries the QaFail label.
                    r.verdict = how < 4    ? Verdict::kFail
                                : how < 9  ? Verdict::kRetest
                                : how < 11 ? Verdict::kEscape
                                           : Verdict::kPass;
                    if (r.verdict == Verdict::kFail) {
                        r.label = Label::kQaFail;
                        r.ending = Ending::kCounted;
                    } else if (r.verdict == Verdict::kRetest) {
                        r.ending = Ending::kRetest;
                    } else if (r.verdict == Verdict::kEscape) {
                        r.ending = Ending::kEscape;
                    } else {
                        int key = percent();
                        r.ending = key < 1   ? Ending::kStopLot
                                   : key < 3 ? Ending::kClosedOut
                                             : Ending::kCounted;
                        if (r.ending != Ending::kStopLot) r.label = Label::kQaOk;
                    }
                }
                // With failed at 4, rows 0 to 3 pass, row 4 fails and the rest stay not run; with
                // -1 all pass. After a power-on failure the rows keep the kNotRun they were filled
                // with.
                if (r.ending != Ending::kPowerOnFailed)
                    for (int row = 0; row < linereport::kRows; ++row)
                        r.rows[std::size_t(row)] = failed < 0 || row < failed ? RowResult::kPass
                                                   : row == failed       ? RowResult::kFail
                                                                         : RowResult::kNotRun;
                // Row 2 is the ROM read, so an attempt that failed there has no sum to show.
                r.romSum = r.ending == Ending::kPowerOnFailed || failed == 2 ? "" : "3f2a";
                // Tenths of a second: 0.5 to 1.4 s for a power-on failure, 10.0 to 259.9 s for the
                // others.
                r.tenths = r.ending == Ending::kPowerOnFailed ? 5 + percent() % 10
                                                               : 100 + int(random() % 2500);
                r.end = Clock(std::min(clock + r.tenths / 10, 24 * 3600 - 1));
                // The first attempt with this station, date and start gets 0, the next 1.
                r.sequence = seen[{r.station, r.date, r.powerOn}]++;
                if (r.Counted()) {
                    ++board;
                    // A lot ends when it is closed out or after its board 150, and the next starts
                    // again at board 1.
                    if (r.ending == Ending::kClosedOut || board > 150) {
                        board = 1;
                        ++lot;
                    }
                }
                clock += r.tenths / 10;
                out.push_back(std::move(r));
            }
        }
    }
    return out;
}

void AssignSerials(std::vector<Record>* attempts, unsigned seed) {
    std::mt19937 random(seed);
    using Board = std::tuple<std::string, std::string, int>;  // station, lot identity, board
    // Keyed by board, not attempt, so re-tests share what the first attempt was given.
    std::map<Board, std::string> serials;
    std::map<Board, std::pair<std::string, bool>> ends;  // a board's last day, and failed
    std::vector<Board> order;  // as the boards first came
    int next = 1;
    for (const Record& r : *attempts) {
        Board b{r.station, linereport::LotIdOf(r), r.board};
        if (!serials.count(b)) {
            order.push_back(b);
            // ISO dates compare correctly as text. A board first seen in GEN-01's first two days
            // keeps its empty serial even if it is re-tested later.
            bool off = r.station == "GEN-01" && r.date < "2024-04-03";
            serials[b] = off ? "" : "SN-" + std::to_string(next++);
        }
        // Later counted attempts overwrite earlier ones, leaving the last result. A board that was
        // never counted has no entry and takes no part in the rework below.
        if (r.Counted()) ends[b] = {r.date, r.label == Label::kQaFail};
    }
    // A failed board comes back, reworked, as a later board elsewhere.
    std::map<Board, bool> taken;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const Board& failed = order[i];
        auto end = ends.find(failed);
        // The coin toss comes last, so a number is drawn only for failed boards that have a
        // serial.
        if (end == ends.end() || !end->second.second || serials[failed].empty() || random() % 2)
            continue;
        // Takes the first board further down the list that is at another station, ended on a later
        // day, has a serial and was not already given one. If none fits, the failed board simply
        // does not return. As the search only looks forward, a reworked board that fails again can
        // pass the same serial on when its own turn comes.
        for (std::size_t j = i + 1; j < order.size(); ++j) {
            const Board& later = order[j];
            auto laterEnd = ends.find(later);
            if (std::get<0>(later) == std::get<0>(failed) || taken[later] ||
                serials[later].empty() || laterEnd == ends.end() ||
                laterEnd->second.first <= end->second.first)
                continue;
            std::string serial = serials[failed];
            if (random() % 3 == 0)
                for (char& c : serial) c = char(std::tolower(static_cast<unsigned char>(c)));
            // The later board's own number is dropped, which leaves a gap in the numbering.
            serials[later] = serial;
            taken[later] = true;
            break;
        }
    }
    // Written back only now, when all moves are settled, so that all attempts of a board agree.
    for (Record& r : *attempts) r.serial = serials[{r.station, linereport::LotIdOf(r), r.board}];
}

std::string RecordFileHeader() {
    return std::string(board_record::HeaderLine()) + "\r\n";
}

std::string RecordLine(const Record& r) {
    // The fields must stand in the order of HeaderLine(). Station, operator, lot, failure and
    // serial are quoted because they are free text.
    std::string line = Quoted(r.station) + "," + r.date + "," + r.powerOn + "," + r.end + "," +
                       Quoted(r.operatorId) + "," + Quoted(r.lot) + "," + std::to_string(r.board);
    for (RowResult row : r.rows) line += std::string(",") + board_record::Word(row);
    // Tenths are printed with whole-number arithmetic: 1234 becomes 123.4.
    line += "," + Quoted(r.failure) + "," + r.romSum + "," + r.optionalTests + "," +
            board_record::Word(r.verdict) + "," + board_record::Word(r.label) + "," +
            board_record::Word(r.ending) + "," + std::to_string(r.tenths / 10) + "." +
            std::to_string(r.tenths % 10);
    // Without a serial the comma goes too, so the line is one field shorter.
    if (!r.serial.empty()) line += "," + Quoted(r.serial);
    return line + "\r\n";
}

std::vector<std::string> WriteStations(const std::string& root,
                                       const std::vector<Record>& attempts) {
    // Maps sort by name, so the directories come back in station order, not in the order of the
    // attempts.
    std::map<std::string, std::map<std::string, std::string>> files;  // station: name: bytes
    for (const Record& r : attempts) {
        // An attempt of 2024-04-01 goes to rec0424.csv: month first, then the year's last two
        // digits.
        std::string& bytes =
            files[r.station]["rec" + r.date.substr(5, 2) + r.date.substr(2, 2) + ".csv"];
        if (bytes.empty()) bytes = RecordFileHeader();
        bytes += RecordLine(r);
    }
    std::vector<std::string> dirs;
    for (const auto& [station, months] : files) {
        std::string dir = root + "/" + station;
        std::filesystem::create_directories(dir + "/records");
        for (const auto& [name, bytes] : months)
            std::ofstream(dir + "/records/" + name, std::ios::binary) << bytes;
        // The station's directory is returned, not the records folder inside it.
        dirs.push_back(dir);
    }
    return dirs;
}

}  // namespace linetest
