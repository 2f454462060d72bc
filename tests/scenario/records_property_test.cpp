// Random operator runs of the whole program against an independent count of
// the QA labels given. An operator that reads the screen answers every
// prompt with a random key (labels, Esc, X, re-test, repeats, keys the box
// does not take), logs in to the same lot or another one typed in many ways
// (LASTFILE, blanks before or after it, another case), presses Esc during
// the automatic tests, and quits; the boards in the slot have random bench
// faults, and the program is started again between runs, now and then on a
// later day. After each run:
// - every lot state file holds exactly the boards of its lot that got a
//   label through 7, 8 or 9, and tmp/lastfile the last one saved;
// - every summary line holds its lot's running totals at its close (Next
//   Lot, End Of Job, or the board that takes it to its limit), one a close;
// - sumprint.exe's totals of each month are the boards first reported in it;
// - the board records hold one counted or closed-out record for each
//   labelled board, in its lot, with its number, its label and the serial
//   number typed for it: every other program run asks for serials
//   (station.cfg), and the operator answers with one of a few (so that a lot
//   has some twice), an empty one, one too long, or Esc.
//
// ZQ_RECORDS_SEED=N runs that seed alone (a failure names its seed);
// ZQ_RECORDS_SEEDS=N runs N seeds (default 12).
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "bench/bench_config.h"
#include "scenario/station_process.h"
#include "summary_report.h"
#include "support/record_fields.h"
#include "support/virtual_pc.h"

namespace {

namespace fs = std::filesystem;
using scenario::StationDirectory;
using Reaction = vpc::ScriptedOperator::Reaction;

// tested, passed, failed and the ten item counts, as the files hold them.
using Counts = std::array<int, 13>;

Counts& operator+=(Counts& a, const Counts& b) {
    for (std::size_t i = 0; i < a.size(); ++i) a[i] += b[i];
    return a;
}

std::string Text(const Counts& c) {
    std::string text;
    for (int n : c) text += " " + std::to_string(n);
    return text;
}

std::string TrimRight(const std::string& text) {
    std::size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? "" : text.substr(0, end + 1);
}

std::string Trim(const std::string& text) {
    std::size_t start = text.find_first_not_of(' ');
    return start == std::string::npos ? "" : TrimRight(text.substr(start));
}

// The lot a typed lot number is, as a DOS name: blanks before and after it
// are none of it, case does not count, and the blank lot is a lot of its own.
std::string LotKey(const std::string& lot) {
    std::string key = Trim(lot);
    for (char& c : key) c = char(std::toupper(static_cast<unsigned char>(c)));
    return key.empty() ? "(the blank lot)" : key;
}

// The login a board was counted under, as the login form showed it.
struct Login {
    std::string lot, op, date, time;  // date MM/DD/YY, time HH:MM:SS
};

std::string SummaryName(const std::string& date) {
    return "sum" + date.substr(0, 2) + date.substr(6, 2) + ".txt";
}

// What the records must hold, from the labels the operator gave alone.
struct Model {
    struct Saved {
        Login login;
        Counts counts{};
    };
    struct Close {
        std::string lotKey, date, op;
        Counts counts;
    };
    // A board that got its label: its lot, its number in the lot, its label
    // and its serial number ("" when none was asked for).
    struct Labelled {
        std::string lotKey;
        int board;
        std::string label;
        std::string serial;
        bool operator<(const Labelled& o) const {
            return std::tie(lotKey, board, label, serial) <
                   std::tie(o.lotKey, o.board, o.label, o.serial);
        }
    };
    std::map<std::string, Saved> lots;                 // by lot key: its counts, last saved under
    std::map<std::string, Counts> pending;             // boards not yet in a summary line
    std::map<std::string, std::vector<Close>> closes;  // by summary file, in order
    std::map<std::string, Counts> monthTotals;         // boards first in a line there
    std::multiset<Labelled> labelled;                  // every board labelled
    Saved last;
    bool anySaved = false;
    Login form;  // the fields last submitted, which the form offers next
    bool formKnown = false;

    // A blank field may be an empty one, which product.men cannot give back
    // (it then gives its defaults), so only texts are known to come back.
    void Submit(const Login& login) {
        form = login;
        formKnown = !login.lot.empty() && !login.op.empty();
    }

