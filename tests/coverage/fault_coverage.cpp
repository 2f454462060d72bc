/*
 * Runs the station program against a simulated PC whose bench misbehaves in a chosen way, and
 * boils down what happened to a few strings. Cases() lays out the list, RunCase() runs one entry
 * and Table() prints the results. During a run an Operator polls the screen, types the keys and
 * gathers what it sees in a Seen. When the program exits, What() turns that Seen and the final
 * screen into two lines of text, which RunCase() splits again. The lot count does not come from
 * the screen: LotCount() reads it from a file once the run is over.
 */
#include "coverage/fault_coverage.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string_view>

#include "scenario/station_process.h"
#include "support/virtual_pc.h"

namespace coverage {
namespace {

using bench::kNone;

// The cases: every fault with a value that makes it misbehave, and where a
// setting only changes how another fault shows, the two together.
const FaultCase kCases[] = {
    {"reset_reply", {{"reset_reply", 0x00}}},
    {"reset_reply_from", {{"reset_reply", 0x00}, {"reset_reply_from", 3}}},
    {"no_reply", {{"no_reply", 1}}},
    {"busy_polls", {{"busy_polls", 10}}},
    {"busy_always", {{"busy_always", 1}}},
    {"version_major", {{"version_major", 2}}},
    {"version_minor", {{"version_minor", 0}}},
    {"id_byte1", {{"id_byte1", 0x00}}},
    {"id_byte2", {{"id_byte2", 0x00}}},
    {"id_byte2", {{"version_major", 2}, {"id_byte1", 0x00}, {"id_byte2", 0x00}}},
    {"rom_bad_byte", {{"rom_bad_byte", 1}}},
    {"register_a4", {{"register_a4", 0x01}}},
    {"register_a5", {{"register_a5", 0x00}}},
    {"register_b4", {{"register_b4", 0x00}}},
    {"speaker_stuck_off", {{"speaker_stuck_off", 1}}},
    {"irq_none", {{"irq_none", 1}}},
    {"irq_drop", {{"irq_drop", 1}}},
    {"irq_extra", {{"irq_extra", 1}}},
    {"dma_no_request", {{"dma_no_request", 1}}},
    {"dma_bad_answer", {{"dma_bad_answer", 1}}},
    {"dma_bad_answer", {{"dma_bad_answer", 2}}},
    {"fifo_drop_byte", {{"fifo_drop_byte", 1}}},
    {"fifo_drop_byte", {{"fifo_drop_byte", 257}}},
    {"fifo_alter_byte", {{"fifo_alter_byte", 1}}},
    {"fifo_flag_stuck", {{"fifo_flag_stuck", 1}}},
    {"fifo_flag_stuck_after", {{"fifo_flag_stuck_after", 256}}},
    {"fifo_flag_stuck_after", {{"fifo_flag_stuck_after", 512}}},
    {"fifo_flag_stuck_after", {{"fifo_flag_stuck_after", 768}}},
    {"mixer_register", {{"mixer_register", 0x04}}},
    {"mixer_value", {{"mixer_value", 0x55}}},
    {"mixer_value", {{"mixer_register", 0x38}, {"mixer_value", 0x88}}},
    {"slot_no_power", {{"slot_no_power", 1}}},
    {"slot_stays_powered", {{"slot_stays_powered", 1}}},
    {"buttons_open", {{"buttons_open", 1}}},
    {"buttons_open_from", {}, true},
    {"joy1_x_micros", {{"joy1_x_micros", kNone}}},
    {"joy1_y_micros", {{"joy1_y_micros", 600}}},
    {"joy2_x_micros", {{"joy2_x_micros", 600}}},
    {"joy2_y_micros", {{"joy2_y_micros", 600}}},
    {"midi_lost_bits", {{"midi_lost_bits", 0x01}}},
    // Late, part way or elsewhere. busy_from counts the bytes the chip took:
    // 9 in the reset and ID test, 41 in the automatic tests, then the MIDI test.
    {"busy_from", {{"busy_from", 6}}},
    {"busy_from", {{"busy_from", 17}}},
    {"busy_from", {{"busy_from", 51}}},
    {"busy_from", {{"busy_from", 52}}},
    {"irq_late_micros", {{"irq_late_micros", 1000}}},
    {"irq_late_micros", {{"irq_late_micros", 1001}}},
    {"dma_late_micros", {{"dma_late_micros", 1001}}},
    {"dma_late_micros", {{"dma_late_micros", 1002}}},
    {"irq_other_line", {{"irq_other_line", 5}}},
    {"dma_other_channel", {{"dma_other_channel", 3}}},
    {"midi_mode_ignored", {{"midi_mode_ignored", 1}}},
    {"mixer_no_reset", {{"mixer_no_reset", 1}}},
    {"midi_lost_from", {{"midi_lost_from", 1}}},
};

// hardware.zel with the joystick/MIDI, line-in and FM tests on.
const std::string kAllOptions("\x20\x02\x01\x00\x07\x00\x01\x00\x01\x00\x01\x00", 12);
// The lot number here is also the name of kLotFile, so the two must change together. If they
// differ, RunCase() finds no lot file and reports the board as "not counted".
const char kProductFile[] = "; This is a product testing configuration file\r\n|CV1|COV00001|";
const char kLotFile[] = "tmp/COV00001.bak";

// Both titles are compared at row 3, column 20, over exactly their own length, so text further
// right on the row does not matter.
const char kJoystickTitle[] = "JOYSTICK PORT LOOP-BACK TEST";
const char kMidiTitle[] = "MIDI PORT IN/OUT LOOP-BACK TEST";
const char kPlugBad[] = "The Loop-Back Plug Is BAD or Un-plug";
const char kButtonPass[] = "LOOP-BACK TEST: Button PASS";
// Must equal what Joystick() builds: the button line, a comma and a space, then the position line.
// JoystickFailed() compares the whole string, so a change in either line makes a good board look
// bad.
const char kJoystickGood[] = "LOOP-BACK TEST: Button PASS, LOOP-BACK TEST: Position PASS";
const char kMidiPass[] = "The MIDI PORT Test -- Pass";
const char kMidiFail[] = "The MIDI PORT Test -- Fail";
const char kPowerFailed[] = "Power_on of test fixture has failed.";
const char kLabelPrompts[][32] = {"The board failed auto-test.", "The Board Passed Test.",
                                  "The Board Failed Test."};

// How long the operator watches the joystick screen before the key: the
// verdict lines stand from the 22nd pass, one pass a tick.
constexpr int kJoystickWatchTicks = 40;

// Indexed by the position of the counter in the lot file, so the order here must follow the order
// of the ten counters that LotCount() reads.
const char* const kItemNames[10] = {
    "S/W reset (rst)", "IRQ (ini)",   "DMA (f/f)", "FIFO RAM (reg)", "initial status (src)",
    "speaker (spk)",   "mixer (inG)", "(ouG)",     "(clk)",          "operator's fail (Int)"};

// Strips spaces only. The early return matters for a blank row, because substr() would throw if it
// were given npos as its start.
std::string Trim(std::string text) {
    std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Returns null for a name the bench does not list, which ValueText() allows for.
const bench::FaultInfo* Info(std::string_view name) {
    for (const bench::FaultInfo& info : bench::FaultTable())
        if (name == info.name) return &info;
    return nullptr;
}

// The order of the tests decides the form: a flag becomes yes or no before kNone is looked at, and
// kNone becomes "none" before number formatting. After that 10 reads "0x0A" for a byte or mask and
// "10" for the other kinds or an unknown name.
std::string ValueText(const FaultSetting& s) {
    const bench::FaultInfo* info = Info(s.name);
    char text[32];
    if (info && info->kind == bench::ValueKind::kFlag) return s.value ? "yes" : "no";
    if (info && s.value == kNone) return "none";
    if (info && (info->kind == bench::ValueKind::kByte || info->kind == bench::ValueKind::kMask4))
        std::snprintf(text, sizeof text, "0x%02llX", static_cast<unsigned long long>(s.value));
    else
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(s.value));
    return text;
}

// What the operator takes in while the board is tested.
struct Seen {
    std::string autoRow;      // the first test list row seen with its red X
    std::string line20;       // the first failure line seen on row 20
    // Stays empty if the joystick screen never came up, and JoystickFailed() then says true. The
    // same goes for midi and MidiFailed(). Readers must therefore rule out an earlier stop first,
    // as What() does.
    std::string joystick;     // the joystick screen's verdict as the key was pressed
    std::string midi;         // row 10 of the MIDI screen, as last seen
    std::string labelLine20;  // row 20 in 0x4F under the label prompt
    bool powerFailed = false;

