/*
 * Finds the last whole record in a station's record file and turns the state of all stations into
 * the JSON, the page and the script of the live view. LastRecord reads only the head and the end
 * of a file, so its cost does not grow with the file. LiveJson takes a view already gathered and
 * opens no file or database; it words each last attempt through Outcome. The script in kLiveScript
 * fetches that JSON, fills the table of LivePage by element id, and sets its next timer only when
 * a fetch has ended, so fetches do not overlap. JSON keys, element ids and column order must
 * therefore change together. Nothing here keeps state between calls.
 */
#include "live_status.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "formats/failure_lines.h"
#include "report.h"

namespace linereport {
namespace {

// Reads up to size bytes at offset; what was read.
std::string ReadAt(int fd, off_t offset, std::size_t size) {
    // The buffer has its full size before the first read, because pread writes straight into it;
    // the resize at the end cuts off what was not filled.
    std::string bytes(size, '\0');
    std::size_t got = 0;
    // pread may give fewer bytes than asked, so it is repeated from where it stopped. The end of
    // the file and an error both end the loop, and the caller sees either only as a shorter
    // string.
    while (got < size) {
        ssize_t n = pread(fd, bytes.data() + got, size - got, offset + off_t(got));
        if (n <= 0) break;
        got += std::size_t(n);
    }
    bytes.resize(got);
    return bytes;
}

// The day after YYYY-MM-DD.
std::string NextDay(const std::string& day) {
    std::tm t{};
    // A text that is not three numbers with dashes comes back as it was.
    if (std::sscanf(day.c_str(), "%d-%d-%d", &t.tm_year, &t.tm_mon, &t.tm_mday) != 3) return day;
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    // The day may now be one that the month does not have; timegm carries it over. 2023-12-31
    // becomes December 32 and comes out as 2024-01-01. Going there and back in UTC keeps a change
    // to or from summer time from moving the date.
    t.tm_mday += 1;
    std::time_t at = timegm(&t);
    gmtime_r(&at, &t);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &t);
    return text;
}

// What the attempt came to, in the supervisor's words, and its colour.
void Outcome(const Record& r, std::string* text, std::string* kind) {
    *kind = "other";
    using board_record::Ending;
    // The kind ends up as the class of the table cell: the page colours pass and fail, while other
    // has no rule and stays plain. An ending that sets no kind keeps the "other" from above.
    switch (r.ending) {
        case Ending::kCounted:
        case Ending::kClosedOut: {
            // For both endings the label alone decides: kQaOk is a pass and any other label a
            // fail.
            bool passed = r.label == board_record::Label::kQaOk;
            *text = passed ? "passed" : "failed";
            *kind = passed ? "pass" : "fail";
            break;
        }
        case Ending::kRetest:
            *text = "re-test";
            break;
        case Ending::kEscape:
            *text = "left with Esc";
            break;
        case Ending::kStopLot:
            *text = "lot run ended with X";
            break;
        case Ending::kPowerOnFailed:
            *text = "the fixture did not power";
            *kind = "fail";
            break;
        case Ending::kStopped:
            *text = "the station stopped";
            *kind = "fail";
            break;
        case Ending::kQuickTest: {  // in no lot: its automatic tests are all it has
            // One kFail among the rows makes the whole quick test failed; a row with any other
            // result does not count against it.
            bool failed = std::find(r.rows.begin(), r.rows.end(), board_record::RowResult::kFail) !=
                          r.rows.end();
            *text = failed ? "quick test: failed" : "quick test: passed";
            *kind = failed ? "fail" : "pass";
            break;
        }
    }
}

}  // namespace