    void Label(const Login& login, bool passed, int item, const std::string& serial) {
        Counts board{};
        board[0] = 1;
        board[passed ? 1 : 2] = 1;
        if (item >= 0) board[3 + item] = 1;
        std::string key = LotKey(login.lot);
        Saved& saved = lots[key];
        saved.counts += board;
        saved.login = login;
        labelled.insert({key, saved.counts[0], passed ? "QA OK" : "QA Fail", serial});
        pending[key] += board;
        last = saved;
        anySaved = true;
    }
    void CloseLot(const Login& login) {
        std::string key = LotKey(login.lot);
        std::string file = SummaryName(login.date);
        closes[file].push_back({key, login.date.substr(0, 5), Trim(login.op), lots[key].counts});
        monthTotals[file] += pending[key];
        pending[key] = {};
    }
};

// What the child's operator did, one event a line, for the parent's model.
void ApplyEvents(Model& model, const std::string& events) {
    std::size_t at = 0;
    while (at < events.size()) {
        std::size_t end = events.find('\n', at);
        std::vector<std::string> fields;
        std::size_t from = at;
        for (std::size_t tab; (tab = events.find('\t', from)) < end; from = tab + 1)
            fields.push_back(events.substr(from, tab - from));
        fields.push_back(events.substr(from, end - from));
        at = end + 1;
        if (fields.size() < 5) continue;
        Login login{fields[1], fields[2], fields[3], fields[4]};
        if (fields[0] == "label")
            model.Label(login, fields[5] == "P", std::stoi(fields[6]),
                        fields.size() > 7 ? fields[7] : "");
        else if (fields[0] == "close")
            model.CloseLot(login);
        else if (fields[0] == "login")
            model.Submit(login);
    }
}

// --- the boards

constexpr int kPasses = -1;   // passes the automatic tests
constexpr int kNoItem = 10;   // fails the reset or identification: failed only
constexpr int kNoPower = 11;  // the slot does not power: the lot run stops
constexpr int kFatal = 12;    // the chip stops taking bytes: the program ends

struct BoardKind {
    const char* fault;  // nullptr: a healthy board
    bench::Setting value;
    const char* fault2;
    bench::Setting value2;
    int item;  // the item its automatic failure adds, or one of the above
};

const BoardKind kBoards[] = {
    {nullptr, 0, nullptr, 0, kPasses},
    {"reset_reply", 0x00, nullptr, 0, kNoItem},
    {"busy_always", 1, nullptr, 0, kNoItem},
    {"reset_reply", 0x00, "reset_reply_from", 3, 0},
    {"irq_none", 1, nullptr, 0, 1},
    {"irq_extra", 1, nullptr, 0, 1},
    {"dma_bad_answer", 2, nullptr, 0, 2},
    {"fifo_drop_byte", 1, nullptr, 0, 3},
    {"register_a4", 0x01, nullptr, 0, 4},
    {"speaker_stuck_off", 1, nullptr, 0, 5},
    {"mixer_register", 0x04, nullptr, 0, 6},
    {"midi_lost_bits", 1, nullptr, 0, kPasses},  // shows only on the MIDI screen
    {"slot_no_power", 1, nullptr, 0, kNoPower},
    {"busy_polls", 10, nullptr, 0, kFatal},
};

// --- the operator

const char kMenu[] = "Please select the choice.";
const char kAutoFail[] = " The board failed auto-test.";
const char kVerdict[] = " OK to pass the test?";
const char kPassed[] = " The Board Passed Test.";
const char kFailed[] = " The Board Failed Test.";
const char kPowerFailed[] = " Power_on of test fixture has failed.";
const char kLimit[] = " No. Of Board Tested Exceeded The Limit";

constexpr int kLotLimit = 500;

const char* const kLotNumbers[] = {"L0042", "l0042",    " L0042", "A/B", "A:B", "A_B",   "A%2FB",
                                   "LOT 7", "LASTFILE", "FULL",   "AB",  "",    "L0043"};
constexpr int kLotChoices = int(sizeof kLotNumbers / sizeof kLotNumbers[0]);
const char* const kOperators[] = {"AB1", "CD2", "Q"};
const char kSerialPrompt[] = " Board Serial Number: ";
const char* const kSerials[] = {"SN-1", "SN-2", "sn-2", "A,\"3\"", "0000000000000000000000000000004"};

class Operator {
   public:
    Operator(unsigned seed, Model model, int actions)
        : random_(seed), model_(std::move(model)), actions_(actions) {}

