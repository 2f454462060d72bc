// The board records of lot runs against what the operator did: every key at
// every prompt, the bench faults each row catches, a fixture that does not
// power and a chip that stops the station.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_config.h"
#include "files/hardware_file.h"
#include "formats/board_record.h"
#include "shared/fatal_stop.h"
#include "support/prompts.h"
#include "support/record_fields.h"
#include "support/virtual_pc.h"
#include "testrun/board_cycle.h"
#include "testrun/station_setup.h"

namespace {

using prompt::kAutoFail;
using prompt::kVerdict;
using prompt::kPassed;
using prompt::kFailed;
using prompt::kPowerFailed;


using Record = std::map<std::string, std::string>;

// The records of the month, each by its column names; the header checked.
std::vector<Record> Records() {
    std::string bytes = testrun::FileBytes("records/rec1290.csv");
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = bytes.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(bytes.substr(at, end - at));
    EXPECT_FALSE(lines.empty());
    if (lines.empty()) return {};
    EXPECT_EQ(lines[0], board_record::HeaderLine());
    std::vector<std::string> names = vpc::RecordFields(lines[0]);
    std::vector<Record> records;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::vector<std::string> fields = vpc::RecordFields(lines[i]);
        EXPECT_EQ(fields.size(), names.size()) << lines[i];
        Record r;
        for (std::size_t f = 0; f < names.size() && f < fields.size(); ++f) r[names[f]] = fields[f];
        records.push_back(r);
    }
    return records;
}

// The ten rows as one text: P passed, F failed, . not run.
std::string Rows(const Record& r) {
    std::string rows;
    for (int row = 0; row < board_record::kRowCount; ++row) {
        const std::string& v = r.at(board_record::RowColumn(row));
        rows += v == "pass" ? 'P' : v == "fail" ? 'F' : v == "not run" ? '.' : '?';
    }
    return rows;
}

// What the operator's keys should leave: board, ending, label and verdict.
std::string Summary(const Record& r) {
    return r.at("board") + " " + r.at("ending") + " " + r.at("label") + " [" + r.at("verdict") +
           "]";
}

int Seconds(const std::string& time) {
    return std::stoi(time.substr(0, 2)) * 3600 + std::stoi(time.substr(3, 2)) * 60 +
           std::stoi(time.substr(6, 2));
}

class Lot {
   public:
    explicit Lot(vpc::VirtualPc& pc) : pc_(pc) {}

    void Fault(const char* name, bench::Setting value) {
        bench::BenchConfig config = pc_.Bench().Config();
        ASSERT_TRUE(config.SetFault(name, value)) << name;
        pc_.ConfigureBench(config);
    }
    // The keys at the prompts, in order: "prompt text", key.
    void Keys(const std::vector<std::pair<const char*, const char*>>& keys) {
        for (const auto& [prompt, key] : keys) pc_.op().When(prompt).AfterTicks(2).Type(key);
    }
    // The exit code of the station: VirtualPc::kReturned when the lot run returned.
    int Run(bool options = false) {
        return pc_.Run([&] {
            testrun::StartStation();
            pc::SetStopHandler(StopFromOutside);  // as the station's start-up installs it
            if (options) gwFmTest = gwLineInTest = gwJoyMidiTest = 1;
            result = RunLot(testrun::Header("L,\"7\"", "A B"));
        });
    }
    int result = -1;

   private:
    vpc::VirtualPc& pc_;
};

// --- every key at every prompt, on a healthy board or one that fails the IRQ check

struct KeysCase {
    const char* name;
    const char* fault;  // nullptr: a healthy board
    std::vector<std::pair<const char*, const char*>> keys;
    int result;
    std::vector<std::string> records;  // board, ending, label, [verdict]
};

void PrintTo(const KeysCase& c, std::ostream* os) {
    *os << c.name;
}

class OperatorKeys : public testing::TestWithParam<KeysCase> {};

