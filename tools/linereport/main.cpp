// linereport: loads the board records of one or more test stations into a
// database (SQLite, or a PostgreSQL server the line shares) and reports the
// line's yields, failures, operators and test times, on the terminal and as
// a web page.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "arguments.h"
#include "command_line/options.h"
#include "database.h"
#include "history.h"
#include "loader.h"
#include "records.h"
#include "report.h"
#include "serve.h"
#include "store.h"
#include "tables.h"

namespace {

// Printed ahead of kHelp on standard output for --help, and on its own on standard error with a
// pointer to --help.
const char kUsage[] =
    "Usage: linereport [OPTION]... [STATION_DIR | RECORD_FILE]...\n"
    "       linereport board SERIAL [OPTION]... [STATION_DIR]...   (see board --help)\n"
    "       linereport serve [OPTION]... STATION_DIR...   (see serve --help)\n";

const char kBoardUsage[] =
    "Usage: linereport board SERIAL [OPTION]... [STATION_DIR | RECORD_FILE]...\n";

const char kBoardHelp[] =
    "Loads the board records as the report does, then prints every attempt of\n"
    "the board with this serial number, the oldest first: at every station, in\n"
    "every lot and quick test, each test's result, what failed, the verdict,\n"
    "the label and how it ended. The serial is matched whatever the case of\n"
    "its letters and the blanks around it.\n"
    "\n"
    "  --database DB    an SQLite file (default: linereport.db), or a server:\n"
    "                   postgresql://USER@HOST:PORT/DATABASE\n"
    "  --html FILE      also write the history as one web page\n"
    "  -h, --help       show this and end; --version: the version\n"
    "Exit status: 0 done, 1 no such serial, a file or the database failed,\n"
    "2 wrong arguments.\n";

const char kHelp[] =
    "Loads the board records of each station directory (records/rec*.csv) or\n"
    "record file into the database, then reports on what the database holds.\n"
    "\n"
    "  --database DB    an SQLite file (default: linereport.db), or a server as\n"
    "                   libpq takes it: postgresql://USER@HOST:PORT/DATABASE or\n"
    "                   'host=HOST port=PORT dbname=DATABASE user=USER'\n"
    "  --html FILE      also write the report as one web page\n"
    "  --csv DIR        also write every table as a CSV file into DIR\n"
    "  --from DATE      only attempts from this day on (YYYY-MM-DD)\n"
    "  --to DATE        only attempts up to this day (YYYY-MM-DD)\n"
    "  --station NAME   only this station's attempts\n"
    "  --lot LOT        only this lot's attempts\n"
    "  --operator ID    only this operator's attempts\n"
    "  --board N        only the attempts of board N of each lot\n"
    "  --serial SERIAL  only the attempts of this serial number\n"
    "  --failure NAME   only the boards that showed this failure: a test item\n"
    "                   (\"IRQ Channel Check\") or a failure line, or its plain name\n"
    "                   Filters ignore case and the blanks around the text.\n"
    "  --load-only      load, and report nothing\n"
    "  -h, --help       show this and end; --version: the version\n"
    "An option also takes its value after an equals sign: --from=2026-01-03.\n"
    "\n"
    "Loading is idempotent and reads only what is new: an unchanged file is not\n"
    "read, a grown one from where the last load ended. A line that is no record\n"
    "is named and left out. Exit status: 0 done, 1 a file or the database\n"
    "failed, 2 wrong arguments.\n";

// What the command line asked for, for the report and for the board history alike. The option
// callbacks write into it through pointers, so it must stay in place until command_line::Take has
// returned.
struct Options {
    std::string database = "linereport.db";
    std::string html, csv;
    linereport::Selection selection;
    // Cleared by --load-only: the run then ends after the load and the name warnings, with no
    // summaries completed and no report computed.
    bool report = true;
    // The arguments that belong to no option. BoardMain takes the first one off as the serial
    // number; what is left are station directories and record files.
    std::vector<std::string> sources;
};

// The options, each value checked as it comes.
std::vector<command_line::Option> OptionsInto(Options* o) {
    // Makes the option and its check in one. The inner lambda copies the option name and the
    // pointer, so it may outlive this call, but not the Options behind the pointer. It answers
    // with an empty text for a good value, else with the message.
    auto day = [](const char* option, std::string* into) {
        return command_line::Value(option, [=](const std::string& value) {
            *into = value;
            if (linereport::IsDay(value)) return std::string();
            return "--" + std::string(option) + " " + value +
                   ": not a day of the calendar as YYYY-MM-DD";
        });
    };
    // A filter names something: an empty one would select nothing.
    auto text = [](const char* option, std::string* into) {
        // Built as day is, with another check: a value of blanks alone, such as "   ", is refused
        // like an empty one. Only the space counts as a blank here, and the text is stored with
        // its blanks as typed.
        return command_line::Value(option, [=](const std::string& value) {
            *into = value;
            if (value.find_first_not_of(' ') != std::string::npos) return std::string();
            return "--" + std::string(option) + " takes a name that is not empty";
        });
    };
    // The address, the page and the CSV directory are taken unchecked here: OptionsProblem looks
    // at the address, and a path that cannot be written shows up when it is used.
    return {command_line::Value("database", &o->database),
            command_line::Value("html", &o->html),
            command_line::Value("csv", &o->csv),
            day("from", &o->selection.from),
            day("to", &o->selection.to),
            text("station", &o->selection.station),
            text("lot", &o->selection.lot),
            text("operator", &o->selection.operatorId),
            command_line::Value("board",
                                [o](const std::string& value) {
                                    // The parser both checks the text and stores the number, so
                                    // unlike the text filters nothing is assigned separately here.
                                    if (linereport::ParseBoardNumber(value, &o->selection.board))
                                        return std::string();
                                    return "--board " + value +
                                           ": not a board number (1 to 99999)";
                                }),
            text("serial", &o->selection.serial),
            text("failure", &o->selection.failure),
            command_line::Switch("load-only", [o] { o->report = false; })};
}

// What is wrong with the options together, empty when nothing is.
std::string OptionsProblem(const Options& o) {
    const linereport::Selection& s = o.selection;
    // Days are compared as texts, which is right only because IsDay let through nothing but
    // YYYY-MM-DD: "2026-01-09" sorts before "2026-01-10". Equal days pass and select that one day;
    // an empty end leaves the range open on that side.
    if (!s.from.empty() && !s.to.empty() && s.from > s.to)
        return "--from " + s.from + " is after --to " + s.to + ": no day lies between them";
    if (std::string problem = linereport::AddressProblem(o.database); !problem.empty())
        return "--database " + o.database + ": " + problem;
    return "";
}

// False with a message when there is nothing to work on: no record to load
// and no database to report on. Opening the SQLite file would make it.
bool HasWork(const Options& o, std::string* error) {
    // One of three is enough: something to load, a server, whose database is not looked for before
    // connecting, or an SQLite file that is already there. This has to run before OpenDatabase,
    // since afterwards the file would exist in any case.
    if (!o.sources.empty() || linereport::IsServer(o.database) ||
        std::filesystem::exists(o.database))
        return true;
    *error = "no station directory or record file to load, and no database " + o.database +
             " to report on: give the station directories (or record files), or --database"
             " with the database that holds their records";
    return false;
}

// The database named, in messages.
std::string DatabaseName(const std::string& address) {
    // A libpq address may carry a password. The handlers at the end of BoardMain and main
    // therefore print these fixed words for a server, and the path itself for an SQLite file.
    return linereport::IsServer(address) ? std::string("the database") : address;
}

// The page of --html; false, said, when it cannot be written.
bool WritePage(const std::string& path, const std::string& page) {
    // Binary mode writes the page's bytes as they are; an older page at the path is replaced.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << page;
    // Closing writes out what is still buffered, so a full disk may show only here. The stream
    // keeps any earlier failure, and the one test after the close covers opening, writing and
    // closing.
    out.close();
    if (!out) std::cerr << "linereport: " << path << ": cannot write the page\n";
    return bool(out);
}

// linereport board SERIAL: the board's history.
int BoardMain(int argc, char** argv) {
    // The help goes to standard output, where it was asked for; the short usage goes to standard
    // error.
    command_line::Program program{"linereport board",
                                  [] { std::cout << kBoardUsage << kBoardHelp; },
                                  [] {
                                      std::cerr << kBoardUsage
                                                << "(linereport board --help tells more)\n";
                                  },
                                  "linereport"};
    Options options;
    // A result of 0 or more is the exit status of a run that is already over, a negative one means
    // go on. Only two options are offered, so the selection stays empty and the history cannot be
    // filtered.
    if (int answered = command_line::Take(argc, argv, program,
                                          {command_line::Value("database", &options.database),
                                           command_line::Value("html", &options.html)},
                                          &options.sources);
        answered >= 0)
        return answered;
    if (options.sources.empty()) return command_line::Refuse(program, "which serial number?");
    std::string serial = options.sources.front();
    // The serial must leave the list before HasWork and LoadSources see it. "board A17 st1 st2"
    // gives A17 and the sources st1, st2; with A17 left in, HasWork would find something to load
    // even without a database.
    options.sources.erase(options.sources.begin());
    std::string error = OptionsProblem(options);
    if (serial.find_first_not_of(' ') == std::string::npos)
        error = "the serial number is empty";
    // HasWork is asked only when no problem is known yet, so it cannot overwrite an earlier
    // message.
    if (!error.empty() || !HasWork(options, &error)) return command_line::Refuse(program, error);
    try {
        auto db = linereport::OpenDatabase(options.database);
        std::string note = linereport::CreateSchema(db.get());
        if (!note.empty()) std::cerr << "linereport: " << note << "\n";
        // The schema has to be there before the load. A file that fails does not stop the run: the
        // history is still printed from what the database holds, and only the exit status tells of
        // it.
        bool good = linereport::LoadSources(db.get(), options.database, options.sources,
                                            [](const std::string& line) { std::cerr << line; });
        linereport::BoardHistory history = linereport::ReadBoardHistory(db.get(), serial);
        if (!history.problem.empty()) {
            std::cerr << "linereport: " << history.problem << "\n";
            return 1;
        }
        // Set once before both outputs, so the text and the page bear the same time.
        history.madeAt = linereport::ReportTime();
        std::cout << linereport::HistoryText(history) << std::flush;
        // The text is already out by now, so a page that cannot be written costs only the page and
        // the exit status.
        if (!options.html.empty() && !WritePage(options.html, linereport::HistoryPage(history, {})))
            return 1;
        return good ? 0 : 1;
    } catch (const linereport::DatabaseError& e) {
        std::cerr << "linereport: " << DatabaseName(options.database) << ": " << e.what() << "\n";
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // A subcommand counts only as the first argument. Moving argv on by one puts its name where
    // the program's name was: "linereport board A17" has argc 3, and BoardMain gets 2 with argv[0]
    // "board" and argv[1] the serial.
    if (argc > 1 && std::strcmp(argv[1], "serve") == 0)
        return linereport::ServeMain(argc - 1, argv + 1);
    if (argc > 1 && std::strcmp(argv[1], "board") == 0) return BoardMain(argc - 1, argv + 1);
    command_line::Program program{"linereport",
                                  [] { std::cout << kUsage << kHelp; },
                                  [] { std::cerr << kUsage << "(linereport --help tells more)\n"; },
                                  {}};
    Options options;
    // The callbacks built by OptionsInto point into options, which is why it is declared before
    // this call. As in BoardMain, a negative answer means go on.
    if (int answered =
            command_line::Take(argc, argv, program, OptionsInto(&options), &options.sources);
        answered >= 0)
        return answered;
    std::string error = OptionsProblem(options);
    if (!error.empty() || !HasWork(options, &error)) return command_line::Refuse(program, error);
    try {
        auto db = linereport::OpenDatabase(options.database);
        std::string note = linereport::CreateSchema(db.get());
        if (!note.empty()) std::cerr << "linereport: " << note << "\n";
        // With no sources given the run still goes on to report what the database holds. The
        // result is kept for the exit status, since one bad file does not keep the others from
        // being reported.
        bool good = linereport::LoadSources(db.get(), options.database, options.sources,
                                            [](const std::string& line) { std::cerr << line; });
        if (options.report) {
            // Comes after the load, so that the new records are there, and before ComputeReport. A
            // run with --load-only leaves this to a later run that reports.
            std::string made = linereport::CompleteSummaries(db.get());
            if (!made.empty()) std::cerr << "linereport: " << made << "\n";
        }
        // Read for --load-only too, so the warnings appear after every load that gets this far;
        // the report is given the same list instead of reading it again.
        std::vector<linereport::NameClash> clashes = linereport::ReadNameClashes(db.get());
        for (const linereport::NameClash& clash : clashes)
            std::cerr << "linereport: warning: " << linereport::ClashWarning(clash) << "\n";
        if (!options.report) return good ? 0 : 1;

        // Every failed board goes to its CSV file as it is counted.
        std::ofstream failed;
        // The directory and this file must be ready before ComputeReport, which hands over the
        // failed boards while it counts.
        if (!options.csv.empty()) {
            // A directory that is already there is no failure. Only the last part of the path is
            // made: for "out/csv" a missing "out" ends the run here.
            if (mkdir(options.csv.c_str(), 0777) != 0 && errno != EEXIST) {
                std::cerr << "linereport: " << options.csv << ": " << std::strerror(errno) << "\n";
                return 1;
            }
            failed.open(options.csv + "/failed-boards.csv", std::ios::binary | std::ios::trunc);
            failed << linereport::CsvLine(linereport::FailedBoardHeaders());
        }
        // Without a CSV file the report needs only the failed boards it shows.
        std::function<void(const linereport::FailedBoard&)> eachFailed;
        // When the file could not be opened the callback stays empty, and the stream's failure is
        // reported after the text report. The lambda holds the stream by reference, so it may be
        // called only while this block runs.
        if (failed.is_open())
            eachFailed = [&](const linereport::FailedBoard& board) {
                failed << linereport::CsvLine(linereport::FailedBoardCells(board));
            };
        linereport::Report report =
            linereport::ComputeReport(db.get(), options.selection, eachFailed, clashes);
        if (!report.problem.empty()) {
            std::cerr << "linereport: " << report.problem << "\n";
            return 1;
        }
        // Each filter matched something, but not all of them together.
        if (linereport::Filtered(options.selection) && linereport::Empty(report)) {
            std::cerr << "linereport: no record of " << linereport::FilterNames(report)
                      << (options.selection.from.empty() && options.selection.to.empty()
                              ? ""
                              : " in the days asked")
                      << "\n";
            return 1;
        }
        report.madeAt = linereport::ReportTime();
        std::cout << linereport::TextReport(report) << std::flush;
        if (!options.csv.empty()) {
            // Closed before it is tested, so that a failure to write the last buffered rows
            // counts. If it failed, CsvTables is not called, problem stays empty and the message
            // names the directory; otherwise problem may say more.
            failed.close();
            std::string problem;
            if (!failed || !linereport::CsvTables(report, options.csv, &problem)) {
                std::cerr << "linereport: " << (problem.empty() ? options.csv : problem)
                          << ": cannot write the CSV files\n";
                return 1;
            }
        }
        if (!options.html.empty() &&
            !WritePage(options.html, linereport::HtmlReport(report, "ZQ410 line report")))
            return 1;
        // Reports may be complete and the status still 1, when a source could not be read or
        // loaded.
        return good ? 0 : 1;
    } catch (const linereport::DatabaseError& e) {
        std::cerr << "linereport: " << DatabaseName(options.database) << ": " << e.what() << "\n";
        return 1;
    }
}