    Reaction React(vpc::VirtualPc& pc);
    void PowerOn(bench::BenchConfig& bench);

    std::string events;  // for the parent
    bool quit = false;
    bool fatalBoard = false;

   private:
    int Pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random_); }
    bool Chance(int percent) { return Pick(100) < percent; }
    Reaction AtForm(vpc::VirtualPc& pc);
    Reaction AtLabel(vpc::VirtualPc& pc, bool passed, int item);
    Reaction AtSerial(vpc::VirtualPc& pc);
    // A few of the keys still to type: the key buffer holds 15.
    Reaction TypeSome(vpc::VirtualPc& pc);
    void Event(const char* kind, const std::string& more = "") {
        events += std::string(kind) + "\t" + login_.lot + "\t" + login_.op + "\t" + login_.date +
                  "\t" + login_.time + more + "\n";
    }
    void ExpectPanel(vpc::VirtualPc& pc);

    std::mt19937 random_;
    Model model_;  // the parent's, kept up to date to check the panel
    int actions_;  // left before the operator heads for Quit
    Login login_;
    const BoardKind* board_ = &kBoards[0];
    bool newBoard_ = true;
    bool onAutoTests_ = false;    // this start of the automatic tests was seen
    std::vector<pc::Word> form_;  // keys still to type into the login form
    bool typing_ = false;         // the form is being filled
    bool fromMenu_ = false;       // the form was opened from the main menu
    std::string serial_;          // of the board under test, as the station takes it
    // A hand's next key at a box comes later than a scanner's: with serials
    // on, a box takes no key that another follows within two ticks.
    std::uint64_t nextBoxKeyAt_ = 0;
    void AtBox(vpc::VirtualPc& pc) { nextBoxKeyAt_ = pc.Micros() + 3 * vpc::kTickMicros; }
};

void Operator::PowerOn(bench::BenchConfig& bench) {
    if (newBoard_) {
        // Mostly good boards, few that stop the lot or the program.
        int roll = Pick(100);
        if (roll < 45)
            board_ = &kBoards[0];
        else if (roll < 48)
            board_ = &kBoards[12];
        else if (roll < 50)
            board_ = &kBoards[13];
        else
            board_ = &kBoards[1 + Pick(11)];
        newBoard_ = false;
    }
    bench.faults = bench::Faults{};
    if (board_->fault) {
        EXPECT_TRUE(bench.SetFault(board_->fault, board_->value));
    }
    if (board_->fault2) {
        EXPECT_TRUE(bench.SetFault(board_->fault2, board_->value2));
    }
    fatalBoard = board_->item == kFatal;
}

// The panel of the board under test: its number and the lot's counts so far.
void Operator::ExpectPanel(vpc::VirtualPc& pc) {
    const Counts& c = model_.lots[LotKey(login_.lot)].counts;
    if (!serial_.empty()) {
        EXPECT_EQ(TrimRight(pc.Text(1, 34, 41)), " Serial: " + serial_) << pc.Dump();
    }
    auto number = [&](int row, int column) { return Trim(pc.Text(row, column, 6)); };
    EXPECT_EQ(number(2, 25), std::to_string(c[0] + 1)) << login_.lot << "\n" << pc.Dump();
    EXPECT_EQ(number(2, 70), std::to_string(c[0]));
    EXPECT_EQ(number(3, 70), std::to_string(c[1]));
    EXPECT_EQ(number(4, 70), std::to_string(c[2]));
}

