// Whole lots at the station, from start-up to quit: a login, a dozen boards
// with a mix of bench faults and operator answers, Next Lot into a second
// lot, a run stopped by Esc and taken up again, End Of Job, and a second
// program run that continues the first lot from its lot state file.
//
// The expected files come from a small model of the operator's script: for
// each board, the fault it has and the keys given at its prompts, and from
// that what is counted, saved and summed up. Nothing expected is read back
// from the station.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_config.h"
#include "scenario/station_process.h"
#include "support/prompts.h"
#include "support/virtual_pc.h"

namespace {

using prompt::kMenu;
using prompt::kAutoFail;
using prompt::kVerdict;
using prompt::kPassed;
using prompt::kFailed;

using scenario::ProgramRun;
using scenario::RunStationProgram;
using scenario::StationDirectory;

// The login form, as the screen shows it.
const char kLoginForm[] = "Test Login Date:";

constexpr int kGood = -1;       // a board that passes the automatic tests
constexpr int kNoItem = 10;     // fails reset or identification: counted as failed only
constexpr int kFatalStop = 11;  // its chip stops taking bytes: the program ends, exit code 1
constexpr char kEsc = '\x1b';
constexpr char kEscKey = '^';              // Esc at a prompt, in a board's keys
constexpr char kEscDuringAutoTests = 'E';  // Esc typed while the automatic tests run

// One board as it sits in the slot: its fault, the item that fault fails,
// and the operator's keys at its prompts in order.
struct Board {
    const char* fault;  // a bench fault name; nullptr for a good board
    bench::Setting value;
    int item;  // 0..6, kNoItem, kFatalStop or kGood
    std::string keys;
};

// A lot run: the lot number the operator logs in with and the boards tested.
struct LotRun {
    std::string lotNumber;  // typed into the form; empty: Enter on what stands there
    std::vector<Board> boards;
};

// One program run: the clock at the login and the lot runs of that login.
struct ProgramScript {
    int day;            // of December 1990
    int hour, minute;   // the clock when Space opens the login form
    bool typeOperator;  // type the operator ID (the first run has no product.men)
    std::vector<LotRun> lots;
};

const char kOperator[] = "OP1";

// The station's questions, by the text each prompt box shows.
enum class Prompt { kAutoFail, kVerdict, kPassed, kFailed, kAutoTests };

const char* PromptText(Prompt prompt) {
    switch (prompt) {
        case Prompt::kAutoFail:
            return kAutoFail;
        case Prompt::kVerdict:
            return kVerdict;
        case Prompt::kPassed:
            return kPassed;
        case Prompt::kFailed:
            return kFailed;
        default:
            return "";
    }
}

struct Answer {
    Prompt prompt;
    char key;
};

// The prompts a board's keys answer, in the order the station asks them:
// a good board comes to the verdict, a faulty one to the auto-fail label;
// re-test and Esc test it again, the repeats ask the verdict again, Esc at
// the pass or fail label goes back to the verdict.
std::vector<Answer> Answers(const Board& b) {
    Prompt first = b.item == kGood ? Prompt::kVerdict : Prompt::kAutoFail;
    Prompt at = first;
    std::vector<Answer> answers;
    for (char key : b.keys) {
        if (key == kEscDuringAutoTests) {
            answers.push_back({Prompt::kAutoTests, kEsc});
            break;
        }
        if (key == kEscKey) key = kEsc;
        answers.push_back({at, key});
        if (at == Prompt::kVerdict) {
            if (key == '0') at = Prompt::kPassed;
            if (key == '+') at = Prompt::kFailed;
            if (key == '1' || key == kEsc) at = first;
        } else if (key == kEsc) {
            at = at == Prompt::kAutoFail ? first : Prompt::kVerdict;
        }
    }
    return answers;
}

bool Label(Prompt prompt) {
    return prompt == Prompt::kAutoFail || prompt == Prompt::kPassed || prompt == Prompt::kFailed;
}

// Where the operator is when a lot run is over.
enum class Ending { kLoginForm, kMainMenu, kProgramEnd };

Ending EndOf(const LotRun& run) {
    const Board& last = run.boards.back();
    if (last.item == kFatalStop) return Ending::kProgramEnd;
    char key = last.keys.back();
    return key == '9' || key == 'X' ? Ending::kMainMenu : Ending::kLoginForm;
}

// What a lot has counted: the thirteen counters of its record.
struct Counts {
    int tested = 0, passed = 0, failed = 0;
    std::array<int, 10> items{};

