/*
 * Finds the monthly summary reports of a station folder, works out their totals and lays them out
 * as lines of text. FindReports lists the files, ReadReportText loads one, ReadEarlierLines
 * collects the last line of each lot from the months before it, ParseReport turns the text and
 * those lines into lots and totals, and FormatReport writes the result. A lot's lines hold running
 * totals, so its latest line replaces the ones before it, and what an earlier month already
 * counted is subtracted. LotKey decides throughout which lot numbers mean the same lot.
 */
#include "summary_report.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "board_settings.h"
#include "files.h"
#include "formats/lot_identity.h"

namespace zqtools {

namespace {

bool Blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// Offsets into the line, end exclusive, rather than copies, so that Join and ParseLotLine can get
// back the original text around and between tokens.
struct Token {
    std::size_t start, end;
};

std::vector<Token> Tokens(const std::string& line) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && Blank(line[i])) ++i;
        if (i >= line.size()) break;
        std::size_t start = i;
        while (i < line.size() && !Blank(line[i])) ++i;
        tokens.push_back({start, i});
    }
    return tokens;
}

// A count as the station writes it: decimal digits, not negative.
bool Count(const std::string& text, long* value) {
    // Nine digits at most, so the value stays below 1000000000 and fits even a 32-bit long.
    if (text.empty() || text.size() > 9) return false;
    long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    *value = v;
    return true;
}

std::string Trim(const std::string& text) {
    std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Checks the form, not the range: 13/45 passes, 3/15 does not.
bool LooksLikeDate(const std::string& text) {
    return text.size() == 5 && std::isdigit((unsigned char)text[0]) &&
           std::isdigit((unsigned char)text[1]) && text[2] == '/' &&
           std::isdigit((unsigned char)text[3]) && std::isdigit((unsigned char)text[4]);
}

// Takes the tokens from `from` up to but not including `to` as one piece of the line, with the
// spacing between them kept.
std::string Join(const std::string& line, const std::vector<Token>& tokens, std::size_t from,
                 std::size_t to) {
    if (from >= to) return "";
    return line.substr(tokens[from].start, tokens[to - 1].end - tokens[from].start);
}

// Blank lines, the title, the column names and a rule of equals signs count as headings.
// ParseReport asks this first, so none of them can end up as a damaged lot line.
bool IsHeading(const std::string& line) {
    std::string trimmed = Trim(line);
    if (trimmed.empty()) return true;
    if (line.find("<< Test Summary") != std::string::npos) return true;
    if (trimmed.rfind("LotNo", 0) == 0) return true;
    return trimmed.find_first_not_of("= ") == std::string::npos;
}

std::string Lower(std::string text) {
    for (char& c : text) c = char(std::tolower((unsigned char)c));
    return text;
}

}  // namespace