Reaction Operator::React(vpc::VirtualPc& pc) {
    if (pc.KeysWaiting() > 0 || pc.Micros() < nextBoxKeyAt_) return Reaction::kWait;
    bool done = actions_ <= 0;
    // The prompt box's first message on row 12, its second on row 13.
    auto box = [&](const char* text) {
        int length = int(std::strlen(text));
        return pc.Text(12, 6, length) == text || pc.Text(13, 6, length) == text;
    };
    if (pc.ScreenContains(kMenu)) {
        onAutoTests_ = false;
        if (done) {
            pc.Type("q");
            quit = true;
            return Reaction::kDone;
        }
        --actions_;
        pc.Type(" ");
        fromMenu_ = true;
        return Reaction::kActed;
    }
    if (box(kAutoFail)) {
        ExpectPanel(pc);
        return AtLabel(pc, false, board_->item <= 6 ? board_->item : -1);
    }
    if (box(kPassed)) return AtLabel(pc, true, -1);
    if (box(kFailed)) return AtLabel(pc, false, 9);
    if (box(kVerdict)) {
        onAutoTests_ = false;
        --actions_;
        static const char* const keys[] = {"0", "0", "0", "+",    "+", "1",
                                           "2", "3", "4", "\x1b", "7"};
        pc.Type(done ? (Chance(70) ? "0" : "+") : keys[Pick(11)]);
        AtBox(pc);
        return Reaction::kActed;
    }
    if (pc.Text(6, 3, int(std::strlen(kSerialPrompt))) == kSerialPrompt) return AtSerial(pc);
    if (box(kPowerFailed) || box(kLimit)) {
        onAutoTests_ = false;
        --actions_;
        if (box(kPowerFailed)) newBoard_ = true;  // the operator sees to the slot
        pc.Type(Chance(70) ? " " : "\x1b");
        AtBox(pc);
        return Reaction::kActed;
    }
    // The form, and not what a lot run stopped at its limit left of it.
    if (pc.Text(14, 16, 11) == "Lot Number:" && pc.ScreenContains(" Test Entry Window ") &&
        !pc.ScreenContains("Process Has Completed.")) {
        onAutoTests_ = false;
        return AtForm(pc);
    }
    // A board's tests just begun: the list is up, the first test has no
    // mark yet (the screen of the board before stays up while it is saved).
    if (pc.Text(5, 3, 19) == " Automatic testing " && pc.Char(7, 25) == ' ' && !onAutoTests_) {
        onAutoTests_ = true;
        ExpectPanel(pc);
        // Esc while the first tests run stops the lot run at once.
        if (!done && Chance(6)) {
            --actions_;
            pc.Press(pc::key::kEscape);
            return Reaction::kActed;
        }
    }
    return Reaction::kWait;
}

Reaction Operator::AtLabel(vpc::VirtualPc& pc, bool passed, int item) {
    onAutoTests_ = false;
    --actions_;
    int roll = Pick(100);
    char key = roll < 55   ? '7'
               : roll < 70 ? '8'
               : roll < 78 ? '9'
               : roll < 85 ? 'X'
               : roll < 95 ? '\x1b'
                           : 'x';
    if (actions_ <= 0) key = Chance(50) ? '9' : 'X';
    pc.Type(std::string(1, key));
    AtBox(pc);
    if (key == '7' || key == '8' || key == '9') {
        Event("label", std::string("\t") + (passed ? "P" : "F") + "\t" + std::to_string(item) +
                           "\t" + serial_);
        model_.Label(login_, passed, item, serial_);
        newBoard_ = true;  // the labelled board comes out
        // The lot's 500th board closes it, whichever label key counted it.
        if (key != '7' || model_.lots[LotKey(login_.lot)].counts[0] >= kLotLimit) {
            Event("close");
            model_.CloseLot(login_);
        }
    }
    return Reaction::kActed;
}

// The serial number of the board going in: one of a few, so that a lot has
// some twice, typed with blanks around it, or an answer that is asked again
// (empty, too long), or Esc, which ends the lot run.
Reaction Operator::AtSerial(vpc::VirtualPc& pc) {
    onAutoTests_ = false;
    if (!form_.empty()) return TypeSome(pc);
    --actions_;
    std::string serial = kSerials[Pick(5)];
    int roll = actions_ <= 0 ? 0 : Pick(100);
    if (roll >= 94) {
        pc.Press(pc::key::kEscape);
        return Reaction::kActed;
    }
    std::string typed = roll < 70   ? serial
                        : roll < 78 ? "  " + serial + " "
                        : roll < 86 ? ""
                                    : std::string(33, 'L');
    if (roll < 78) serial_ = serial;  // taken; the others are asked again
    for (char c : typed) form_.push_back(pc::key::ForChar(c));
    form_.push_back(pc::key::kEnter);
    return TypeSome(pc);
}

Reaction Operator::TypeSome(vpc::VirtualPc& pc) {
    std::size_t count = std::min<std::size_t>(8, form_.size());
    for (std::size_t i = 0; i < count; ++i) pc.Press(form_[i]);
    form_.erase(form_.begin(), form_.begin() + long(count));
    return Reaction::kActed;
}