    void Add(const std::array<int, 10>& flags) {
        for (std::size_t i = 0; i < items.size(); ++i) items[i] += flags[i];
    }
};

struct Login {
    std::string date, time;  // MM/DD/YY, HH:MM:SS
};

std::string Items(const Counts& c) {
    std::string text;
    for (int item : c.items) {
        char field[8];
        std::snprintf(field, sizeof field, " %3d", item);
        text += field;
    }
    return text;
}

std::string LotStateLine(const std::string& lot, const Login& login, const Counts& c) {
    char line[128];
    std::snprintf(line, sizeof line, "%8s %8s %8s %3s %5d %5d %5d", lot.c_str(), login.date.c_str(),
                  login.time.c_str(), kOperator, c.tested, c.passed, c.failed);
    return line + Items(c);
}

std::string SummaryLine(const std::string& lot, const Login& login, const Counts& c) {
    char line[128];
    std::snprintf(line, sizeof line, "%8s %5s %3s %5d %5d %5d", lot.c_str(),
                  login.date.substr(0, 5).c_str(), kOperator, c.tested, c.passed, c.failed);
    return line + Items(c) + "\r\n";
}

std::string SummaryHeading(const std::string& date) {
    return "           << Test Summary for Board Test >> Date: " + date + "\r\n" +
           "  LotNo   Date Op  test   pass  fail rst ini f/f reg src spk inG ouG clk Int\r\n" +
           "======== ===== === ===== ===== ===== === === === === === === === === === ===\r\n";
}

// What the files should hold, worked out from the scripts alone.
struct Model {
    std::map<std::string, std::string> lotFiles;  // lot number -> its state line
    std::map<std::string, Counts> saved;          // lot number -> the counts in its file
    std::string lastFile;
    std::string summary;
    std::string form;  // the lot number the login form stored last
    // Per lot run, the first board's panel: board count/tested/passed/failed.
    std::vector<std::string> panels;

