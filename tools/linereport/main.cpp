// linereport: loads the board records of one or more test stations into a
// database (SQLite, or a PostgreSQL server the line shares) and reports the
// line's yields, failures, operators and test times, on the terminal and as
// a web page.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "database.h"
#include "records.h"
#include "report.h"
#include "store.h"

#ifndef ZQ_VERSION
#define ZQ_VERSION "unknown"
#endif

namespace {

const char kUsage[] =
    "Usage: linereport [OPTION]... [STATION_DIR | RECORD_FILE]...\n"
    "Loads the board records of each station directory (records/rec*.csv) or\n"
    "record file into the database, then reports on what the database holds.\n"
    "\n"
    "  --database DB    an SQLite file (default: linereport.db), or a server as\n"
    "                   libpq takes it: postgresql://USER@HOST:PORT/DATABASE or\n"
    "                   'host=HOST port=PORT dbname=DATABASE user=USER'\n"
    "  --html FILE      also write the report as one web page\n"
    "  --from DATE      only attempts from this day on (YYYY-MM-DD)\n"
    "  --to DATE        only attempts up to this day (YYYY-MM-DD)\n"
    "  --station NAME   only this station's attempts\n"
    "  --load-only      load, and report nothing\n"
    "  --help           show this and end; --version: the version\n"
    "\n"
    "Loading is idempotent: a file loaded again adds only the records it did\n"
    "not hold before. A line that is no record is named and left out. Exit\n"
    "status: 0 done, 1 a file or the database failed, 2 wrong arguments.\n";

struct Options {
    std::string database = "linereport.db";
    std::string html;
    linereport::Selection selection;
    bool report = true;
    std::vector<std::string> sources;
};

// A day of the calendar as YYYY-MM-DD: 2026-02-29 is none, 2028-02-29 is.
bool IsDay(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[i] < '0' || text[i] > '9') return false;
    int year = std::stoi(text.substr(0, 4)), month = std::stoi(text.substr(5, 2)),
        day = std::stoi(text.substr(8, 2));
    if (month < 1 || month > 12) return false;
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day >= 1 && day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// False with a message when the arguments make no sense.
bool ParseArguments(int argc, char** argv, Options* o, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string* into) {
            if (i + 1 >= argc) {
                *error = a + " needs a value";
                return false;
            }
            *into = argv[++i];
            return true;
        };
        if (a == "--database") {
            if (!value(&o->database)) return false;
        } else if (a == "--html") {
            if (!value(&o->html)) return false;
        } else if (a == "--from" || a == "--to") {
            std::string* day = a == "--from" ? &o->selection.from : &o->selection.to;
            if (!value(day)) return false;
            if (!IsDay(*day)) {
                *error = a + " " + *day + ": not a day of the calendar as YYYY-MM-DD";
                return false;
            }
        } else if (a == "--station") {
            if (!value(&o->selection.station)) return false;
        } else if (a == "--help" || a == "--version") {
            // answered before anything else
        } else if (a == "--load-only") {
            o->report = false;
        } else if (a == "--") {
            for (++i; i < argc; ++i) o->sources.push_back(argv[i]);
        } else if (!a.empty() && a[0] == '-') {
            *error = "unknown option: " + a;
            return false;
        } else {
            o->sources.push_back(a);
        }
    }
    const linereport::Selection& s = o->selection;
    if (!s.from.empty() && !s.to.empty() && s.from > s.to) {
        *error = "--from " + s.from + " is after --to " + s.to + ": no day lies between them";
        return false;
    }
    if (std::string problem = linereport::AddressProblem(o->database); !problem.empty()) {
        *error = "--database " + o->database + ": " + problem;
        return false;
    }
    return true;
}

// False with a message when there is nothing to work on: no record to load
// and no database to report on. Opening the SQLite file would make it.
bool HasWork(const Options& o, std::string* error) {
    if (!o.sources.empty() || linereport::IsServer(o.database) ||
        std::filesystem::exists(o.database))
        return true;
    *error = "no station directory or record file to load, and no database " + o.database +
             " to report on: give the station directories (or record files), or --database"
             " with the database that holds their records";
    return false;
}

// Loads every record file of the sources, each in a transaction of its own;
// false when one could not be read or loaded. Lines that are no record are
// named and left out; they do not fail the file, since they stay in it.
bool Load(linereport::Database* db, const std::vector<std::string>& sources) {
    bool good = true;
    for (const std::string& source : sources) {
        std::vector<std::string> files;
        std::string error;
        if (!linereport::FindRecordFiles(source, &files, &error)) {
            std::cerr << "linereport: " << source << ": " << error << "\n";
            good = false;
            continue;
        }
        if (files.empty()) std::cerr << "linereport: " << source << ": no record files\n";
        for (const std::string& file : files) {
            linereport::FileRecords read;
            if (!linereport::ReadRecordFile(file, &read, &error)) {
                std::cerr << "linereport: " << file << ": " << error << "\n";
                good = false;
                continue;
            }
            for (const std::string& problem : read.problems)
                std::cerr << "linereport: " << file << ":" << problem << " (line left out)\n";
            long added;
            try {
                added =
                    linereport::LoadRecords(db, read.records, linereport::StationDirectory(file));
            } catch (const linereport::DatabaseError& e) {
                std::cerr << "linereport: " << file << ": " << e.what()
                          << " (nothing of it loaded)\n";
                good = false;
                continue;
            }
            std::cerr << file << ": " << read.records.size() << " records, " << added << " new";
            if (!read.problems.empty())
                std::cerr << ", " << read.problems.size()
                          << (read.problems.size() == 1 ? " line" : " lines") << " left out";
            if (read.unfinished) std::cerr << " (the last line is not whole yet)";
            std::cerr << "\n";
        }
    }
    return good;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!ParseArguments(argc, argv, &options, &error)) {
        std::cerr << "linereport: " << error << "\n" << kUsage;
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::cout << kUsage;
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::cout << "linereport " << ZQ_VERSION << "\n";
            return 0;
        }
    }
    if (!HasWork(options, &error)) {
        std::cerr << "linereport: " << error << "\n" << kUsage;
        return 2;
    }
    try {
        auto db = linereport::OpenDatabase(options.database);
        linereport::CreateSchema(db.get());
        bool good = Load(db.get(), options.sources);
        std::vector<linereport::NameClash> clashes = linereport::ReadNameClashes(db.get());
        for (const linereport::NameClash& clash : clashes)
            std::cerr << "linereport: warning: " << linereport::ClashWarning(clash) << "\n";
        if (!options.report) return good ? 0 : 1;
        linereport::Report report =
            linereport::BuildReport(linereport::ReadAttempts(db.get(), options.selection), clashes);
        std::cout << linereport::TextReport(report) << std::flush;
        if (!options.html.empty()) {
            std::ofstream out(options.html, std::ios::binary | std::ios::trunc);
            out << linereport::HtmlReport(report, "ZQ410 line report");
            out.close();
            if (!out) {
                std::cerr << "linereport: " << options.html << ": cannot write the page\n";
                return 1;
            }
        }
        return good ? 0 : 1;
    } catch (const linereport::DatabaseError& e) {
        std::cerr << "linereport: " << (linereport::IsServer(options.database)
                                            ? std::string("the database")
                                            : options.database)
                  << ": " << e.what() << "\n";
        return 1;
    }
}