// Fills the form as a new showing asks: the operator ID kept or typed, the
// lot number kept, typed over, cleared and typed, with blanks after it, with
// a gap typed past its end, or with bars and semicolons that the form refuses.
Reaction Operator::AtForm(vpc::VirtualPc& pc) {
    if (!typing_) {
        // Each showing offers the operator ID and lot number submitted last.
        if (model_.formKnown) {
            EXPECT_EQ(TrimRight(pc.Text(11, 35, 16)), model_.form.op) << pc.Dump();
            EXPECT_EQ(TrimRight(pc.Text(14, 35, 16)), model_.form.lot);
        }
        if (actions_ <= 0 || Chance(5)) {
            pc.Press(pc::key::kEscape);
            return Reaction::kActed;
        }
        --actions_;
        typing_ = true;
        form_.clear();
        auto type = [this](const std::string& text) {
            for (char c : text) form_.push_back(pc::key::ForChar(c));
        };
        auto times = [this](int count, pc::Word key) { form_.insert(form_.end(), count, key); };
        // The form opens in the operator ID, and comes back after a lot run
        // in the lot number.
        if (!fromMenu_) form_.push_back(pc::key::kUp);
        if (Chance(30)) {
            times(3, pc::key::kDelete);
            type(kOperators[Pick(3)]);
        }
        if (Chance(5)) type("|;");
        form_.push_back(pc::key::kTab);
        std::string lot = kLotNumbers[Pick(kLotChoices)];
        switch (Pick(7)) {
            case 0:  // Enter on what the form shows
                break;
            case 1:  // typed over whatever stands there
                type(lot);
                break;
            case 2:
            case 3:
                times(8, pc::key::kDelete);
                type(lot);
                break;
            case 4:  // with blanks after it
                times(8, pc::key::kDelete);
                type(lot + std::string(std::size_t(Pick(4)), ' '));
                break;
            case 5:  // past the end of what stands there
                times(2 + Pick(4), pc::key::kRight);
                type(lot.substr(0, 2));
                break;
            default:  // refused characters in it
                times(8, pc::key::kDelete);
                type(lot.substr(0, 1) + (Chance(50) ? "|" : ";") + lot.substr(lot.empty() ? 0 : 1));
                break;
        }
    }
    if (!form_.empty()) return TypeSome(pc);
    // The lot is the one the form shows.
    login_ = {TrimRight(pc.Text(14, 35, 16)), TrimRight(pc.Text(11, 35, 16)), pc.Text(5, 28, 8),
              pc.Text(6, 28, 8)};
    typing_ = false;
    fromMenu_ = false;
    Event("login");
    model_.Submit(login_);
    pc.Press(pc::key::kEnter);
    return Reaction::kActed;
}

// --- the records read back

// A lot state line by its shape; false when it has none.
bool ReadStateLine(const std::string& line, Model::Saved* saved) {
    static const std::regex shape(
        R"(^(.*) (\d\d/\d\d/\d\d) (\d\d:\d\d:\d\d) (.*?)((?: +-?\d+){13})$)");
    std::smatch m;
    if (!std::regex_match(line, m, shape)) return false;
    saved->login = {Trim(m[1]), Trim(m[4]), m[2], m[3]};
    std::string numbers = m[5];
    const char* p = numbers.c_str();
    for (int& n : saved->counts) n = int(std::strtol(p, const_cast<char**>(&p), 10));
    return true;
}

// The lot lines of a summary file, in order.
std::vector<Model::Close> ReadSummary(const std::string& text) {
    static const std::regex shape(R"(^(.*) (\d\d/\d\d) (.*?)((?: +-?\d+){13})\r$)");
    std::vector<Model::Close> lines;
    std::size_t at = 0;
    for (int number = 0; at < text.size(); ++number) {
        std::size_t end = text.find('\n', at);
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (number < 3) continue;  // title, legend, rule
        std::smatch m;
        if (!std::regex_match(line, m, shape)) {
            ADD_FAILURE() << "not a lot line: " << line;
            continue;
        }
        Model::Close close{LotKey(Trim(m[1])), m[2], Trim(m[3]), {}};
        std::string numbers = m[4];
        const char* p = numbers.c_str();
        for (int& n : close.counts) n = int(std::strtol(p, const_cast<char**>(&p), 10));
        lines.push_back(close);
    }
    return lines;
}