// Reads the line from its right end, where the number of counts is fixed, because the texts on the
// left may be empty or too wide for their columns. *lot is written on success alone.
bool ParseLotLine(const std::string& line, LotLine* lot) {
    std::vector<Token> tokens = Tokens(line);
    constexpr std::size_t kNumbers = 3 + kItemColumns;
    if (tokens.size() < kNumbers + 1) return false;  // the date is never empty
    // Index of the first count; the tokens before it belong to lot, date and operator. With two
    // tokens more than kNumbers it is 2.
    std::size_t first = tokens.size() - kNumbers;
    long values[kNumbers];
    for (std::size_t i = 0; i < kNumbers; ++i) {
        const Token& t = tokens[first + i];
        if (!Count(line.substr(t.start, t.end - t.start), &values[i])) return false;
    }
    LotLine parsed;
    std::string prefix = line.substr(0, tokens[first].start);
    // The normal layout: lot in columns 0 to 7, date in 9 to 13, operator in 15 to 17, with a
    // blank after each. Going by columns lets an empty lot or operator come out as "" instead of
    // shifting its neighbours, which splitting at blanks could not do.
    if (prefix.size() >= 19 && prefix[8] == ' ' && prefix[14] == ' ' && prefix[18] == ' ' &&
        Trim(prefix.substr(18)).empty() && LooksLikeDate(Trim(prefix.substr(9, 5)))) {
        // Every text fitted its column.
        parsed.lot = Trim(prefix.substr(0, 8));
        parsed.date = Trim(prefix.substr(9, 5));
        parsed.op = Trim(prefix.substr(15, 3));
    } else {
        // A long lot number or operator ID widened its column: the date,
        // always MM/DD, tells the texts apart.
        std::size_t date = first;
        // The first token with the form of a date divides the rest: in "LOT123456789 03/15 ABCD"
        // the lot is what stands before it and the operator what stands after.
        for (std::size_t i = 0; i < first; ++i) {
            if (LooksLikeDate(line.substr(tokens[i].start, tokens[i].end - tokens[i].start))) {
                date = i;
                break;
            }
        }
        // No date was found, so this is not a lot line even though its counts were good.
        if (date == first) return false;
        parsed.lot = Join(line, tokens, 0, date);
        parsed.date = line.substr(tokens[date].start, 5);
        parsed.op = Join(line, tokens, date + 1, first);
    }
    parsed.tested = values[0];
    parsed.passed = values[1];
    parsed.failed = values[2];
    for (int i = 0; i < kItemColumns; ++i) parsed.items[i] = values[3 + i];
    *lot = parsed;
    return true;
}

// The one key for a lot, in the index of ParseReport as well as in the map of ReadEarlierLines;
// both must use it, or a continued lot would not be found again.
std::string LotKey(const std::string& lot) {
    char identity[kLotStemBytes];
    LotIdentity(lot.c_str(), identity);
    return identity;
}

// Works in two passes. The first sorts the lines into headings, lots and damaged ones and keeps
// the latest line of each lot; the second takes off what an earlier report counted and adds up the
// totals. The second has to wait, since a lot's latest line is not known before the text ends.
Report ParseReport(const std::string& text, const EarlierLines& earlier) {
    Report report;
    std::map<std::string, std::size_t> lotIndex;  // by LotKey
    bool ruleSeen = false;
    std::size_t at = 0;
    while (at < text.size()) {
        // The last line may lack its newline; a newline at the very end does not add an empty
        // line.
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        ReportLine line;
        line.text = text.substr(at, end - at);
        at = end + 1;
        if (IsHeading(line.text)) {
            // From the first heading with an equals sign on, the table has begun, and a line that
            // cannot be read is damaged rather than a heading.
            if (line.text.find('=') != std::string::npos) ruleSeen = true;
            line.kind = ReportLine::kHeading;
        } else if (ParseLotLine(line.text, &line.lot)) {
            line.kind = ReportLine::kLot;
            // The map holds a position, not a pointer, because report.lots moves its elements as
            // it grows. For a new key the position is that of the element appended next, so the
            // two steps belong together.
            auto [found, added] = lotIndex.try_emplace(LotKey(line.lot.lot), report.lots.size());
            if (added) report.lots.emplace_back();
            ReportLot& lot = report.lots[found->second];
            // The spelling of the latest line is the one shown, should lines of one key differ.
            lot.lot = line.lot.lot;
            // Line numbers start at 1, and this line is not yet in report.lines, hence the
            // addition.
            lot.lines.push_back(int(report.lines.size()) + 1);
            lot.latest = line.lot;
        } else {
            // Above the rule an odd line is a heading of some kind; below it,
            // a damaged lot line.
            line.kind = ruleSeen ? ReportLine::kDamaged : ReportLine::kHeading;
        }
        report.lines.push_back(line);
    }
    for (ReportLot& lot : report.lots) {
        // Stands for a lot without an earlier line. Otherwise the difference counts: 100 tested,
        // 95 passed, 5 failed after an earlier 40, 38 and 2 leaves 60, 57 and 3. Had the latest
        // line just 30 tested, the difference of -10 would mark the lot as started over and all 30
        // would count.
        lot.counted = lot.latest;
        auto before = earlier.find(LotKey(lot.lot));
        if (before != earlier.end()) {
            lot.earlier = before->second.report;
            lot.earlierLine = before->second.line;
            const LotLine& was = lot.earlierLine;
            LotLine added = lot.latest;
            added.tested -= was.tested;
            added.passed -= was.passed;
            added.failed -= was.failed;
            // One falling count, the item columns included, is enough, since running totals cannot
            // shrink.
            bool less = added.tested < 0 || added.passed < 0 || added.failed < 0;
            for (int i = 0; i < kItemColumns; ++i) {
                added.items[i] -= was.items[i];
                less = less || added.items[i] < 0;
            }
            // Fewer than before: the lot began again (its lot state file was
            // lost, or the lot number is used once more), so all of it is new.
            lot.startedOver = less;
            if (!less) lot.counted = added;
        }
        // Sums counted, not latest, so that boards of an earlier month do not enter twice.
        report.totals.tested += lot.counted.tested;
        report.totals.passed += lot.counted.passed;
        report.totals.failed += lot.counted.failed;
        for (int i = 0; i < kItemColumns; ++i) report.totals.items[i] += lot.counted.items[i];
    }
    return report;
}