TEST_P(OperatorKeys, MakeOneRecordPerAttempt) {
    const KeysCase& c = GetParam();
    vpc::VirtualPc pc;
    Lot lot(pc);
    if (c.fault) lot.Fault(c.fault, 1);
    lot.Keys(c.keys);
    EXPECT_EQ(lot.Run(), vpc::VirtualPc::kReturned);
    EXPECT_EQ(lot.result, c.result);
    EXPECT_TRUE(pc.op().Done()) << pc.op().NextStep();
    std::vector<std::string> records;
    for (const Record& r : Records()) records.push_back(Summary(r));
    EXPECT_EQ(records, c.records);
}

INSTANTIATE_TEST_SUITE_P(
    Records, OperatorKeys,
    testing::Values(
        KeysCase{"PassNextBoard",
                 nullptr,
                 {{kVerdict, "0"}, {kPassed, "7"}, {kVerdict, "0"}, {kPassed, "X"}},
                 1,
                 {"1 counted QA OK [0]", "2 x none [0]"}},
        KeysCase{"FailNextBoard",
                 nullptr,
                 {{kVerdict, "+"}, {kFailed, "7"}, {kVerdict, "+"}, {kFailed, "X"}},
                 1,
                 {"1 counted QA Fail [+]", "2 x none [+]"}},
        KeysCase{"PassNextLot", nullptr, {{kVerdict, "0"}, {kPassed, "8"}}, 0,
                 {"1 closed out QA OK [0]"}},
        KeysCase{"PassEndOfJob", nullptr, {{kVerdict, "0"}, {kPassed, "9"}}, 1,
                 {"1 closed out QA OK [0]"}},
        KeysCase{"FailNextLot", nullptr, {{kVerdict, "+"}, {kFailed, "8"}}, 0,
                 {"1 closed out QA Fail [+]"}},
        KeysCase{"FailEndOfJob", nullptr, {{kVerdict, "+"}, {kFailed, "9"}}, 1,
                 {"1 closed out QA Fail [+]"}},
        KeysCase{"Retest",
                 nullptr,
                 {{kVerdict, "1"}, {kVerdict, "0"}, {kPassed, "8"}},
                 0,
                 {"1 re-test none [1]", "1 closed out QA OK [0]"}},
        KeysCase{"EscAtTheVerdict",
                 nullptr,
                 {{kVerdict, "\x1b"}, {kVerdict, "+"}, {kFailed, "9"}},
                 1,
                 {"1 esc none [Esc]", "1 closed out QA Fail [+]"}},
        // Esc at a label goes back to the verdict: the attempt goes on.
        KeysCase{"EscAtTheLabelThenPass",
                 nullptr,
                 {{kVerdict, "+"}, {kFailed, "\x1b"}, {kVerdict, "0"}, {kPassed, "\x1b"},
                  {kVerdict, "0"}, {kPassed, "8"}},
                 0,
                 {"1 closed out QA OK [0]"}},
        KeysCase{"RepeatsKeepTheAttempt",
                 nullptr,
                 {{kVerdict, "2"}, {kVerdict, "3"}, {kVerdict, "4"}, {kVerdict, "0"}, {kPassed, "8"}},
                 0,
                 {"1 closed out QA OK [0]"}},
        KeysCase{"AutoFailNextBoard",
                 "irq_none",
                 {{kAutoFail, "7"}, {kAutoFail, "X"}},
                 1,
                 {"1 counted QA Fail []", "2 x none []"}},
        KeysCase{"AutoFailEsc",
                 "irq_none",
                 {{kAutoFail, "\x1b"}, {kAutoFail, "8"}},
                 0,
                 {"1 esc none []", "1 closed out QA Fail []"}},
        KeysCase{"AutoFailEndOfJob", "irq_none", {{kAutoFail, "9"}}, 1,
                 {"1 closed out QA Fail []"}}),
    [](const testing::TestParamInfo<KeysCase>& info) { return info.param.name; });

// --- the bench faults each row catches, and the line shown with them