// The counted and closed-out records of every month, as the model has its boards.
std::multiset<Model::Labelled> LabelledRecords(const StationDirectory& dir) {
    std::multiset<Model::Labelled> labelled;
    for (const auto& entry : fs::directory_iterator(dir.Path() + "/records")) {
        std::string bytes = scenario::FileBytes(entry.path().string());
        std::vector<std::string> names;
        for (std::size_t at = 0, end; (end = bytes.find("\r\n", at)) != std::string::npos;
             at = end + 2) {
            std::vector<std::string> fields = vpc::RecordFields(bytes.substr(at, end - at));
            if (names.empty()) {
                names = fields;
                continue;
            }
            EXPECT_EQ(fields.size(), names.size()) << bytes.substr(at, end - at);
            std::map<std::string, std::string> r;
            for (std::size_t f = 0; f < names.size() && f < fields.size(); ++f)
                r[names[f]] = fields[f];
            if (r["ending"] == "counted" || r["ending"] == "closed out")
                labelled.insert({LotKey(r["lot"]), std::stoi(r["board"]), r["label"], r["serial"]});
        }
        EXPECT_FALSE(names.empty()) << entry.path() << " has no header";
    }
    return labelled;
}

std::string Text(const std::multiset<Model::Labelled>& boards) {
    std::string text;
    for (const Model::Labelled& b : boards)
        text += "[" + b.lotKey + "] " + std::to_string(b.board) + " " + b.label + " " + b.serial +
                "\n";
    return text;
}

void ExpectRecords(const StationDirectory& dir, const Model& model) {
    // Each lot has one file, holding all its labelled boards.
    std::map<std::string, Model::Saved> files;
    for (const auto& entry : fs::directory_iterator(dir.Path() + "/tmp")) {
        std::string name = entry.path().filename().string();
        if (name == "lastfile") continue;
        Model::Saved saved;
        std::string line = scenario::FileBytes(entry.path().string());
        ASSERT_TRUE(ReadStateLine(line, &saved)) << name << ": " << line;
        std::string key = LotKey(saved.login.lot);
        EXPECT_EQ(files.count(key), 0u) << "a second file of lot [" << key << "]: " << name;
        files[key] = saved;
    }
    for (const auto& [key, expected] : model.lots) {
        auto found = files.find(key);
        if (found == files.end()) {
            ADD_FAILURE() << "no file holds lot [" << key << "]";
            continue;
        }
        const Model::Saved& saved = found->second;
        EXPECT_EQ(Text(saved.counts), Text(expected.counts)) << "lot [" << key << "]";
        EXPECT_EQ(saved.login.date + " " + saved.login.time + " " + saved.login.op,
                  expected.login.date + " " + expected.login.time + " " + Trim(expected.login.op))
            << "lot [" << key << "]";
    }
    EXPECT_EQ(files.size(), model.lots.size()) << "files of lots nobody labelled a board in";
    if (model.anySaved) {
        Model::Saved last;
        ASSERT_TRUE(ReadStateLine(dir.Bytes("tmp/lastfile"), &last));
        EXPECT_EQ(LotKey(last.login.lot), LotKey(model.last.login.lot));
        EXPECT_EQ(Text(last.counts), Text(model.last.counts));
    }

    // Each summary line holds its lot's totals at its close, in order.
    std::set<std::string> summaries;
    for (const auto& entry : fs::directory_iterator(dir.Path() + "/summary"))
        summaries.insert(entry.path().filename().string());
    std::set<std::string> expectedSummaries;
    for (const auto& [file, closes] : model.closes) expectedSummaries.insert(file);
    EXPECT_EQ(summaries, expectedSummaries);
    for (const auto& [file, closes] : model.closes) {
        std::vector<Model::Close> lines = ReadSummary(dir.Bytes("summary/" + file));
        ASSERT_EQ(lines.size(), closes.size()) << file;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(
                lines[i].lotKey + " " + lines[i].date + " " + lines[i].op + Text(lines[i].counts),
                closes[i].lotKey + " " + closes[i].date + " " + closes[i].op +
                    Text(closes[i].counts))
                << file << " lot line " << i + 1;
        }
    }

    // sumprint.exe's totals of each month: the boards first reported there.
    std::string folder;
    std::vector<zqtools::MonthReport> reports;
    ASSERT_TRUE(zqtools::FindReports(dir.Path(), &folder, &reports));
    for (const zqtools::MonthReport& report : reports) {
        std::vector<std::string> unread;
        zqtools::EarlierLines earlier =
            zqtools::ReadEarlierLines(dir.Path(), reports, report, &unread);
        std::string text, error;
        ASSERT_TRUE(zqtools::ReadReportText(dir.Path() + "/" + report.path, &text, &error));
        zqtools::Report parsed = zqtools::ParseReport(text, earlier);
        Counts totals{int(parsed.totals.tested), int(parsed.totals.passed),
                      int(parsed.totals.failed)};
        for (int i = 0; i < zqtools::kItemColumns; ++i)
            totals[3 + std::size_t(i)] = int(parsed.totals.items[i]);
        auto expected = model.monthTotals.find(report.name);
        ASSERT_NE(expected, model.monthTotals.end()) << report.name;
        EXPECT_EQ(Text(totals), Text(expected->second)) << "sumprint's totals of " << report.name;
        EXPECT_TRUE(unread.empty());
    }

    // One counted or closed-out record for each labelled board.
    EXPECT_EQ(Text(LabelledRecords(dir)), Text(model.labelled)) << "the board records";
}