    bool JoystickFailed() const { return joystick != kJoystickGood; }
    // rfind() with position 0 is a test for a prefix, so anything after the pass text on the row
    // is ignored.
    bool MidiFailed() const { return midi.rfind(kMidiPass, 0) != 0; }
};

// The operator at the station for one case, acting on what the screen
// shows: into a one-board lot from the menu, through whatever the board
// brings up, Next Board with Esc right after (so the lot counts the board and
// the next one stops at once), back to the menu and quit. It is asked at
// every idle moment of the station and is done once it has quit.
class Operator {
   public:
    explicit Operator(const FaultCase& c) : case_(c) {}

    // Each phase waits for its own screen text and returns false until that appears, so a call
    // made too early does nothing and is simply repeated. Only the quit phase returns true. The
    // board phase is left from inside Board(), not here.
    bool React(vpc::VirtualPc& pc) {
        switch (phase_) {
            case Phase::kMenu:
                if (!pc.ScreenContains("Please select the choice.")) return false;
                pc.Type(" ");
                phase_ = Phase::kLogin;
                return false;
            case Phase::kLogin:
                if (!pc.ScreenContains("Test Login Date:")) return false;
                pc.Type("\r\r");  // the operator and lot as product.men has them
                phase_ = Phase::kBoard;
                return false;
            case Phase::kBoard:
                Board(pc);
                return false;
            case Phase::kLoginAgain:
                // The login screen comes back because Next Board was chosen. Esc here leaves the
                // lot, so that no second board is counted.
                if (!pc.ScreenContains("Test Login Date:")) return false;
                pc.Press(pc::key::kEscape);
                phase_ = Phase::kQuit;
                return false;
            case Phase::kQuit:
                if (!pc.ScreenContains("Please select the choice.")) return false;
                pc.Type("q");
                return true;
        }
        return false;
    }