std::string FormatYield(long passed, long tested) {
    // Also keeps the division below from a zero divisor. 57 of 60 gives "95.0 %".
    if (tested <= 0) return "--";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %%", 100.0 * double(passed) / double(tested));
    return text;
}

// Puts the report's own lines first, unchanged but for control characters, and then the totals,
// the yields and the notes, which appear just when they have something to tell.
std::vector<std::string> FormatReport(const Report& report, const std::string& heading,
                                      const std::vector<std::string>& unread) {
    std::vector<std::string> out;
    out.push_back(heading);
    out.push_back("");
    // Numbers from 1, counted as in ReportLot::lines, so that both kinds of note point into the
    // report in the same way.
    std::vector<int> damaged;
    for (std::size_t i = 0; i < report.lines.size(); ++i) {
        out.push_back(Printable(report.lines[i].text));
        if (report.lines[i].kind == ReportLine::kDamaged) damaged.push_back(int(i) + 1);
    }
    out.push_back("");
    // Entries side by side, as many as fit in a line.
    auto rows = [&out](const std::vector<std::string>& entries) {
        std::string row;
        for (const std::string& entry : entries) {
            // The 3 is the gap between entries and 79 the widest row. Yield entries of 16
            // characters go four to a row: 16, 35, 54, 73, and a fifth would make 92. An entry too
            // long for any row gets one of its own.
            if (!row.empty() && row.size() + 3 + entry.size() > 79) {
                out.push_back(row);
                row.clear();
            }
            row += (row.empty() ? "" : "   ") + entry;
        }
        if (!row.empty()) out.push_back(row);
    };
    auto name = [](const ReportLot& lot) {
        return lot.lot.empty() ? std::string("(no lot)") : Printable(lot.lot);
    };
    if (report.lots.empty()) {
        out.push_back("The report holds no lot lines.");
    } else {
        char line[256];
        std::string label = "Total, " + std::to_string(report.lots.size()) +
                            (report.lots.size() == 1 ? " lot" : " lots");
        // The label's 18 characters span the lot, date and operator columns with the blanks
        // between them, so the totals begin where a lot line has its counts.
        int n = std::snprintf(line, sizeof line, "%-18s %5ld %5ld %5ld", label.c_str(),
                              report.totals.tested, report.totals.passed, report.totals.failed);
        // snprintf returns the length it wanted, which may pass the buffer's end; the test on n
        // stops the loop before the remaining size would wrap round.
        for (int i = 0; i < kItemColumns && n < int(sizeof line); ++i) {
            n += std::snprintf(line + n, sizeof line - std::size_t(n), " %3ld",
                               report.totals.items[i]);
        }
        out.push_back(line);
        out.push_back("");
        out.push_back("Pass yield of each lot (passed / tested, from its latest line):");
        std::vector<std::string> yields, repeated, continued, again;
        for (const ReportLot& lot : report.lots) {
            // The yield comes from the whole latest line, boards of earlier months included,
            // unlike the overall yield at the end, which uses the counted boards.
            std::snprintf(line, sizeof line, "%8s %7s", name(lot).c_str(),
                          FormatYield(lot.latest.passed, lot.latest.tested).c_str());
            yields.push_back(line);
            if (lot.lines.size() > 1) {
                std::string numbers;
                for (int number : lot.lines)
                    numbers += (numbers.empty() ? "" : ", ") + std::to_string(number);
                repeated.push_back(name(lot) + ": lines " + numbers);
            }
            // Holds the name of the earlier report, so empty means that no earlier line was found.
            if (lot.earlier.empty()) continue;
            std::string there =
                std::to_string(lot.earlierLine.tested) + " tested in " + Printable(lot.earlier);
            if (lot.startedOver)
                again.push_back(name(lot) + " (" + there + ")");
            else
                continued.push_back(name(lot) + " (" + there + ", " +
                                    std::to_string(lot.counted.tested) + " since)");
        }
        rows(yields);
        if (!repeated.empty()) {
            out.push_back("");
            out.push_back("Lots with more than one line: each line holds the lot's totals so far,");
            out.push_back("so only its last line counts.");
            rows(repeated);
        }
        if (!continued.empty()) {
            out.push_back("");
            out.push_back("Lots continued from an earlier report: the totals take only the boards");
            out.push_back("their latest line adds to their line there.");
            rows(continued);
        }
        if (!again.empty()) {
            out.push_back("");
            out.push_back("Lots that count less than in an earlier report, so they began again:");
            out.push_back("the totals take their latest line as it stands.");
            rows(again);
        }
        out.push_back("");
        out.push_back("All lots: " + std::to_string(report.totals.tested) + " tested, " +
                      std::to_string(report.totals.passed) + " passed, " +
                      std::to_string(report.totals.failed) + " failed; pass yield " +
                      FormatYield(report.totals.passed, report.totals.tested) + ".");
    }
    if (!damaged.empty()) {
        std::string list;
        for (int number : damaged) list += (list.empty() ? "" : ", ") + std::to_string(number);
        out.push_back(damaged.size() == 1
                          ? "Line " + list + " is not a lot line as the station writes them;"
                          : "Lines " + list + " are not lot lines as the station writes them;");
        out.push_back(damaged.size() == 1
                          ? "it is shown as it stands and left out of the totals."
                          : "they are shown as they stand and left out of the totals.");
    }
    if (!unread.empty()) {
        std::string list;
        // Here report is a path from unread and hides the parameter of the same name.
        for (const std::string& report : unread)
            list += (list.empty() ? "" : ", ") + Printable(report);
        out.push_back("Cannot read " + list + ":");
        out.push_back("a lot continued from there counts here with all its boards.");
    }
    return out;
}