// A lot from before these runs, three boards short of its limit.
const char kFullLot[] =
    "    FULL 11/30/90 07:00:00 ZZ9   497   490     7   1   0   2   0   0   0   0   0   0   4";

void RunSeed(unsigned seed) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " (ZQ_RECORDS_SEED=" + std::to_string(seed) +
                 " repeats it)");
    StationDirectory dir;
    scenario::WriteFile(dir.Path() + "/tmp/FULL.bak", kFullLot);
    Model model;
    ASSERT_TRUE(ReadStateLine(kFullLot, &model.lots[LotKey("FULL")]));
    model.pending[LotKey("FULL")] = model.lots[LotKey("FULL")].counts;  // in no summary line yet

    std::mt19937 random(seed);
    int day = 26;  // of December 1990, on to January
    for (int run = 0; run < 4; ++run) {
        SCOPED_TRACE("program run " + std::to_string(run + 1));
        day += std::uniform_int_distribution<int>(0, 3)(random);
        int actions = std::uniform_int_distribution<int>(8, 40)(random);
        // Every other program run asks each board's serial number.
        if (run % 2 == 1)
            scenario::WriteFile(dir.Path() + "/station.cfg", "serial = on\r\n");
        else
            fs::remove(dir.Path() + "/station.cfg");
        auto op = std::make_shared<Operator>(seed * 100 + unsigned(run), model, actions);
        scenario::ProgramRun result = scenario::RunStationProgram(
            dir.Path(),
            [op, day](vpc::VirtualPc& pc) {
                int month = day <= 31 ? 12 : 1;
                pc.SetDateTime(month == 12 ? 1990 : 1991, month, month == 12 ? day : day - 31, 8, 0,
                               0);
                pc.SetIdleLimit(60ull * 1000000);
                pc.Bench().SetSlotPowerHook(
                    [op](bench::BenchConfig& bench) { op->PowerOn(bench); });
                pc.op().React([op](vpc::VirtualPc& pc) { return op->React(pc); },
                              "the operator at work");
            },
            [op](vpc::VirtualPc&, int) {
                return op->events + (op->quit ? "quit\n" : "") + (op->fatalBoard ? "fatal\n" : "");
            });
        EXPECT_TRUE(result.checksPassed);
        bool quit = result.report.find("quit\n") != std::string::npos;
        bool fatal = result.report.find("fatal\n") != std::string::npos;
        EXPECT_EQ(result.exitCode, quit ? 0 : 1) << result.report;
        if (!quit) {
            EXPECT_TRUE(fatal) << "the program ended without a fatal board";
        }
        ApplyEvents(model, result.report);
        ExpectRecords(dir, model);
        if (testing::Test::HasFailure()) return;
    }
}

TEST(Records, HoldEveryLabelledBoardOnceWhateverTheOperatorDoes) {
    if (const char* one = std::getenv("ZQ_RECORDS_SEED")) {
        RunSeed(unsigned(std::strtoul(one, nullptr, 10)));
        return;
    }
    const char* count = std::getenv("ZQ_RECORDS_SEEDS");
    unsigned seeds = count ? unsigned(std::strtoul(count, nullptr, 10)) : 12;
    for (unsigned seed = 1; seed <= seeds && !HasFailure(); ++seed) RunSeed(seed);
}

}  // namespace