    Seen seen;

   private:
    enum class Phase { kMenu, kLogin, kBoard, kLoginAgain, kQuit };

    // Called on each poll while the board is under test. It first records what is on the screen
    // and only then answers prompts, because an answer may clear the evidence. The marks and row
    // 20 are kept from their first sighting, so later failures do not replace the first.
    void Board(vpc::VirtualPc& pc) {
        for (int row = 7; row <= 16 && seen.autoRow.empty(); ++row) {
            std::string label = Trim(pc.Text(row, 27, 24));
            // 0x47 is light grey on red and 0x07 is light grey on black. Only a row with a red
            // mark and a label still in plain colours counts as a failed test.
            if (pc.Char(row, 25) == 'X' && pc.Attr(row, 25) == 0x47 && !label.empty() &&
                pc.Attr(row, 27) == 0x07)
                seen.autoRow = label + " (row " + std::to_string(row) + ")";
        }
        if (seen.line20.empty() && pc.Attr(20, 3) == 0x47) seen.line20 = Trim(pc.Text(20, 3, 72));

        if (pc.Text(3, 20, int(std::strlen(kJoystickTitle))) == kJoystickTitle) Joystick(pc);
        if (pc.Text(3, 20, int(std::strlen(kMidiTitle))) == kMidiTitle) Midi(pc);
        // A prompt may still be on the screen at the next poll. The flag makes sure that a single
        // key is sent, since a spare one could answer a later prompt unseen.
        if (!recordKeyed_ && pc.ScreenContains("Press Any Key To Start Line-In Recording")) {
            pc.Type(" ");
            recordKeyed_ = true;
        }
        if (!playbackKeyed_ && pc.ScreenContains("Press Any Key To Start Line-In Playback")) {
            pc.Type(" ");
            playbackKeyed_ = true;
        }

        // The verdict is based on the joystick and MIDI texts alone: "+" fails the board and "0"
        // passes it. Once it is given, the flag lets later polls go on to the branches below even
        // if the question is still on the screen.
        if (!verdictGiven_ && pc.ScreenContains("OK to pass the test?")) {
            pc.Type(seen.JoystickFailed() || seen.MidiFailed() ? "+" : "0");
            verdictGiven_ = true;
        } else if (LabelPrompt(pc)) {
            // 0x4F is bright white on red, a different attribute from the 0x47 that marks a
            // failure line during the tests, so the two texts are kept apart.
            if (pc.Attr(20, 3) == 0x4F) seen.labelLine20 = Trim(pc.Text(20, 3, 72));
            pc.Type("7");
            pc.Press(pc::key::kEscape);
            phase_ = Phase::kLoginAgain;
        } else if (pc.ScreenContains(kPowerFailed)) {
            // This prompt takes any key and leads back to the login screen without a label prompt,
            // so the phase moves on directly.
            seen.powerFailed = true;
            pc.Type(" ");
            phase_ = Phase::kLoginAgain;
        }
    }