bool LastRecord(const std::string& path, Record* record, std::string* error) {
    // Not blocked by a FIFO put where a record file was.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // A file that cannot be opened leaves a text in *error; a file that merely has no record yet
    // leaves it empty. Callers can tell the two false results apart by that.
    if (fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    // Asked of the open descriptor, not of the path, so the file checked is the one read below
    // even if the path is replaced meanwhile. This also turns away the FIFO that the open did not
    // wait for.
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        *error = "not a regular file";
        close(fd);
        return false;
    }
    // The header, then the lines of the file's end, the last whole one first.
    constexpr std::size_t kHead = 4096, kTail = 65536;
    std::string head = ReadAt(fd, 0, kHead);
    // A file of 100000 bytes is read from 34464 on; one of 65536 or fewer is read whole, from 0.
    // The size is the one fstat gave, so lines appended since then wait for the next call.
    off_t tailStart = info.st_size > off_t(kTail) ? info.st_size - off_t(kTail) : 0;
    std::string tail = ReadAt(fd, tailStart, std::size_t(info.st_size - tailStart));
    close(fd);
    // Without a line end in the first 4096 bytes there is no complete header, as in a file that is
    // empty or just begun, and that counts as no record yet.
    std::size_t headerEnd = head.find('\n');
    if (headerEnd == std::string::npos) {
        *error = "";
        return false;
    }
    // The header keeps its line end, since the lines of the tail are joined directly to it for the
    // parser.
    std::string header = head.substr(0, headerEnd + 1);
    // Only lines wholly in the tail; what follows the last line end is not written yet. The
    // tail's own header lines name the columns of the lines after them (a serial column
    // that came within the month), and a damaged line costs only itself.
    std::size_t first = tailStart == 0 ? headerEnd + 1 : tail.find('\n') + 1;
    std::size_t end = tail.rfind('\n');
    FileRecords read;
    std::string parseError;
    // With only a header of 10 bytes in the file, end is 9 and first is 10, so end >= first fails
    // and there is no record. The length end + 1 - first includes the last line end. A tail with
    // no line end at all is stopped by the npos check, before first is used.
    if (end != std::string::npos && end >= first &&
        ParseRecordFile(header + tail.substr(first, end + 1 - first), &read, &parseError) &&
        !read.records.empty()) {
        *record = read.records.back();
        return true;
    }
    *error = "";
    return false;
}

