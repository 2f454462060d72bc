// sumprint: shows a monthly summary report of the test station with its
// totals and the pass yield of each lot, and hands it to the print spooler.
// It only reads the reports.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "command_line/options.h"
#include "console.h"
#include "files.h"
#include "formats/station_name.h"
#include "spooler.h"
#include "summary_report.h"

namespace zqtools {
namespace {

// Lets the operator pick a summary report, shows it page by page and hands the same lines to the
// print spooler. Run drives the work: it finds the reports, gets an index from ChooseReport,
// parses the chosen file against the lines of earlier months, pages the result through Screen and
// then calls Print. One Console, put in raw mode at the start, serves every key wait. A stop
// signal is noticed by asking Console::PendingSignal after each wait, and Run turns it into an
// exit status of 128 plus the signal number.
constexpr int kPageLines = 22;      // of the 25 rows, with room for a prompt
constexpr std::size_t kWidth = 79;  // an 80-column screen, without wrapping
// A full list page takes 22 rows: two for the heading, these 16, a blank one, the page line, the
// key help and the prompt. More rows here must still leave the heading on a 25-row screen.
constexpr int kListRows = 16;
constexpr int kListColumns = 2;

// Groups the screen actions that need the console. It borrows the console through a plain pointer,
// so the Console must outlive it; Run declares the two in that order.
class Screen {
   public:
    explicit Screen(Console* console) : console_(console) {}

    void Clear() {
        // The sequence moves the cursor home and erases the display. It is left out when output
        // goes elsewhere, where there is no screen to clear.
        if (console_->OutputIsTerminal()) Say("\x1b[H\x1b[2J");
    }

    // False when a stop signal came.
    bool PressAnyKey() {
        Say("Press any key to return");
        console_->WaitKey();
        Say("\n");
        return Console::PendingSignal() == 0;
    }

    // Shows lines a page at a time; q at a page end runs on to the end.
    void Page(const std::vector<std::string>& lines) {
        // Counts the pieces left by Fold, not the report's lines, because a long line takes
        // several rows.
        int shown = 0;
        bool paging = true;
        for (const std::string& line : lines) {
            for (const std::string& piece : Fold(Printable(line), kWidth)) {
                // The test comes before a piece is written, so the prompt appears only when more
                // follows: 22 pieces show without a prompt, and a 23rd brings one up first.
                if (paging && shown == kPageLines) {
                    Say("-- More: any key for the next page, q to run on to the end --");
                    Key key = console_->WaitKey();
                    // Erases the prompt's own row, so that when the text runs on, the next piece
                    // takes its place.
                    Say("\r\x1b[K");
                    if (Console::PendingSignal() != 0) return;
                    // Ended input counts as q, since no later key could turn the page. The rest is
                    // then written without stops, and the report still goes on to Print
                    // afterwards.
                    if (key.kind == Key::kEnded || key.bytes == "q" || key.bytes == "Q" ||
                        key.IsEscape()) {
                        paging = false;
                    } else {
                        Clear();
                    }
                    shown = 0;
                }
                Say(piece + "\n");
                ++shown;
            }
        }
    }