    static bool LabelPrompt(vpc::VirtualPc& pc) {
        for (const char* prompt : kLabelPrompts)
            if (pc.ScreenContains(prompt)) return true;
        return false;
    }

    // Polled many times while the screen is up. It notes when the screen was first seen, waits out
    // the watch time, reads the two verdict lines and only then presses the key that ends the
    // test.
    void Joystick(vpc::VirtualPc& pc) {
        if (joystickKeyed_) return;
        // Zero stands for a screen not seen yet, so the clock is taken once, at the first poll
        // that finds the title.
        if (joystickFrom_ == 0) joystickFrom_ = pc.Micros();
        if (pc.Text(5, 20, int(std::strlen(kPlugBad))) == kPlugBad) {
            seen.joystick = kPlugBad;  // the test goes on by itself
            return;
        }
        // A button that opens during the test: buttons_open from now on.
        if (case_.openAtButtonPass && !buttonOpened_ &&
            pc.Text(13, 30, int(std::strlen(kButtonPass))) == kButtonPass) {
            // Starts from a copy of the configured plug faults, so that other plug settings
            // survive, and opens a button from the current moment on. The mask 1 is repeated by
            // hand in FaultCase::Label(), so change both together.
            bench::PlugFaults faults = pc.Bench().Config().faults.plug;
            faults.buttonsOpen = 1;
            faults.buttonsOpenFrom = bench::Setting(pc.Micros());
            pc.Bench().plug().Configure(pc.Bench().Config().plug, faults);
            buttonOpened_ = true;
        }
        // With verdict lines from pass 22 and a watch of 40 ticks, about 18 ticks remain for a
        // button opened above to change the verdict before it is read.
        if (pc.Micros() - joystickFrom_ < kJoystickWatchTicks * vpc::kTickMicros) return;
        std::string button = Trim(pc.Text(13, 30, 30));
        std::string position = Trim(pc.Text(15, 30, 30));
        // If just one line is missing, the joined text still differs from kJoystickGood and counts
        // as a failure.
        seen.joystick =
            button.empty() && position.empty() ? "no verdict lines" : button + ", " + position;
        pc.Type(" ");
        joystickKeyed_ = true;
    }

    // Reads the row again at each poll until it starts with the pass or fail text, and only then
    // presses a key. If neither comes, the last text seen is what What() has to report.
    void Midi(vpc::VirtualPc& pc) {
        if (midiKeyed_) return;
        seen.midi = Trim(pc.Text(10, 10, 60));
        if (seen.midi.rfind(kMidiPass, 0) == 0 || seen.midi.rfind(kMidiFail, 0) == 0) {
            pc.Type(" ");
            midiKeyed_ = true;
        }
    }