// Uses the time zone of this process, unlike NextDay, which only counts calendar days.
std::string LocalDay(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

std::string LiveJson(const LiveView& view, std::time_t now, long silentSeconds,
                     ReportsBusy reports) {
    using nlohmann::json;
    // The keys are the ones the page's script reads by name; one renamed here would show there as
    // an empty cell or stop the table from being filled.
    json out;
    out["today"] = view.today;
    out["reports"] = {{"making", reports.making}, {"waiting", reports.waiting}};
    out["silentAfter"] = silentSeconds;
    out["loading"] = view.loading;
    out["database"] = {{"ok", view.databaseProblem.empty()}, {"problem", view.databaseProblem}};
    out["warnings"] = view.warnings;
    json stations = json::array();
    for (const StationView& s : view.stations) {
        json j;
        j["directory"] = s.directory;
        j["watch"] = s.watch;
        j["problem"] = s.problem;
        // Without a record only station is set, to null. The other keys of the attempt are absent,
        // and the script shows an absent value as an empty cell.
        if (s.hasRecord) {
            const Record& r = s.last;
            std::string result, kind;
            Outcome(r, &result, &kind);
            j["station"] = r.station;
            j["lot"] = r.lot;
            j["board"] = r.board;
            j["quickTest"] = r.QuickTest();
            j["serial"] = r.serial;
            j["operator"] = r.operatorId;
            j["result"] = result;
            j["outcome"] = kind;
            j["failure"] = r.failure.empty() ? "" : PlainFailure(r.failure);
            // Times are compared as text, and an end before the power-on means the attempt ran
            // past midnight. Dated 2024-05-31, powered on at 23:58:10 and ended at 00:03:40, it is
            // shown as 2024-06-01 00:03:40.
            j["time"] = (r.end < r.powerOn ? NextDay(r.date) : r.date) + " " + r.end;
        } else {
            j["station"] = nullptr;
        }
        if (s.written > 0) {
            // A file time ahead of now counts as 0 seconds of quiet, not a negative number. A
            // station quiet for exactly silentSeconds is not silent yet; one second more makes it
            // so.
            long quiet = std::max<long>(0, long(now - s.written));
            j["quietSeconds"] = quiet;
            j["silent"] = quiet > silentSeconds;
        } else {
            j["quietSeconds"] = nullptr;
            j["silent"] = true;  // nothing ever came from it
        }
        // Figures not known yet go out as null, which the page leaves blank, so that they are not
        // taken for a day with 0 boards.
        if (s.counted) {
            j["tested"] = s.tested;
            j["passed"] = s.passed;
            j["yield"] = Percent(s.passed, s.tested);
            j["quickTests"] = s.quickTests;
        } else {
            j["tested"] = nullptr;
            j["passed"] = nullptr;
            j["yield"] = nullptr;
            j["quickTests"] = nullptr;
        }
        stations.push_back(std::move(j));
    }
    out["stations"] = std::move(stations);
    // Bytes that are not UTF-8 become U+FFFD rather than ending the answer.
    std::string text = out.dump(-1, ' ', false, json::error_handler_t::replace);
    // < > & only ever stand inside strings here: as escapes the text stays
    // harmless wherever it ends up.
    std::string safe;
    safe.reserve(text.size());
    // A JSON reader turns each escape back into the same character, so the page shows the text
    // unchanged. A backslash in the data was already doubled by dump and cannot join up with the
    // one added here.
    for (char c : text) {
        if (c == '<')
            safe += "\\u003c";
        else if (c == '>')
            safe += "\\u003e";
        else if (c == '&')
            safe += "\\u0026";
        else
            safe += c;
    }
    return safe + "\n";
}

std::string LivePage(long silentSeconds) {
    // The number is in tenths of a minute, rounded down: 900 seconds give 150, 100 seconds give
    // 16. A closing ".0" is then cut, so that whole minutes read as a plain number.
    std::string minutes = Seconds(silentSeconds * 10 / 60);
    if (minutes.size() > 2 && minutes.compare(minutes.size() - 2, 2, ".0") == 0)
        minutes.resize(minutes.size() - 2);
    // The page is two raw strings with the minutes between them; a closing parenthesis followed by
    // a double quote inside the text would end a string early. The eight headings stand in the
    // order in which the script adds its cells, and a quick test fills the lot and board columns
    // with two cells as well.
    return R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>ZQ410 line: live</title>
<style>
:root { --ink: #1f2933; --muted: #616e7c; --rule: #d9e0e7; --soft: #f3f6f9;
        --pass: #2e8b57; --fail: #c8423b; --quiet: #b7791f; }
body { font: 11pt/1.45 "DejaVu Sans", "Liberation Sans", Arial, Helvetica, sans-serif;
       color: var(--ink); margin: 0 auto; max-width: 1100px; padding: 16px; }
header { border-bottom: 3px solid var(--ink); padding-bottom: 6px; margin-bottom: 12px; }
h1 { font-size: 20pt; margin: 0; }
.coverage, .note, footer { color: var(--muted); }
.note { font-size: 9pt; }
#problem { background: #fdecea; color: var(--fail); padding: 6px 10px; border-radius: 4px; }
#warnings { background: #fff8e6; color: var(--quiet); padding: 6px 10px; border-radius: 4px; }
table { border-collapse: collapse; width: 100%; }
th { text-align: left; color: var(--muted); border-bottom: 1.5px solid var(--ink); padding: 4px 8px; }
td { padding: 4px 8px; border-bottom: 1px solid var(--rule); vertical-align: top; }
.n { text-align: right; font-variant-numeric: tabular-nums; }
td.pass { color: var(--pass); font-weight: bold; }
td.fail { color: var(--fail); font-weight: bold; }
tr.silent td { background: #fff8e6; }
tr.silent td.state { color: var(--quiet); font-weight: bold; }
tr.trouble td.state { color: var(--fail); font-weight: bold; }
.dir { color: var(--muted); font-size: 8.5pt; }
form.search { float: right; margin-top: 6px; }
form.search input { font: inherit; width: 16em; }
footer { margin-top: 16px; border-top: 1px solid var(--rule); padding-top: 6px; font-size: 9pt; }
</style>
</head>
<body>
<header>
<form class="search" action="/search" method="get" role="search"><input type="search" name="q"
maxlength="64" required placeholder="serial number or lot" aria-label="serial number or lot">
<button type="submit">Find</button></form>
<h1>ZQ410 line: live</h1>
<p class="coverage" id="updated">Waiting for the server&#8230;</p>
</header>
<p id="problem" hidden></p>
<p id="warnings" hidden></p>
<table id="stations">
<thead><tr><th>Station</th><th>Lot</th><th class="n">Board</th><th>Last attempt</th><th>Ended</th>
<th class="n">Boards today</th><th class="n">Yield today</th><th>State</th></tr></thead>
<tbody></tbody>
</table>
<p class="note">The lot and board of each station's last attempt, as its record file has it;
today's boards are those labelled through 7, 8 or 9 today, by the station's own clock, and its
quick tests (in no lot) are counted apart. Every time is the station's, on the 24-hour clock. A
station is silent when it has written no record for )" +
           minutes + R"( minutes.</p>
<noscript><p>This page updates itself with a script; <a href="/live.json">live.json</a> holds
the same figures.</p></noscript>
<footer><a href="/report">The line report</a> of everything loaded so far.</footer>
<script src="/live.js"></script>
</body>
</html>
)";
}

// Every text from the server is set as text, never as markup.
const char kLiveScript[] = R"('use strict';
(function () {
  var body = document.querySelector('#stations tbody');
  var updated = document.getElementById('updated');
  var problem = document.getElementById('problem');
  var warnings = document.getElementById('warnings');

  function cell(row, text, kind) {
    var td = row.insertCell();
    td.textContent = text === null || text === undefined ? '' : String(text);
    if (kind) td.className = kind;
    return td;
  }

  // The 24-hour clock of the records.
  function clock(date) {
    function two(n) { return (n < 10 ? '0' : '') + n; }
    return two(date.getHours()) + ':' + two(date.getMinutes()) + ':' + two(date.getSeconds());
  }

  function span(seconds) {
    var minutes = Math.floor(seconds / 60);
    if (minutes < 60) return minutes + ' min';
    return Math.floor(minutes / 60) + ' h ' + (minutes % 60) + ' min';
  }

  function state(s) {
    if (s.problem) return s.problem;
    if (s.quietSeconds === null) return 'no records yet';
    if (s.silent) return 'silent for ' + span(s.quietSeconds);
    return 'at work';
  }

  function show(live) {
    var rows = live.stations.map(function (s) {
      var row = document.createElement('tr');
      var kinds = [];
      if (s.silent) kinds.push('silent');
      if (s.problem) kinds.push('trouble');
      row.className = kinds.join(' ');
      var name = cell(row, s.station === null ? '' : s.station);
      var dir = document.createElement('div');
      dir.className = 'dir';
      dir.textContent = s.directory;
      name.appendChild(dir);
      if (s.quickTest) {
        cell(row, 'quick test');
        cell(row, '', 'n');
      } else {
        cell(row, s.lot);
        cell(row, s.board, 'n');
      }
      var result = s.result === undefined ? '' : s.result + (s.failure ? ': ' + s.failure : '');
      cell(row, result, s.outcome);
      cell(row, s.time);
      var quick = s.quickTests ? ' + ' + s.quickTests + ' quick' : '';
      cell(row, s.tested === null ? '' : s.tested + quick, 'n');
      cell(row, s.yield === null ? '' : s.yield + ' %', 'n');
      cell(row, state(s), 'state');
      return row;
    });
    body.replaceChildren.apply(body, rows);
    var when = clock(new Date());
    updated.textContent = (live.loading ? 'Loading the records; ' : '') + 'today ' + live.today +
        '; updated ' + when;
    var trouble = live.database.ok ? '' : 'The database does not answer: ' + live.database.problem;
    problem.textContent = trouble;
    problem.hidden = !trouble;
    warnings.textContent = live.warnings.join(' ');
    warnings.hidden = live.warnings.length === 0;
  }

  function tick() {
    fetch('/live.json', {cache: 'no-store'})
      .then(function (answer) {
        if (!answer.ok) throw new Error('it answered ' + answer.status);
        return answer.json();
      })
      .then(show, function (e) {
        problem.textContent = 'The server does not answer (' + e.message + ').';
        problem.hidden = false;
      })
      .finally(function () { setTimeout(tick, 1000); });
  }
  tick();
})();
)";

}  // namespace linereport