    // One lot run of a login.
    void Run(const LotRun& run, const std::string& lot, const Login& login) {
        Counts record = saved[lot];  // read back from the lot's file, zero when none
        int board = record.tested + 1;
        int pass = record.passed, fail = record.failed;
        panels.push_back(std::to_string(board) + "/" + std::to_string(record.tested) + "/" +
                         std::to_string(pass) + "/" + std::to_string(fail));
        for (const Board& b : run.boards) {
            if (b.item == kFatalStop) return;  // the program ends: nothing counted or written
            std::array<int, 10> flags{};
            if (b.item != kGood && b.item != kNoItem) flags[std::size_t(b.item)] = 1;
            for (const Answer& a : Answers(b)) {
                if (a.prompt == Prompt::kAutoTests) return;  // nothing counted, no line
                if (a.prompt == Prompt::kVerdict && (a.key == '0' || a.key == '+'))
                    flags[9] = a.key == '+';
                if (!Label(a.prompt) || a.key == kEsc) continue;
                if (a.key == 'X') return;  // neither counted nor summed up
                // 7, 8 and 9 all count the board and save it.
                bool failed = a.prompt != Prompt::kPassed;
                (failed ? fail : pass) += 1;
                record.tested = board++;
                record.passed = pass;
                record.failed = fail;
                record.Add(flags);
                saved[lot] = record;
                lotFiles[lot] = lastFile = LotStateLine(lot, login, record);
                if (a.key == '7') continue;
                // Next Lot or End Of Job: the lot's line with the board in it.
                if (summary.empty()) summary = SummaryHeading(login.date);
                summary += SummaryLine(lot, login, record);
                return;
            }
        }
    }
};

// The operator of one program run, from the menu to quit. The board in the
// slot changes when a label is answered with Next Board, Next Lot or End Of
// Job: the slot is off then, and the bench the slot powers up with next is
// the next board's.
void Script(vpc::VirtualPc& pc, const ProgramScript& script, std::vector<std::string>* panels) {
    auto boards = std::make_shared<std::vector<const Board*>>();
    for (const LotRun& run : script.lots)
        for (const Board& b : run.boards) boards->push_back(&b);
    auto current = std::make_shared<std::size_t>(0);
    pc.Bench().SetSlotPowerHook([boards, current](bench::BenchConfig& bench) {
        bench.faults = bench::Faults{};
        ASSERT_LT(*current, boards->size());
        const Board* b = (*boards)[*current];
        if (b->fault) {
            ASSERT_TRUE(bench.SetFault(b->fault, b->value)) << b->fault;
        }
    });

    auto& op = pc.op();
    op.When(kMenu).Do([script](vpc::VirtualPc& pc) {
        pc.SetDateTime(1990, 12, script.day, script.hour, script.minute, 0);
    });
    op.Type(" ");
    bool firstLogin = true;
    for (const LotRun& run : script.lots) {
        op.When(kLoginForm);
        if (firstLogin) op.Type(script.typeOperator ? std::string(kOperator) + "\r" : "\r");
        op.Type(run.lotNumber + "\r");
        firstLogin = false;
        op.When(" Current Board Count: ").Do([panels](vpc::VirtualPc& pc) {
            auto number = [&](int row, int column) {
                std::string text = pc.Text(row, column, 6);
                return text.substr(0, text.find(' '));
            };
            panels->push_back(number(2, 25) + "/" + number(2, 70) + "/" + number(3, 70) + "/" +
                              number(4, 70));
        });
        for (const Board& b : run.boards) {
            if (b.item == kFatalStop) return;  // the station ends before any prompt
            for (const Answer& a : Answers(b)) {
                if (a.prompt == Prompt::kAutoTests) {
                    // The list is up and the first test has no mark yet.
                    op.WhenTrue(
                          [](vpc::VirtualPc& pc) {
                              return pc.Text(5, 3, 19) == " Automatic testing " &&
                                     pc.Char(7, 25) == ' ';
                          },
                          "the automatic tests running")
                        .Press(pc::key::kEscape);
                    continue;
                }
                op.When(PromptText(a.prompt)).Type(std::string(1, a.key));
                if (Label(a.prompt) && a.key != kEsc)
                    op.Do([current](vpc::VirtualPc&) { ++*current; });
            }
        }
    }
    if (EndOf(script.lots.back()) == Ending::kLoginForm)
        op.When(kLoginForm).Press(pc::key::kEscape);
    op.When(kMenu).Type("q");
}

Board Good(std::string keys) {
    return {nullptr, 0, kGood, std::move(keys)};
}

// The first program run: lot LOT00001 of twelve boards into Next Lot, then
// LOT00002, stopped by Esc on its third board, taken up again at once and
// closed with End Of Job.
const ProgramScript kFirstRun = {
    .day = 3,
    .hour = 9,
    .minute = 0,
    .typeOperator = true,
    .lots = {{"LOT00001",
              {
                  Good("07"),                           // pass
                  {"fifo_drop_byte", 1, 3, "7"},        // FIFO RAM
                  Good("+7"),                           // the operator fails it
                  Good("107"),                          // re-test, then pass
                  Good("23407"),                        // every repeat, then pass
                  {"irq_none", 1, 1, "^7"},             // Esc: tested again, then counted
                  Good("+^07"),                         // fail, Esc, then pass after all
                  {"reset_reply", 0x00, kNoItem, "7"},  // H/W reset: failed only
                  {"speaker_stuck_off", 1, 5, "7"},     // speaker
                  Good("^07"),                          // Esc at the verdict: tested again
                  {"mixer_register", 0x04, 6, "7"},     // mixer
                  Good("08"),                           // pass, Next Lot
              }},
             {"LOT00002",
              {
                  {"dma_bad_answer", 2, 2, "7"},  // DMA
                  Good("07"),
                  Good("E"),  // Esc during the automatic tests
              }},
             {"", {Good("+9")}}},  // the same lot again: fail, End Of Job
};

// The second program run, the next day: LOT00001 continues from its file.
const ProgramScript kSecondRun = {
    .day = 4,
    .hour = 9,
    .minute = 30,
    .typeOperator = false,
    .lots = {{"LOT00001",
              {
                  Good("07"), {"fifo_flag_stuck", 1, 3, "9"},  // End Of Job at the auto-fail label
              }}},
};

// The lot runs of a script through the model, with the lot numbers as they
// stand in the form (an empty entry keeps the last one); the exit code.
int Expect(Model& model, const ProgramScript& script) {
    char date[9], time[9];
    std::snprintf(date, sizeof date, "12/%02d/90", script.day);
    std::snprintf(time, sizeof time, "%02d:%02d:00", script.hour, script.minute);
    Login login{date, time};
    std::string lot;
    for (const LotRun& run : script.lots) {
        if (!run.lotNumber.empty()) lot = model.form = run.lotNumber;
        model.Run(run, lot, login);
        Ending ending = EndOf(run);
        if (ending == Ending::kProgramEnd) return 1;
        if (ending == Ending::kMainMenu) break;
    }
    return 0;  // quit from the main menu
}

std::string Panels(const std::vector<std::string>& panels) {
    std::string text;
    for (const std::string& panel : panels) text += panel + "\n";
    return text;
}

// One program run of a script in a process of its own; the report is the
// panels the operator read.
ProgramRun RunScript(const StationDirectory& dir, const ProgramScript& script) {
    std::vector<std::string> panels;
    return RunStationProgram(
        dir.Path(), [&](vpc::VirtualPc& pc) { Script(pc, script, &panels); },
        [&](vpc::VirtualPc&, int) { return Panels(panels); });
}

// Program runs of the scripts one after the other on one station directory,
// each checked against the model.
void RunAndCheck(const std::vector<const ProgramScript*>& scripts) {
    StationDirectory dir;
    Model model;
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        SCOPED_TRACE("program run " + std::to_string(i + 1));
        ProgramRun run = RunScript(dir, *scripts[i]);
        EXPECT_TRUE(run.checksPassed);
        EXPECT_TRUE(run.operatorDone);

        model.panels.clear();
        EXPECT_EQ(run.exitCode, Expect(model, *scripts[i]));
        EXPECT_EQ(run.report, Panels(model.panels));
        for (const auto& [lot, line] : model.lotFiles)
            EXPECT_EQ(dir.Bytes("tmp/" + lot + ".bak"), line);
        EXPECT_EQ(dir.Bytes("tmp/lastfile"), model.lastFile);
        EXPECT_EQ(dir.Bytes("summary/sum1290.txt"), model.summary);
        EXPECT_EQ(dir.Bytes("config/product.men"),
                  "; This is a product testing configuration file\r\n|OP1|" + model.form + "|");
    }
}

TEST(WholeLot, TwoProgramRunsOfLotsEndInTheFilesTheScriptAddsUpTo) {
    RunAndCheck({&kFirstRun, &kSecondRun});
}

// A board whose chip takes only every other byte: the fifth write time-out
// ends the program with exit code 1 in the middle of the lot. The lot state
// file keeps the boards before it, and the next run carries on from there.
TEST(WholeLot, AFatalStopEndsTheProgramAndTheNextRunContinuesTheLot) {
    const ProgramScript stopped = {
        .day = 5,
        .hour = 7,
        .minute = 45,
        .typeOperator = true,
        .lots = {{"LOT00003",
                  {
                      Good("07"),
                      {"fifo_alter_byte", 1, 3, "7"},
                      {"busy_polls", 10, kFatalStop, ""},
                  }}},
    };
    const ProgramScript continued = {
        .day = 5,
        .hour = 8,
        .minute = 10,
        .typeOperator = false,
        .lots = {{"LOT00003", {Good("07"), Good("+8")}}},  // Next Lot, then Esc and quit
    };
    RunAndCheck({&stopped, &continued});
}

}  // namespace