// Replaces byte for byte, so columns keep their places. Bytes from 0x80 up pass unchanged.
std::string Printable(const std::string& line) {
    std::string out = line;
    for (char& c : out) {
        unsigned char u = (unsigned char)c;
        if (u < 0x20 || u == 0x7F) c = '?';
    }
    return out;
}

// Cuts at the width, not between words: 200 characters at 79 give 79, 79 and 42. An empty line
// gives one empty piece, so it still takes up a row. The width must not be zero, or the loop would
// not advance.
std::vector<std::string> Fold(const std::string& line, std::size_t width) {
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < line.size(); at += width)
        pieces.push_back(line.substr(at, width));
    if (pieces.empty()) pieces.push_back("");
    return pieces;
}

std::string MonthLabel(const MonthReport& report) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Must come before the lookup: a dated report has a month from 1 to 12, while an undated one
    // has none to index with.
    if (!report.dated) return "";
    return std::string(kMonths[report.month - 1]) + " " + std::to_string(report.year);
}

// Returns false when there is no summary folder. One that exists but cannot be opened gives true
// and an empty list.
bool FindReports(const std::string& folder, std::string* summaryFolder,
                 std::vector<MonthReport>* reports) {
    reports->clear();
    auto isDirectory = [](const std::string& path) {
        struct stat info;
        return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    };
    std::string found;
    // The usual spelling is tried first; the folder is searched for another one, such as SUMMARY,
    // when that fails.
    if (isDirectory(folder + "/summary")) {
        found = "summary";
    } else if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (Lower(name) == "summary" && isDirectory(folder + "/" + name)) {
                found = name;
                break;
            }
        }
        closedir(dir);
    }
    if (found.empty()) return false;
    *summaryFolder = found;

    DIR* dir = opendir((folder + "/" + found).c_str());
    if (!dir) return true;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        std::string lower = Lower(name);
        // Seven characters are the shortest name, "sum.txt"; the check also keeps the offset of
        // the comparison below from going under zero.
        if (lower.size() < 7 || lower.rfind("sum", 0) != 0 ||
            lower.compare(lower.size() - 4, 4, ".txt") != 0) {
            continue;
        }
        MonthReport report;
        report.name = name;
        report.path = found + "/" + name;
        struct stat info;
        if (stat((folder + "/" + report.path).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            continue;
        }
        // The form is sumMMYY.txt: sum0396.txt is March 1996, sum1105.txt November 2005. Other
        // names, and a month such as 13, stay undated but are still listed.
        if (lower.size() == 11 && std::all_of(lower.begin() + 3, lower.begin() + 7, ::isdigit)) {
            int month = (lower[3] - '0') * 10 + (lower[4] - '0');
            int year = (lower[5] - '0') * 10 + (lower[6] - '0');
            if (month >= 1 && month <= 12) {
                report.dated = true;
                report.month = month;
                // DOS dates run from 1980.
                report.year = year >= 80 ? 1900 + year : 2000 + year;
            }
        }
        reports->push_back(report);
    }
    closedir(dir);
    // Newest month first, undated reports last. The name settles ties, as readdir promises no
    // order.
    std::sort(reports->begin(), reports->end(), [](const MonthReport& a, const MonthReport& b) {
        if (a.dated != b.dated) return a.dated;
        if (a.dated && a.year != b.year) return a.year > b.year;
        if (a.dated && a.month != b.month) return a.month > b.month;
        return a.name < b.name;
    });
    return true;
}