struct FaultCase {
    const char* name;
    const char* fault;
    bench::Setting value;
    const char* rows;
    const char* failure;
    const char* alsoFault = nullptr;  // a second setting the fault needs
    bench::Setting alsoValue = 0;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class BenchFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(BenchFaults, ShowTheirRowAndLine) {
    const FaultCase& c = GetParam();
    vpc::VirtualPc pc;
    Lot lot(pc);
    lot.Fault(c.fault, c.value);
    if (c.alsoFault) lot.Fault(c.alsoFault, c.alsoValue);
    lot.Keys({{kAutoFail, "9"}});
    EXPECT_EQ(lot.Run(), vpc::VirtualPc::kReturned);
    std::vector<Record> records = Records();
    ASSERT_EQ(records.size(), 1u);
    const Record& r = records[0];
    EXPECT_EQ(Rows(r), c.rows);
    EXPECT_EQ(r.at("failure"), c.failure);
    // The ROM is read third: a failure before it leaves no sum.
    bool romRead = c.rows[2] == 'P';
    EXPECT_EQ(r.at("rom_sum").empty(), !romRead) << r.at("rom_sum");
    EXPECT_EQ(Summary(r), "1 closed out QA Fail []");
    EXPECT_EQ(r.at("optional_tests"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Records, BenchFaults,
    testing::Values(FaultCase{"HardwareReset", "reset_reply", 0x00, "F.........", ""},
                    FaultCase{"DeviceId", "busy_always", 1, "PF........", ""},
                    FaultCase{"SoftwareReset", "reset_reply_from", 3, "PPPF......", "",
                              "reset_reply", 0x00},
                    FaultCase{"NoInterrupt", "irq_none", 1, "PPPPF.....", "gwIntFlag = 0"},
                    FaultCase{"ExtraInterrupt", "irq_extra", 1, "PPPPF.....", "gwIntFlag = 4"},
                    FaultCase{"NoDmaRequest", "dma_no_request", 1, "PPPPPF....",
                              "DMA Test Fail = 1"},
                    FaultCase{"SecondDmaAnswer", "dma_bad_answer", 2, "PPPPPF....",
                              "DMA Test Fail = 2"},
                    FaultCase{"FifoByteLost", "fifo_drop_byte", 5, "PPPPPPF...",
                              "FIFO RAM Read Test -- Fail"},
                    FaultCase{"FifoFlagStuck", "fifo_flag_stuck", 1, "PPPPPPF...",
                              "FIFO Flag for Empty -- Fail"},
                    FaultCase{"InitialStatus", "register_a4", 1, "PPPPPPPF..", ""},
                    FaultCase{"Speaker", "speaker_stuck_off", 1, "PPPPPPPPF.", ""},
                    FaultCase{"Mixer", "mixer_register", 0x22, "PPPPPPPPPF", ""}),
    [](const testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

// The keys of the optional tests of one board, in their order.
void OptionalTests(vpc::VirtualPc& pc) {
    for (const char* title :
         {"Press Any Key To Start Line-In Recording", "Press Any Key To Start Line-In Playback",
          "JOYSTICK PORT LOOP-BACK TEST", "MIDI PORT IN/OUT LOOP-BACK TEST"})
        pc.op().When(title).AfterTicks(3).Type(" ");
}

// A healthy board: every row passed, the ROM sum as read, the optional tests
// that ran, the station and the typed texts, and times that agree.
TEST(BoardRecords, AHealthyBoardWithTheOptionalTests) {
    vpc::VirtualPc pc;
    pc.SetStationName("LINE1 \"ST4\"");
    Lot lot(pc);
    OptionalTests(pc);
    lot.Keys({{kVerdict, "0"}, {kPassed, "7"}});
    OptionalTests(pc);
    pc.op().When(kVerdict).After(90000000).Type("+");
    lot.Keys({{kFailed, "9"}});
    EXPECT_EQ(lot.Run(true), vpc::VirtualPc::kReturned);
    EXPECT_TRUE(pc.op().Done()) << pc.op().NextStep();
    std::vector<Record> records = Records();
    ASSERT_EQ(records.size(), 2u);
    for (const Record& r : records) {
        EXPECT_EQ(r.at("station"), "LINE1 \"ST4\"");
        EXPECT_EQ(r.at("operator"), "A B");
        EXPECT_EQ(r.at("lot"), "L,\"7\"");
        EXPECT_EQ(r.at("date"), "1990-12-03");
        EXPECT_EQ(Rows(r), "PPPPPPPPPP");
        EXPECT_EQ(r.at("failure"), "");
        EXPECT_EQ(r.at("optional_tests"), "fm line-in joystick midi");
        EXPECT_EQ(r.at("rom_sum"), records[0].at("rom_sum"));
        EXPECT_EQ(r.at("rom_sum").find_first_not_of("0123456789abcdef"), std::string::npos);
        // The seconds are those between power-on and end, to the rounding of the clock.
        double seconds = std::stod(r.at("seconds"));
        int span = Seconds(r.at("end")) - Seconds(r.at("power_on"));
        EXPECT_LE(std::abs(seconds - span), 1.0) << r.at("power_on") << " " << r.at("end");
        EXPECT_GE(Seconds(r.at("power_on")), Seconds("08:15:30"));
    }
    EXPECT_EQ(Summary(records[0]), "1 counted QA OK [0]");
    EXPECT_EQ(Summary(records[1]), "2 closed out QA Fail [+]");
    EXPECT_GE(Seconds(records[1].at("power_on")), Seconds(records[0].at("end")));
    // The second board waited 90 s at its verdict.
    EXPECT_GE(std::stod(records[1].at("seconds")), std::stod(records[0].at("seconds")) + 89);
    // Another ROM: another sum.
    vpc::VirtualPc other;
    Lot badRom(other);
    badRom.Fault("rom_bad_byte", 3);
    OptionalTests(other);
    badRom.Keys({{kVerdict, "0"}, {kPassed, "8"}});
    EXPECT_EQ(badRom.Run(true), vpc::VirtualPc::kReturned);
    std::vector<Record> bad = Records();
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_NE(bad[0].at("rom_sum"), records[0].at("rom_sum"));
}

TEST(BoardRecords, EscDuringTheAutomaticTests) {
    vpc::VirtualPc pc;
    Lot lot(pc);
    pc.op().WhenTrue([](vpc::VirtualPc& pc) { return pc.Char(9, 25) == 0xFB; }, "the ROM row").Press(
        pc::key::kEscape);
    EXPECT_EQ(lot.Run(), vpc::VirtualPc::kReturned);
    std::vector<Record> records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(Rows(records[0]), "PPPPPPPPPP");
    EXPECT_EQ(Summary(records[0]), "1 esc none []");
}

// Space or Esc at the prompt: the attempt ended with the power-on.
TEST(BoardRecords, AFixtureThatDoesNotPower) {
    for (const char* key : {" ", "\x1b"}) {
        vpc::VirtualPc pc;
        Lot lot(pc);
        lot.Fault("slot_no_power", 1);
        lot.Keys({{kPowerFailed, key}});
        EXPECT_EQ(lot.Run(), vpc::VirtualPc::kReturned);
        std::vector<Record> records = Records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(Rows(records[0]), "..........");
        EXPECT_EQ(records[0].at("rom_sum"), "");
        EXPECT_EQ(Summary(records[0]), "1 power-on failed none []");
    }
}

// No board is powered at the board limit, so no attempt is made.
TEST(BoardRecords, TheBoardLimitMakesNoRecord) {
    vpc::VirtualPc pc;
    testrun::WriteBytes("tmp/L,\"7\".bak",
                        "   L,\"7\" 12/01/90 07:00:00 A B   500   490    10   0   0   0   0   0   "
                        "0   0   0   0  10");
    Lot lot(pc);
    lot.Keys({{"Exceeded The Limit", " "}});
    EXPECT_EQ(lot.Run(), vpc::VirtualPc::kReturned);
    EXPECT_TRUE(pc.op().Done()) << pc.op().NextStep();
    EXPECT_FALSE(testrun::Exists("records/rec1290.csv"));
}

// The chip stops taking bytes: the station ends, and the record of the
// attempt says where.
TEST(BoardRecords, AFatalStopIsRecordedBeforeTheStationEnds) {
    vpc::VirtualPc pc;
    Lot lot(pc);
    lot.Fault("busy_polls", 10);
    EXPECT_EQ(lot.Run(), 1);
    std::vector<Record> records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(Summary(records[0]), "1 stopped none []");
    EXPECT_EQ(records[0].at("failure"), "Test Aborted! Chip's not ready for write.");
    std::string rows = Rows(records[0]);
    ASSERT_NE(rows.find('F'), std::string::npos) << rows;
    EXPECT_EQ(rows.substr(0, rows.find('F')), std::string(rows.find('F'), 'P')) << rows;
}

// --- a stop from outside (SIGTERM, SIGHUP) in the middle of an attempt

struct OutsideCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> keys;  // before the stop
    const char* at;          // the stop comes when the screen shows this
    bool lastFileIsAFolder;  // tmp/lastfile cannot be written: its notice waits
    int exitCode;
    std::vector<std::string> records;  // board, ending, label, [verdict], rows
    int counted;                       // boards in the lot's file
};

void PrintTo(const OutsideCase& c, std::ostream* os) {
    *os << c.name;
}

class StopFromOutsideMidAttempt : public testing::TestWithParam<OutsideCase> {};

TEST_P(StopFromOutsideMidAttempt, RecordsTheAttemptAsStoppedFirst) {
    const OutsideCase& c = GetParam();
    vpc::VirtualPc pc;
    if (c.lastFileIsAFolder) std::filesystem::create_directory("tmp/lastfile");
    Lot lot(pc);
    lot.Keys(c.keys);
    int code = c.exitCode;
    pc.op().When(c.at).Do([code](vpc::VirtualPc& pc) { pc.StopFromOutside(code); });
    EXPECT_EQ(lot.Run(), c.exitCode);
    EXPECT_TRUE(pc.op().Done()) << pc.op().NextStep();
    std::vector<std::string> records;
    for (const Record& r : Records()) records.push_back(Summary(r) + " " + Rows(r));
    EXPECT_EQ(records, c.records);
    std::string lotFile = testrun::FileBytes("tmp/L,\"7\".bak");
    EXPECT_EQ(lotFile.empty() ? 0 : std::stoi(lotFile.substr(lotFile.size() - 58, 6)), c.counted);
}

INSTANTIATE_TEST_SUITE_P(
    Records, StopFromOutsideMidAttempt,
    testing::Values(
        OutsideCase{"SigtermInTheAutomaticTests", {}, "ROM Code Checksum Test", false, 143,
                    {"1 stopped none [] .........."}, 0},
        OutsideCase{"SighupAtTheVerdict", {}, kVerdict, false, 129,
                    {"1 stopped none [] PPPPPPPPPP"}, 0},
        OutsideCase{"SigtermAtTheLabel", {{kVerdict, "0"}}, kPassed, false, 143,
                    {"1 stopped none [0] PPPPPPPPPP"}, 0},
        OutsideCase{"SighupAtTheNextBoard",
                    {{kVerdict, "+"}, {kFailed, "7"}},
                    "Current Board Count: 2",
                    false,
                    129,
                    {"1 counted QA Fail [+] PPPPPPPPPP", "2 stopped none [] .........."},
                    1},
        // The board was labelled: its record comes once its files are saved.
        OutsideCase{"SigtermWhileACountedBoardIsSaved",
                    {{kVerdict, "0"}, {kPassed, "7"}},
                    "Cannot Open File To Write: .\\tmp\\lastfile",
                    true,
                    143,
                    {"1 counted QA OK [0] PPPPPPPPPP"},
                    1}),
    [](const testing::TestParamInfo<OutsideCase>& info) { return info.param.name; });

}  // namespace