   private:
    Console* console_;
};

std::string ListEntry(int number, const MonthReport& report) {
    // Cuts a longer name to 11 characters and a "~", which keeps it within the 12-column field;
    // "sum1290.txt" has 11 and stays whole.
    std::string name = report.name.size() > 12 ? report.name.substr(0, 11) + "~" : report.name;
    char text[80];
    std::snprintf(text, sizeof text, "%4d  %-12s %-8s", number, Printable(name).c_str(),
                  MonthLabel(report).c_str());
    return text;
}

// The operator's choice: an index into reports, -1 to leave.
int ChooseReport(Console* console, Screen* screen, const std::string& folder,
                 const std::vector<MonthReport>& reports) {
    // The page count rounds up: 33 reports at 32 a page give (33 + 31) / 32 = 2 pages. The caller
    // must pass at least one report, because Enter alone returns index 0.
    const int perPage = kListRows * kListColumns;
    const int pages = (int(reports.size()) + perPage - 1) / perPage;
    int page = 0;
    for (;;) {
        screen->Clear();
        Say("ZQ410 test station: summary reports in " + Printable(folder) + "/, newest first\n\n");
        int first = page * perPage;
        int count = std::min<int>(perPage, int(reports.size()) - first);
        // Entries run down the first column and then the second. With 5 on the page there are 3
        // rows: row 0 holds indexes 0 and 3, row 2 holds index 2 alone, as index 5 is past the
        // end.
        int rows = (count + kListColumns - 1) / kListColumns;
        for (int row = 0; row < rows; ++row) {
            std::string line;
            for (int column = 0; column < kListColumns; ++column) {
                int index = first + column * rows + row;
                if (index >= first + count) break;
                std::string entry = ListEntry(index + 1, reports[std::size_t(index)]);
                // Pads the first entry to 38 columns so the second column lines up. The inner min
                // keeps the unsigned subtraction from wrapping if an entry were longer than that.
                line += column == 0
                            ? entry
                            : std::string(38 - std::min<std::size_t>(38, line.size()), ' ') + entry;
            }
            Say(line + "\n");
        }
        Say("\n");
        if (pages > 1) {
            Say("Page " + std::to_string(page + 1) + " of " + std::to_string(pages) +
                ": n for the next page, p for the previous one.\n");
        }
        Say("Type a number and Enter; Enter alone shows the newest; q leaves.\n");
        // Declared inside the outer loop, so turning the page redraws the list and drops the
        // digits typed so far.
        std::string typed;
        Say("Report: ");
        for (;;) {
            Key key = console->WaitKey();
            if (Console::PendingSignal() != 0 || key.kind == Key::kEnded) {
                Say("\n");
                return -1;
            }
            const std::string& b = key.bytes;
            if (b == "q" || b == "Q" || key.IsEscape()) {
                Say("\n");
                return -1;
            }
            if ((b == "n" || b == "N") && pages > 1) {
                // Wraps round at both ends; going back adds pages first so that page 0 leads to
                // the last page instead of to -1.
                page = (page + 1) % pages;
                break;
            }
            if ((b == "p" || b == "P") && pages > 1) {
                page = (page + pages - 1) % pages;
                break;
            }
            if (b == "\r" || b == "\n" || b == "\r\n") {
                Say("\n");
                // The reports are sorted newest first, so index 0 is the newest.
                if (typed.empty()) return 0;
                // Only digits get into typed, and at most four, so stoi can neither fail nor
                // overflow. The number is checked against the whole list, so a report on another
                // page can be picked too; 0 is refused.
                int number = std::stoi(typed);
                if (number >= 1 && number <= int(reports.size())) return number - 1;
                Say("There is no report " + typed + ". Report: ");
                typed.clear();
                continue;
            }
            if ((b == "\x7f" || b == "\b") && !typed.empty()) {
                typed.pop_back();
                // Steps back, overwrites the digit with a blank and steps back again, since a
                // backspace alone only moves the cursor.
                Say("\b \b");
                continue;
            }
            // Other keys are ignored without an echo, so the screen shows just what typed holds.
            if (b.size() == 1 && b[0] >= '0' && b[0] <= '9' && typed.size() < 4) {
                typed += b;
                Say(b);
            }
        }
    }
}

// The station's name as its board records give it: ZQ_STATION, else the
// host's name, written as the records write it.
std::string StationName() {
    const char* setting = std::getenv("ZQ_STATION");
    char name[256] = {};
    if (setting && *setting) {
        // Copies at most 255 bytes and ends them with a zero. An empty ZQ_STATION counts as not
        // set and leads to the host's name.
        std::snprintf(name, sizeof name, "%s", setting);
    } else if (gethostname(name, sizeof name - 1) != 0) {
        return "";
    }
    char clean[kStationNameBytes + 1];
    CleanStationName(name, clean);
    return clean;
}

// The first lines of a printed page: where and when it was printed, so that
// a page of one of a line's stations can be traced to it.
std::vector<std::string> PrintoutHeading(const std::string& station) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char printed[64];
    std::strftime(printed, sizeof printed, "%Y-%m-%d %H:%M:%S %Z", &local);
    std::string named = station.empty() ? "" : " " + Printable(station);
    // The empty last string becomes a blank line between this heading and the report.
    return {"ZQ410 test station" + named, std::string("Printed ") + printed, ""};
}

// Reports each outcome on the screen and returns nothing, so a failed print does not change the
// exit status of Run. The lines go out unfolded, as the width limit is for the screen.
void Print(const std::vector<std::string>& lines, const std::string& reportName) {
    std::string name;
    std::string spooler = FindSpooler(&name);
    if (spooler.empty()) {
        Say("No print spooler (lp or lpr) was found: the report was not printed.\n");
        return;
    }
    std::string station = StationName();
    std::string text;
    for (const std::string& line : PrintoutHeading(station)) text += line + "\n";
    for (const std::string& line : lines) text += line + "\n";
    std::string title = "ZQ410 summary " + Printable(BaseName(reportName));
    if (!station.empty()) title += ", " + Printable(station);
    SpoolResult result = Spool(spooler, name, title, text);
    // Checked before exitStatus, which means something only when the spooler ran.
    if (!result.started) {
        Say("The print spooler " + name + " could not be started (" + result.error +
            "): the report was not printed.\n");
        return;
    }
    if (result.exitStatus == 0) {
        Say("The report " + Printable(reportName) + " was sent to the printer (" + name + ").\n");
    } else {
        Say("The print spooler " + name + " refused the report (status " +
            std::to_string(result.exitStatus) + "): it was not printed.\n");
    }
    for (const std::string& said : result.output) {
        // Cut to 77 columns, so that with the indent of two it stays within kWidth.
        Say("  " + Printable(said).substr(0, kWidth - 2) + "\n");
    }
}

// Returns the exit status: 0 also when there is nothing to print or the operator leaves, 1 when
// the chosen report cannot be read, and 128 plus the number after a signal, so signal 2 gives 130.
int Run() {
    Console console;
    console.EnterRawMode();
    Screen screen(&console);
    screen.Clear();

    std::string folder;
    std::vector<MonthReport> reports;
    if (!FindReports(".", &folder, &reports)) {
        Say("ZQ410 test station: summary reports\n\n"
            "There is no summary folder here, so there is no report to print.\n\n");
        screen.PressAnyKey();
        return Console::PendingSignal() ? 128 + Console::PendingSignal() : 0;
    }
    if (reports.empty()) {
        Say("ZQ410 test station: summary reports\n\n"
            "The summary folder holds no reports (sumMMYY.txt), so there is nothing\n"
            "to print.\n\n");
        screen.PressAnyKey();
        return Console::PendingSignal() ? 128 + Console::PendingSignal() : 0;
    }

    int choice = ChooseReport(&console, &screen, folder, reports);
    if (choice < 0) return Console::PendingSignal() ? 128 + Console::PendingSignal() : 0;
    const MonthReport& chosen = reports[std::size_t(choice)];

    std::string text, error;
    if (!ReadReportText(chosen.path, &text, &error)) {
        Say("Cannot read " + Printable(chosen.path) + ": " + error + ".\n\n");
        screen.PressAnyKey();
        return 1;
    }
    std::string heading = "Summary report " + chosen.path;
    if (chosen.dated) heading += " (" + MonthLabel(chosen) + ")";
    // A lot continued from an earlier month counts there with the boards its
    // line held then, so this month counts only the boards it added since.
    std::vector<std::string> unread;
    EarlierLines earlier = ReadEarlierLines(".", reports, chosen, &unread);
    std::vector<std::string> lines = FormatReport(ParseReport(text, earlier), heading, unread);
    screen.Clear();
    screen.Page(lines);
    // Page returns early on a signal, so this check keeps a report whose display was broken off
    // from being printed.
    if (Console::PendingSignal() != 0) return 128 + Console::PendingSignal();
    Say("\n");
    Print(lines, chosen.path);
    Say("\n");
    screen.PressAnyKey();
    return Console::PendingSignal() ? 128 + Console::PendingSignal() : 0;
}

}  // namespace
}  // namespace zqtools

int main(int argc, char** argv) {
    auto usage = [] { std::fputs("Usage: sumprint.exe   (sumprint.exe --help tells more)\n", stderr); };
    auto help = [] {
        std::fputs(
            "Usage: sumprint.exe\n"
            "       sumprint.exe --help | --version\n"
            "Run in the station's folder: lists the monthly summary reports in\n"
            "summary/, shows the one picked with its totals and the pass yield of\n"
            "each lot, and sends it to the print spooler (lp or lpr) when there is\n"
            "one, headed with the station's name (ZQ_STATION, else the host's\n"
            "name) and the time of printing. The reports are only read.\n",
            stdout);
    };
    std::vector<std::string> operands;
    std::string name = zqtools::BaseName(argc > 0 ? argv[0] : "sumprint.exe");
    // An answer of 0 or more is the exit status of a command line already dealt with; a negative
    // one means the program goes on with the operands.
    if (int answered = command_line::Take(argc, argv, {name, help, usage, {}}, {}, &operands);
        answered >= 0)
        return answered;
    if (!operands.empty()) {
        usage();
        return command_line::kWrongArguments;
    }
    return zqtools::Run();
}