bool ReadReportText(const std::string& path, std::string* text, std::string* error) {
    // A month of lots is a few kilobytes; a runaway file is shown in part.
    std::vector<std::uint8_t> raw;
    if (!ReadFileStart(path, 4 << 20, &raw, error)) return false;
    std::vector<std::uint8_t> decoded = DecodeDosText(raw);
    text->assign(decoded.begin(), decoded.end());
    // Takes off one newline, so blank lines before it remain.
    if (!text->empty() && text->back() == '\n') text->pop_back();
    return true;
}

// Goes through all the earlier months, not just the last one, so a lot that paused for a month is
// still found. Reports that cannot be read are named in unread, for FormatReport to mention, and
// do not stop the rest.
EarlierLines ReadEarlierLines(const std::string& folder, const std::vector<MonthReport>& reports,
                              const MonthReport& report, std::vector<std::string>* unread) {
    EarlierLines earlier;
    // Without a date there is no telling which reports are earlier.
    if (!report.dated) return earlier;
    // Makes months comparable across years: December 1999 is 24000, January 2000 is 24001.
    auto month = [](const MonthReport& r) { return r.year * 12 + r.month; };
    std::vector<const MonthReport*> before;
    for (const MonthReport& r : reports) {
        if (r.dated && month(r) < month(report)) before.push_back(&r);
    }
    std::sort(before.begin(), before.end(),
              [&](const MonthReport* a, const MonthReport* b) { return month(*a) < month(*b); });
    // Oldest first, so the later month's line is the one that stays.
    for (const MonthReport* r : before) {
        std::string text, error;
        if (!ReadReportText(folder + "/" + r->path, &text, &error)) {
            unread->push_back(r->path);
            continue;
        }
        // Parsed without earlier lines, as what is needed is the running total of the lot's latest
        // line, not the part that its month added.
        for (const ReportLot& lot : ParseReport(text).lots)
            earlier[LotKey(lot.lot)] = {lot.latest, r->name};
    }
    return earlier;
}

}  // namespace zqtools