    // A reference, so the case must outlive the operator. RunCase() meets this because its caller
    // holds the case for the whole call.
    const FaultCase& case_;
    Phase phase_ = Phase::kMenu;
    bool verdictGiven_ = false;
    bool recordKeyed_ = false;
    bool playbackKeyed_ = false;
    bool joystickKeyed_ = false;
    bool buttonOpened_ = false;
    bool midiKeyed_ = false;
    std::uint64_t joystickFrom_ = 0;
};

// Where the board landed in the lot, from the lot's state file.
std::string LotCount(const std::string& line) {
    // Each width of 31 in the format leaves room for the closing zero in these 32-byte arrays.
    char lot[32], date[32], time[32], op[32];
    int tested, passed, failed, items[10];
    int read =
        std::sscanf(line.c_str(), "%31s %31s %31s %31s %d %d %d %d %d %d %d %d %d %d %d %d %d", lot,
                    date, time, op, &tested, &passed, &failed, &items[0], &items[1], &items[2],
                    &items[3], &items[4], &items[5], &items[6], &items[7], &items[8], &items[9]);
    // An empty line leaves the variables above unset, so this check and the next must come before
    // any of them is used.
    if (line.empty()) return "not counted";
    // 17 is four words, three totals and ten item counters. A count of boards other than 1 is
    // refused too, since the operator tests a single board.
    if (read != 17 || tested != 1) return "unreadable lot file: " + line;
    if (passed == 1) return "passed";
    // Lists the items whose counter is not zero. With counters 1 and 3 set the text is "item 1 IRQ
    // (ini), item 3 FIFO RAM (reg)". If all are zero, the board failed without an item.
    std::string count;
    for (int i = 0; i < 10; ++i) {
        if (items[i] == 0) continue;
        if (!count.empty()) count += ", ";
        count += "item " + std::to_string(i) + " " + kItemNames[i];
    }
    return count.empty() ? "failed only" : count;
}

// Where a fatal stop struck: the MIDI screen, or the first row of the test
// list still without its mark.
std::string StoppedWhere(vpc::VirtualPc& pc) {
    if (pc.Text(3, 20, int(std::strlen(kMidiTitle))) == kMidiTitle) return "on the MIDI screen";
    for (int row = 7; row <= 16; ++row) {
        std::string label = Trim(pc.Text(row, 27, 24));
        // 0xFB is the square root sign of code page 437, which serves as the tick. Rows without a
        // label are skipped, so an unused row is not taken for the test that stopped.
        if (pc.Char(row, 25) != 0xFB && !label.empty())
            return "during " + label + " (row " + std::to_string(row) + ")";
    }
    return "elsewhere";
}

// Returns the text shown and writes the place to out->row. The first branch that applies wins, and
// the order matters: after a fatal stop, a power failure or a red X, the joystick and MIDI texts
// may be empty and would read as failures.
std::string What(const Seen& seen, vpc::VirtualPc& pc, int code, Outcome* out) {
    if (code == 1) {
        out->row = "fatal stop " + StoppedWhere(pc) + ", exit code 1";
        return Trim(pc.Text(12, 3, 72));
    }
    if (seen.powerFailed) {
        out->row = "power-on prompt";
        return kPowerFailed;
    }
    if (!seen.autoRow.empty()) {
        out->row = seen.autoRow;
        if (!seen.line20.empty()) return seen.line20;
        // With no failure line on row 20, the console's gwIntFlag line is used instead. If no
        // newline follows it, the length wraps to a huge number and substr() takes the rest of the
        // text.
        std::size_t at = pc.Console().find("gwIntFlag = ");
        return at == std::string::npos ? std::string()
                                       : pc.Console().substr(at, pc.Console().find('\n', at) - at);
    }
    bool joystick = seen.JoystickFailed(), midi = seen.MidiFailed();
    if (joystick && midi) {
        out->row = "joystick and MIDI screens";
        return "joystick: " + seen.joystick + "; MIDI: " + seen.midi;
    }
    // Reached only when both screens were good, so a red line under the label prompt is the one
    // sign left of the fault.
    if (!joystick && !midi && !seen.labelLine20.empty()) {
        out->row = "label prompt";
        return seen.labelLine20;
    }
    out->row = joystick ? "joystick screen" : midi ? "MIDI screen" : "none";
    return joystick ? seen.joystick : midi ? seen.midi : std::string();
}

}  // namespace

std::string FaultCase::Label() const {
    // The null test also guards the std::string constructor, since the healthy board has no fault
    // name.
    if (!HasCase(*this)) return fault ? std::string(fault) + " (no case)" : "none: a healthy board";
    // The text is fixed because the moment is known only during the run and cannot be held in the
    // settings.
    if (openAtButtonPass) return "buttons_open = 0x01, buttons_open_from = when Button PASS shows";
    std::string label;
    for (const FaultSetting& s : settings) {
        if (!label.empty()) label += ", ";
        label += std::string(s.name) + " = " + ValueText(s);
    }
    return label;
}

// The flag counts as a case of its own, because the entry that uses it has no settings.
bool HasCase(const FaultCase& c) {
    return !c.settings.empty() || c.openAtButtonPass;
}

// The bench's table drives the outer loop, so a kCases entry whose fault name is not in that table
// is left out without notice. A fault with two entries, such as dma_bad_answer, gives two cases in
// the order written.
std::vector<FaultCase> Cases() {
    std::vector<FaultCase> cases = {{nullptr, {}}};  // the healthy board first
    for (const bench::FaultInfo& info : bench::FaultTable()) {
        std::size_t before = cases.size();
        for (const FaultCase& c : kCases)
            if (std::strcmp(c.fault, info.name) == 0) cases.push_back(c);
        // No growth since the size was noted means no entry matched, so a placeholder without
        // settings is added and the gap shows up in the table.
        if (cases.size() == before) cases.push_back({info.name, {}});
    }
    return cases;
}

Outcome RunCase(const FaultCase& c) {
    scenario::StationDirectory dir(kAllOptions);
    scenario::WriteFile(dir.Path() + "/config/product.men", kProductFile);
    Outcome outcome;
    // Shared by the two callbacks below: one lets it act on the screen, the other reads what it
    // saw at exit.
    auto op = std::make_shared<Operator>(c);
    scenario::ProgramRun run = scenario::RunStationProgram(
        dir.Path(),
        [&](vpc::VirtualPc& pc) {
            bench::BenchConfig config;
            for (const FaultSetting& s : c.settings) {
                std::string error;
                // ADD_FAILURE() records the problem without stopping, so the run goes on with the
                // remaining settings.
                if (!config.SetFault(s.name, s.value, &error))
                    ADD_FAILURE() << "bad case " << c.Label() << ": " << error;
            }
            pc.ConfigureBench(config);
            pc.op().WhenTrue([op](vpc::VirtualPc& pc) { return op->React(pc); },
                             "the operator's one-board lot");
        },
        [op](vpc::VirtualPc& pc, int code) {
            // Only the row travels through this Outcome. Both texts go back as lines of the
            // report, so neither may contain a newline.
            Outcome observed;
            std::string shown = What(op->seen, pc, code, &observed);
            return observed.row + "\n" + shown + "\n";
        });
    std::istringstream lines(run.report);
    std::getline(lines, outcome.row);
    std::getline(lines, outcome.shown);
    // Read after the program has ended, so the counts are final. A missing file is passed on as
    // empty text.
    outcome.count = LotCount(dir.Has(kLotFile) ? dir.Bytes(kLotFile) : "");
    outcome.exitCode = run.exitCode;
    // With an error code, a missing records directory gives an empty loop instead of an exception.
    // The order of the files is whatever the directory yields.
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(dir.Path() + "/records", error))
        outcome.recordFiles.push_back(dir.Bytes("records/" + entry.path().filename().string()));
    // A fatal stop ends the program before the operator is done.
    bool fatal = run.exitCode == 1 && outcome.row.rfind("fatal stop", 0) == 0;
    // A fatal stop is accepted without a finished operator only if the exit code is 1 and the
    // report says so as well.
    outcome.clean = run.checksPassed && (run.operatorDone || fatal);
    return outcome;
}

// Pairs cases and outcomes by index and stops at the shorter list, so both must be in the same
// order. For a run that is not clean, the exit code takes the place of the row.
std::string Table(const std::vector<FaultCase>& cases, const std::vector<Outcome>& outcomes) {
    std::string table =
        "| Fault | Caught by | Shown | Lot count |\n"
        "|---|---|---|---|\n";
    for (std::size_t i = 0; i < cases.size() && i < outcomes.size(); ++i) {
        const Outcome& o = outcomes[i];
        std::string row =
            o.clean ? o.row
                    : "run did not end as scripted (exit code " + std::to_string(o.exitCode) + ")";
        table +=
            "| `" + cases[i].Label() + "` | " + row + " | " + o.shown + " | " + o.count + " |\n";
    }
    return table;
}

}  // namespace coverage
