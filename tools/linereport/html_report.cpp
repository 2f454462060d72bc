// The report as one web page: the tables, with charts drawn as inline SVG.
// Nothing is fetched from elsewhere (no script, font or style sheet), so the
// file opens anywhere and prints on A4.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>

#include "history.h"
#include "report.h"
#include "tables.h"

namespace linereport {
namespace {

const char kStyle[] = R"(
@page { size: A4; margin: 13mm 12mm; }
:root { --ink: #1f2933; --muted: #616e7c; --rule: #d9e0e7; --soft: #f3f6f9;
        --pass: #2e8b57; --fail: #c8423b; --first: #3f7fd0; --bar: #8fb3e3; }
* { box-sizing: border-box; }
body { font: 10pt/1.45 "DejaVu Sans", "Liberation Sans", Arial, Helvetica, sans-serif;
       color: var(--ink); margin: 0 auto; max-width: 186mm; padding: 10mm 0; background: #fff; }
header { border-bottom: 3px solid var(--ink); padding-bottom: 3mm; margin-bottom: 5mm; }
h1 { font-size: 19pt; margin: 0; letter-spacing: 0.01em; }
.coverage, .header { color: var(--muted); margin: 1mm 0 0; }
.warning { color: var(--fail); font-weight: 600; margin: 1mm 0 0; }
.tiles { display: grid; grid-template-columns: repeat(4, 1fr); gap: 3mm; margin: 0 0 2mm; }
.tile { background: var(--soft); border-radius: 2mm; padding: 2.5mm 3mm; }
.tile .value { display: block; font-size: 17pt; font-weight: bold; }
.tile .label { color: var(--muted); font-size: 8.5pt; }
section { margin-top: 7mm; }
h2 { font-size: 12pt; margin: 0 0 1mm; padding-bottom: 1mm; border-bottom: 1px solid var(--ink);
     break-after: avoid; }
.note { color: var(--muted); font-size: 8.5pt; margin: 0 0 2mm; }
figure { margin: 0 0 3mm; }
.keep { break-inside: avoid; }
svg { display: block; width: 100%; height: auto; }
table { border-collapse: collapse; width: 100%; font-size: 8.8pt; }
thead { display: table-header-group; }
tr { break-inside: avoid; }
th { text-align: left; font-weight: bold; color: var(--muted); border-bottom: 1.5px solid var(--ink);
     padding: 1mm 2mm; white-space: nowrap; }
td { padding: 0.8mm 2mm; border-bottom: 1px solid var(--rule); vertical-align: top; }
.n { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
tbody tr:nth-child(even) td { background: #fafbfc; }
tr.total td { font-weight: bold; border-top: 1.5px solid var(--ink); border-bottom: none; }
.empty { color: var(--muted); font-style: italic; }
footer { margin-top: 8mm; color: var(--muted); font-size: 8pt; border-top: 1px solid var(--rule);
         padding-top: 2mm; }
form.search { float: right; margin: 1mm 0 0 4mm; }
form.search input { font: inherit; width: 42mm; padding: 0.5mm 1.5mm; }
form.search button { font: inherit; }
.problem { color: var(--fail); font-weight: 600; }
a { color: inherit; }
@media print { body { padding: 0; max-width: none; } form.search { display: none; } }
)";

// linereport serve's search: a serial number leads to the board's history,
// a lot to its report.
const char kSearchForm[] =
    "<form class=\"search\" action=\"/search\" method=\"get\" role=\"search\"><input "
    "type=\"search\" name=\"q\" maxlength=\"64\" required placeholder=\"serial number or lot\" "
    "aria-label=\"serial number or lot\"> <button type=\"submit\">Find</button></form>";

// The result fits both element text and quoted attributes, since both kinds of quote are replaced.
// Bytes from 0x80 up pass unchanged, which keeps UTF-8 text whole; the unsigned cast sees to that
// where char is signed, as those bytes would otherwise be negative and count as control
// characters. A newline or a tab is replaced too.
std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default:
                // A control character has no place in the page.
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                    out += "&#xFFFD;";
                else
                    out += c;
        }
    }
    return out;
}

// A chart label that fits its place.
std::string Short(const std::string& text, std::size_t most) {
    // The ellipsis takes the place of the last character allowed, so most must be at least 1.
    return text.size() <= most ? text : text.substr(0, most - 1) + "\u2026";
}

// One decimal is fine enough for coordinates in a space 700 units wide and keeps the markup short.
std::string Number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

// SVG in a fixed coordinate space that the page scales to its width.
class Svg {
   public:
    // Opens the svg element, which stays open while the drawing calls append to it; Done closes
    // it. The title also names the chart for screen readers.
    Svg(int width, int height, const std::string& title) : width_(width), height_(height) {
        out_ = "<svg viewBox=\"0 0 " + std::to_string(width) + " " + std::to_string(height) +
               "\" role=\"img\" font-size=\"11\" font-family=\"DejaVu Sans, Liberation Sans, "
               "Arial, sans-serif\"><title>" +
               Escaped(title) + "</title>";
    }
    // SVG does not allow a negative width or height, so those are drawn as 0. Here and in the
    // other drawing calls colours go into the markup unescaped and must be constants of the code.
    void Rect(double x, double y, double w, double h, const std::string& fill) {
        out_ += "<rect x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" width=\"" +
                Number(std::max(w, 0.0)) + "\" height=\"" + Number(std::max(h, 0.0)) +
                "\" fill=\"" + fill + "\"/>";
    }
    void Line(double x1, double y1, double x2, double y2, const std::string& stroke,
              double width = 1, const std::string& dash = "") {
        out_ += "<line x1=\"" + Number(x1) + "\" y1=\"" + Number(y1) + "\" x2=\"" + Number(x2) +
                "\" y2=\"" + Number(y2) + "\" stroke=\"" + stroke + "\" stroke-width=\"" +
                Number(width) + "\"" + (dash.empty() ? "" : " stroke-dasharray=\"" + dash + "\"") +
                "/>";
    }
    // The text is escaped, but extra is copied into the tag as it is: it must be ready-made
    // attributes that start with a blank.
    void Text(double x, double y, const std::string& text, const std::string& anchor = "start",
              const std::string& fill = "#1f2933", const std::string& extra = "") {
        out_ += "<text x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" text-anchor=\"" + anchor +
                "\" fill=\"" + fill + "\"" + extra + ">" + Escaped(text) + "</text>";
    }
    void Path(const std::vector<std::pair<double, double>>& points, const std::string& stroke) {
        if (points.empty()) return;
        std::string d;
        // The first point moves the pen and the later ones draw to it, as in "M10.0 20.0 L30.0
        // 15.0".
        for (const auto& [x, y] : points) d += (d.empty() ? "M" : " L") + Number(x) + " " + Number(y);
        out_ += "<path d=\"" + d + "\" fill=\"none\" stroke=\"" + stroke +
                "\" stroke-width=\"2\" stroke-linejoin=\"round\"/>";
        // A path of one point draws nothing, so the dots are what shows a day that stands alone
        // between two gaps.
        for (const auto& [x, y] : points)
            out_ += "<circle cx=\"" + Number(x) + "\" cy=\"" + Number(y) + "\" r=\"3\" fill=\"" +
                    stroke + "\"/>";
    }
    // A legend entry at the top: a box (or a line) in the colour, then the
    // text; where the next entry may go.
    double Key(double x, const std::string& text, const std::string& colour, bool line = false) {
        if (line)
            Line(x, 14, x + 20, 14, colour, 2);
        else
            Rect(x, 8, 12, 12, colour);
        Text(x + (line ? 25 : 17), 18, text);
        // The text's width is estimated at 7 units a character, with 24 units before the next
        // entry. "passed" in a box entry at 46 puts the next one at 46 + 17 + 42 + 24 = 129.
        return x + (line ? 25 : 17) + 7.0 * double(text.size()) + 24;
    }
    // A line through the points of each run, broken between runs.
    void Lines(const std::vector<std::vector<std::pair<double, double>>>& runs,
               const std::string& stroke) {
        for (const auto& run : runs) Path(run, stroke);
    }
    std::string Done(const std::string& id = "") {
        return "<figure" + (id.empty() ? std::string() : " id=\"" + id + "\"") + ">" + out_ +
               "</svg></figure>\n";
    }
    int width() const { return width_; }
    int height() const { return height_; }

   private:
    int width_, height_;
    // The markup so far. SVG paints in this order, so what is added later covers what came before;
    // the charts draw their grid first and their lines last.
    std::string out_;
};

// An empty whole gives 0 rather than a division by zero, so a row with nothing tested sits at the
// foot of its chart.
double Ratio(int part, int whole) {
    return whole > 0 ? double(part) / whole : 0;
}

// An axis of counts: a step of 1, 2 or 5 times a power of ten, at most five
// steps to the top.
struct Axis {
    int top, step;
};

// Steps are tried in rising order and the first that needs five or fewer is taken. For 37 the
// steps 1, 2, 5 and 10 need 37, 19, 8 and 4, so the axis goes to 40 by tens. A count of 0 is
// treated as 1, which keeps top above zero for the callers that divide by it.
Axis CountAxis(int most) {
    most = std::max(most, 1);
    for (int scale = 1;; scale *= 10) {
        for (int step : {scale, 2 * scale, 5 * scale}) {
            int steps = (most + step - 1) / step;
            if (steps <= 5) return {steps * step, step};
        }
    }
}

// The grid lines of a count axis on the left, and a 0..100 % axis on the
// right when percent.
void Grid(Svg* svg, double left, double plot, double bottom, double height, const Axis& axis,
          bool percent) {
    // The top is a whole number of steps, so the last line falls exactly on the upper edge of the
    // plot.
    for (int value = 0; value <= axis.top; value += axis.step) {
        double y = bottom - height * value / axis.top;
        svg->Line(left, y, left + plot, y, "#d9e0e7");
        svg->Text(left - 5, y + 4, std::to_string(value), "end", "#616e7c");
    }
    // The percentages stand at quarters of the height and get no lines of their own, as the
    // count's steps seldom meet them.
    for (int q = 0; percent && q <= 4; ++q)
        svg->Text(left + plot + 5, bottom - height * q / 4.0 + 4, std::to_string(25 * q), "start",
                  "#3f7fd0");
}

// Horizontal bars, one row per label, each with one or two values in 0..1.
struct BarRow {
    std::string label;
    std::vector<double> values;  // fractions of the axis
    // Written at the ends of the bars, one for each value and at the same index.
    std::vector<std::string> texts;
};

// The first row sets how many bars each row gets, so the other rows need as many values and texts,
// and colours needs an entry for each bar and for each legend text. Three stations with two yields
// each make rows of 2 * 13 + 8 = 34 units and a chart 28 + 102 + 24 = 154 high.
std::string HorizontalBars(const std::string& title, const std::vector<BarRow>& rows,
                           const std::vector<std::string>& colours,
                           const std::vector<std::string>& legend, const std::string& axisEnd) {
    // A legend reaches down to y = 20, so the plot starts at 28 below one and at 10 without. The
    // right margin holds the text of a bar that fills the whole plot.
    const int labelWidth = 190, right = 60, top = legend.empty() ? 10 : 28;
    const int bar = 13, gap = 8;
    int per = int(rows.empty() ? 1 : rows[0].values.size());
    int rowHeight = per * bar + gap;
    Svg svg(700, top + int(rows.size()) * rowHeight + 24, title);
    double x0 = labelWidth, plot = svg.width() - labelWidth - right;
    double key = x0;
    for (std::size_t i = 0; i < legend.size(); ++i) key = svg.Key(key, legend[i], colours[i]);
    double bottom = top + rows.size() * rowHeight;
    for (int q = 0; q <= 4; ++q) {
        double x = x0 + plot * q / 4;
        svg.Line(x, top - 4, x, bottom, "#d9e0e7");
    }
    svg.Text(x0, bottom + 15, "0", "middle", "#616e7c");
    svg.Text(x0 + plot, bottom + 15, axisEnd, "middle", "#616e7c");
    for (std::size_t r = 0; r < rows.size(); ++r) {
        double y = top + r * rowHeight + gap / 2.0;
        svg.Text(labelWidth - 8, y + per * bar / 2.0 + 4, Short(rows[r].label, 30), "end");
        for (int v = 0; v < per; ++v) {
            // A value outside 0..1 is drawn as the nearest end, so a bar cannot leave the plot.
            double w = plot * std::clamp(rows[r].values[v], 0.0, 1.0);
            svg.Rect(x0, y + v * bar, w, bar - 2, colours[v]);
            svg.Text(x0 + w + 4, y + v * bar + bar - 4, rows[r].texts[v], "start", "#1f2933",
                     " font-size=\"10\"");
        }
    }
    return svg.Done();
}

// Columns of passed (below) and failed boards, with the yield as a line on a
// 0..100 % axis at the right. The line is broken where a day (or an hour)
// is missing between two columns, and a dashed rule marks the gap: it never
// joins two days that did not follow each other.
std::string YieldColumns(const std::string& title, const std::string& id,
                         const std::vector<Yield>& rows,
                         const std::function<std::string(const Yield&)>& label,
                         bool (*follows)(const Yield&, const Yield&)) {
    // The margins at the left and right hold the two axes' labels, and top leaves room for the
    // legend.
    const int left = 46, right = 46, top = 40, plotHeight = 170;
    Svg svg(700, top + plotHeight + 36, title);
    double plot = svg.width() - left - right;
    // The scale comes from the boards tested, because the passed and failed parts are stacked into
    // one column.
    int most = 0;
    for (const Yield& y : rows) most = std::max(most, y.tested);
    Axis axis = CountAxis(most);
    double bottom = top + plotHeight;
    svg.Key(svg.Key(svg.Key(left, "passed", "#2e8b57"), "failed", "#c8423b"),
            "yield % (right axis)", "#3f7fd0", true);
    Grid(&svg, left, plot, bottom, plotHeight, axis, true);
    // No rows counts as one here, so the division holds.
    double slot = plot / std::max<std::size_t>(rows.size(), 1);
    double width = std::min(slot * 0.7, 40.0);
    std::size_t longest = 1;
    for (const Yield& y : rows) longest = std::max(longest, label(y).size());
    // As many labels as fit, some 7 units a character and a gap between.
    std::size_t fit = std::max<std::size_t>(1, std::size_t(plot / (7.0 * double(longest) + 10)));
    // Rounded up, so the labels drawn are no more than fit. Thirty days labelled MM-DD on a plot
    // of 608 units: 608 / (7 * 5 + 10) gives 13 that fit, and (30 + 12) / 13 labels every third
    // day.
    std::size_t every = std::max<std::size_t>(1, (rows.size() + fit - 1) / fit);
    std::vector<std::vector<std::pair<double, double>>> runs;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Yield& y = rows[i];
        double x = left + slot * i + (slot - width) / 2;
        double hp = plotHeight * double(y.passed) / axis.top,
               hf = plotHeight * double(y.failed) / axis.top;
        svg.Rect(x, bottom - hp, width, hp, "#2e8b57");
        svg.Rect(x, bottom - hp - hf, width, hf, "#c8423b");
        // The first row opens a run as well, so runs.back() below has one to add to. The dashed
        // rule goes on the boundary between the two slots, clear of both columns.
        if (i == 0 || !follows(rows[i - 1], y)) {
            if (i > 0) svg.Line(left + slot * i, top, left + slot * i, bottom, "#616e7c", 1, "3 3");
            runs.emplace_back();
        }
        // The yield is measured against the full height as 100 %, not against the count axis the
        // columns use.
        runs.back().push_back({x + width / 2, bottom - plotHeight * Ratio(y.passed, y.tested)});
        if (i % every == 0)
            svg.Text(x + width / 2, bottom + 15, label(y), "middle", "#616e7c", " class=\"label\"");
    }
    svg.Line(left, bottom, left + plot, bottom, "#1f2933");
    svg.Lines(runs, "#3f7fd0");
    return svg.Done(id);
}

// The days as MM-DD when they are all of one year, else as YYYY-MM-DD.
std::function<std::string(const Yield&)> DayLabels(const std::vector<Yield>& days) {
    // Comparing the first and the last day is enough only because the days come in order. There
    // must be at least one; Chart checks that before it calls.
    bool oneYear = days.front().key.substr(0, 4) == days.back().key.substr(0, 4);
    return [oneYear](const Yield& y) {
        // Only a key of full YYYY-MM-DD length is shortened.
        return oneYear && y.key.size() == 10 ? y.key.substr(5) : y.key;
    };
}

// The day after the other, by the calendar: 2026-12-31 and 2027-01-01 follow.
bool DayFollows(const Yield& a, const Yield& b) {
    return DayNumber(b.key) - DayNumber(a.key) == 1;
}

// atoi stops at the first character that is no digit, so only the leading number of the key
// counts. Hour 0 does not follow hour 23: the difference is -23.
bool HourFollows(const Yield& a, const Yield& b) {
    return std::atoi(b.key.c_str()) - std::atoi(a.key.c_str()) == 1;
}

// The classic Pareto: columns most first, the cumulative share as a line.
std::string ParetoChart(const std::vector<Failure>& failures, int all) {
    // The failures must come most first, since the first one sets the axis. all is the total the
    // cumulative share is taken of. The space under the plot is for the slanted item names.
    const int left = 46, right = 46, top = 40, plotHeight = 160, labels = 92;
    Svg svg(700, top + plotHeight + labels, "Failures by test item");
    double plot = svg.width() - left - right;
    Axis axis = CountAxis(failures.empty() ? 1 : failures[0].count);
    double bottom = top + plotHeight;
    svg.Key(svg.Key(left, "failures", "#c8423b"), "cumulative % (right axis)", "#3f7fd0", true);
    Grid(&svg, left, plot, bottom, plotHeight, axis, true);
    double slot = plot / std::max<std::size_t>(failures.size(), 1);
    double width = std::min(slot * 0.7, 56.0);
    std::vector<std::pair<double, double>> line;
    int running = 0;
    for (std::size_t i = 0; i < failures.size(); ++i) {
        const Failure& f = failures[i];
        running += f.count;
        double x = left + slot * i + (slot - width) / 2, h = plotHeight * double(f.count) / axis.top;
        svg.Rect(x, bottom - h, width, h, "#c8423b");
        svg.Text(x + width / 2, bottom - h - 4, std::to_string(f.count), "middle", "#1f2933",
                 " font-size=\"10\"");
        // The share up to and including this item, on the right axis: counts of 6, 3 and 1 out of
        // 10 put the points at 60, 90 and 100 %.
        line.push_back({x + width / 2, bottom - plotHeight * Ratio(running, all)});
        double cx = x + width / 2, cy = bottom + 10;
        // The text ends at the point it is turned about, so the name climbs from the lower left to
        // finish under its column, and long names do not run into each other as level ones would.
        svg.Text(cx, cy, Short(f.item, 22), "end", "#1f2933",
                 " font-size=\"10\" transform=\"rotate(-35 " + Number(cx) + " " + Number(cy) +
                     ")\"");
    }
    svg.Line(left, bottom, left + plot, bottom, "#1f2933");
    svg.Path(line, "#3f7fd0");
    return svg.Done();
}

// Seconds from tenths, without a needless ".0".
std::string SecondsLabel(long tenths) {
    return tenths % 10 == 0 ? std::to_string(tenths / 10) : Seconds(tenths);
}

// How long boards took: a histogram from 0 s, with the median and the 95th
// percentile marked. The few slowest (beyond the 99th percentile) share the
// last column, so that they do not squeeze the rest.
std::string TimeHistogram(const Report& r) {
    // Pairs of a time in tenths and the number of boards that took it, shortest time first; the
    // slowest is read from the last pair.
    const std::vector<std::pair<int, int>>& t = r.boardTimes;
    if (t.empty()) return "";
    const int left = 46, right = 20, top = 30, plotHeight = 150;
    Svg svg(700, top + plotHeight + 40, "Test time per board");
    double plot = svg.width() - left - right;
    int high = Percentile(t, 99);
    int slowest = t.back().first;
    // When the slowest lies within a fifth of the 99th percentile there is nothing to cut off, and
    // the columns run to it. With a percentile of 300, a slowest of 350 is taken in, while one of
    // 900 is left for the shared column.
    if (slowest <= high + high / 5) high = slowest;
    long width = 1;  // tenths a column: 1, 2 or 5 times a power of ten, some 25 columns
    // Stops at the first width whose 25 columns reach high. For 300 the widths 1, 2, 5 and 10
    // reach only 25, 50, 125 and 250, so it becomes 20.
    for (long scale = 1; width * 25 < high; scale *= 10)
        for (long step : {scale, 2 * scale, 5 * scale})
            if (width * 25 < high) width = step;
    // One more than the quotient, so that high itself has a column. For 300 at width 20 that is 16
    // columns, up to but not including 320; a slowest of 900 then adds a seventeenth for the rest.
    int columns = int(high / width) + 1;
    bool overflow = slowest >= columns * width;
    if (overflow) ++columns;
    std::vector<int> counts(std::size_t(columns), 0);
    // The minimum sends the times past the regular columns to the last one, and keeps the index
    // within counts.
    for (const auto& [v, n] : t) counts[std::size_t(std::min<long>(columns - 1, v / width))] += n;
    Axis axis = CountAxis(*std::max_element(counts.begin(), counts.end()));
    double bottom = top + plotHeight;
    Grid(&svg, left, plot, bottom, plotHeight, axis, false);
    double w = plot / columns;
    for (int c = 0; c < columns; ++c) {
        double h = plotHeight * double(counts[std::size_t(c)]) / axis.top;
        // One unit is left free on each side, so that neighbouring columns stay apart. The shared
        // column has a duller colour, as it spans more time than the others.
        svg.Rect(left + c * w + 1, bottom - h, w - 2, h,
                 overflow && c == columns - 1 ? "#b7c4d6" : "#8fb3e3");
    }
    // Rounded up, for seven labels at the most: 17 columns get one at each third. A label stands
    // at the left edge of its column, where the column's time begins.
    int every = std::max(1, (columns + 6) / 7);
    for (int c = 0; c < columns; c += every)
        svg.Text(left + c * w, bottom + 15, SecondsLabel(c * width) + " s", "middle", "#616e7c");
    // The shared column has no upper end, so it is labelled in its middle with the time it starts
    // from, such as 32 for 16 columns of 20 tenths.
    if (overflow)
        svg.Text(left + (columns - 0.5) * w, bottom + 15,
                 "\u2265 " + SecondsLabel((columns - 1) * width), "middle", "#616e7c");
    // Times beyond the last column are held at the right edge of the plot.
    auto xAt = [&](int tenths) {
        return left + w * std::min<double>(columns, double(tenths) / width);
    };
    // The last entry of times is the one for whole boards; HtmlReport takes its median tile from
    // the same entry, so the two agree.
    const TestTime& all = r.times.back();
    double xm = xAt(all.medianTenths), xp = xAt(all.p95Tenths);
    svg.Line(xm, top - 6, xm, bottom, "#2e8b57", 2, "5 3");
    svg.Line(xp, top - 6, xp, bottom, "#c8423b", 2, "5 3");
    // The median's text runs to the left of its line and the percentile's to the right of its own,
    // so they stay apart even when the lines nearly meet.
    svg.Text(xm - 4, top - 10, "median " + Seconds(all.medianTenths) + " s", "end", "#2e8b57");
    svg.Text(xp + 4, top - 10, "95 % " + Seconds(all.p95Tenths) + " s", "start", "#c8423b");
    svg.Line(left, bottom, left + plot, bottom, "#1f2933");
    svg.Text(left + plot / 2, bottom + 32, "seconds per board, all attempts up to its label",
             "middle", "#616e7c");
    return svg.Done();
}

// Picks the chart by the table's id and draws it from the report's figures, not from the table's
// cells. The ids must match those that Tables gives; an id without a chart, or one whose figures
// are empty, yields an empty string and the section shows its table alone. The checks for empty
// also guard the helpers and the reads here that take a first element.
std::string Chart(const Table& t, const Report& r) {
    if (t.id == "by-station" && !r.byStation.empty()) {
        std::vector<BarRow> rows;
        for (const Yield& y : r.byStation)
            rows.push_back({y.key,
                            {Ratio(y.firstPass, y.tested), Ratio(y.passed, y.tested)},
                            {Percent(y.firstPass, y.tested) + " %", Percent(y.passed, y.tested) + " %"}});
        return HorizontalBars("Yield by station", rows, {"#3f7fd0", "#2e8b57"},
                              {"first pass yield", "final yield"}, "100 %");
    }
    if (t.id == "pareto-item" && !r.byItem.empty()) return ParetoChart(r.byItem, r.failures);
    if (t.id == "pareto-line" && !r.byLine.empty()) {
        std::vector<BarRow> rows;
        // The first line has the highest count, so its bar fills the plot and the others are shown
        // as fractions of it.
        int most = r.byLine[0].count;
        for (std::size_t i = 0; i < r.byLine.size() && i < 10; ++i) {
            const Failure& f = r.byLine[i];
            // A failure without a line of its own goes by the name of its test item.
            rows.push_back({f.line.empty() ? f.item : f.line, {Ratio(f.count, most)},
                            {std::to_string(f.count)}});
        }
        return HorizontalBars("Failures by failure line (the ten most)", rows, {"#c8423b"}, {},
                              std::to_string(most));
    }
    if (t.id == "by-day" && !r.byDay.empty())
        return YieldColumns("Yield by day", "by-day-chart", r.byDay, DayLabels(r.byDay),
                            DayFollows);
    if (t.id == "by-hour" && !r.byHour.empty())
        return YieldColumns("Yield by hour", "by-hour-chart", r.byHour,
                            [](const Yield& y) { return y.key; }, HourFollows);
    if (t.id == "by-operator" && !r.byOperator.empty()) {
        std::vector<BarRow> rows;
        double most = 0;
        // An hour is 36000 tenths, so 50 boards in 72000 tenths are 25 an hour. The best rate has
        // to be known before the rows are built, as each bar is a fraction of it. An operator
        // without any time is left out here and gets a bar of length 0 below.
        for (const OperatorRate& o : r.byOperator)
            if (o.tenths > 0) most = std::max(most, o.boards * 36000.0 / o.tenths);
        for (const OperatorRate& o : r.byOperator) {
            double rate = o.tenths > 0 ? o.boards * 36000.0 / o.tenths : 0;
            rows.push_back({o.operatorId.empty() ? "(none)" : o.operatorId,
                            {most > 0 ? rate / most : 0}, {Rate(o.boards, o.tenths)}});
        }
        return HorizontalBars("Boards an hour by operator", rows, {"#8fb3e3"}, {},
                              Number(most));
    }
    if (t.id == "test-time") return TimeHistogram(r);
    return "";
}

// Needs an entry in numeric for each header and for each cell of a row, the total included. A
// table with only a total is still drawn.
void RenderTable(const Table& t, std::string* out) {
    if (t.rows.empty() && t.total.empty()) {
        *out += "<p class=\"empty\">None.</p>\n";
        return;
    }
    *out += "<table id=\"" + t.id + "-table\"><thead><tr>";
    for (std::size_t i = 0; i < t.headers.size(); ++i)
        *out += std::string(t.numeric[i] ? "<th class=\"n\">" : "<th>") + Escaped(t.headers[i]) +
                "</th>";
    *out += "</tr></thead><tbody>\n";
    // cls is put straight after the tag's name and so brings its own leading blank. links is null
    // for the total row and for a table that LinkCells has not filled.
    auto row = [&](const std::vector<std::string>& cells, const char* cls,
                   const std::vector<std::string>* links) {
        *out += std::string("<tr") + cls + ">";
        for (std::size_t i = 0; i < cells.size(); ++i) {
            // The cell is escaped before the link is put around it; the other way round the link's
            // own tag would show as text.
            std::string cell = Escaped(cells[i]);
            if (links && i < links->size() && !(*links)[i].empty())
                cell = "<a href=\"" + Escaped((*links)[i]) + "\">" + cell + "</a>";
            *out += std::string(t.numeric[i] ? "<td class=\"n\">" : "<td>") + cell + "</td>";
        }
        *out += "</tr>\n";
    };
    for (std::size_t r = 0; r < t.rows.size(); ++r)
        row(t.rows[r], "", r < t.links.size() ? &t.links[r] : nullptr);
    if (!t.total.empty()) row(t.total, " class=\"total\"", nullptr);
    *out += "</tbody></table>\n";
}

// The head of a page and the top of its header; served, with the search box.
std::string PageHead(const std::string& title, const PageOptions& options) {
    // Leaves the header element open, so that the caller can add its lines or a problem; the
    // caller then closes it and ends with PageFoot, which closes the body and the page.
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
        Escaped(title) + "</title>\n<style>" + kStyle + "</style></head>\n<body>\n<header>";
    if (options.served) out += kSearchForm;
    return out + "<h1>" + Escaped(title) + "</h1>";
}

std::string PageFoot() {
    return "<footer>Made by linereport from the stations' board records.</footer>\n"
           "</body></html>\n";
}

std::string Capitalised(std::string text) {
    // Problems are worded to stand within a sentence ("no serial SN-1; ..."), while a page shows
    // them as one of their own. Only a plain a to z is changed; a digit or the first byte of a
    // UTF-8 letter stays.
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = char(text[0] - 'a' + 'A');
    return text;
}

// On a served page, a lot leads to the report of the lot and a serial to
// the board's history.
void LinkCells(Table* t) {
    // The columns are found by their header text, so a table has to call them exactly "lot" and
    // "serial" to get links; -1 means the table has no such column.
    int lot = -1, serial = -1;
    for (std::size_t i = 0; i < t->headers.size(); ++i) {
        if (t->headers[i] == "lot") lot = int(i);
        if (t->headers[i] == "serial") serial = int(i);
    }
    // links stays empty here, and RenderTable then writes plain cells.
    if (lot < 0 && serial < 0) return;
    // One entry for each cell, where an empty string means no link. Rows must be as long as the
    // headers, since the columns found there index both the cells and the links.
    t->links.assign(t->rows.size(), std::vector<std::string>(t->headers.size()));
    for (std::size_t r = 0; r < t->rows.size(); ++r) {
        const std::vector<std::string>& cells = t->rows[r];
        // A quick test is in no lot.
        if (lot >= 0 && cells[std::size_t(lot)] != "(quick test)")
            t->links[r][std::size_t(lot)] = "/report?lot=" + UrlEncoded(cells[std::size_t(lot)]);
        if (serial >= 0 && !cells[std::size_t(serial)].empty())
            t->links[r][std::size_t(serial)] = "/board/" + UrlEncoded(cells[std::size_t(serial)]);
    }
    // The blank lot cannot be asked for by name.
    if (lot >= 0)
        for (std::size_t r = 0; r < t->rows.size(); ++r)
            if (t->rows[r][std::size_t(lot)].empty()) t->links[r][std::size_t(lot)].clear();
}

void Tile(const std::string& value, const std::string& label, std::string* out) {
    *out += "<div class=\"tile\"><span class=\"value\">" + Escaped(value) +
            "</span><span class=\"label\">" + Escaped(label) + "</span></div>";
}

}  // namespace

// Gives other files the escaping used here, as Escaped itself is local to this one.
std::string HtmlEscaped(const std::string& text) {
    return Escaped(text);
}

// Builds one of three pages: the problem alone, the header lines alone when the report is empty,
// or the tiles and a section for each table. The early return keeps a report with a problem away
// from the code that reads its figures.
std::string HtmlReport(const Report& r, const std::string& title, const PageOptions& options) {
    std::string out = PageHead(title, options);
    if (!r.problem.empty()) {
        out += "<p class=\"problem\">" + Escaped(Capitalised(r.problem)) + ".</p>";
        return out + "</header>\n" + PageFoot();
    }
    for (const std::string& line : Header(r))
        out += "<p class=\"header\">" + Escaped(line) + "</p>";
    out += "<p class=\"coverage\">" + Escaped(Coverage(r)) + "</p>";
    for (const NameClash& clash : r.clashes)
        out += "<p class=\"warning\">Warning: " + Escaped(ClashWarning(clash)) + "</p>";
    out += "</header>\n";
    // The tiles read the last entry of times, so an empty report must not get past this point.
    if (!Empty(r)) {
        // The first pass yield has a basis of its own, which need not be r.total, and perUnit
        // decides how the tile words it; the other tiles count from r.total.
        Yield first = FirstPassBasis(r);
        out += "<div class=\"tiles\">";
        Tile(std::to_string(r.total.tested), "boards tested", &out);
        Tile(Percent(first.firstPass, first.tested) + " %",
             r.perUnit ? "first pass yield per unit" : "first pass yield", &out);
        Tile(Percent(r.total.passed, r.total.tested) + " %", "final yield", &out);
        Tile(Seconds(r.times.back().medianTenths) + " s", "median test time per board", &out);
        out += "</div>\n";
        for (Table& t : Tables(r)) {
            // Before RenderTable, which reads the links. A page saved as a file has no server to
            // answer them, so its cells stay plain.
            if (options.served) LinkCells(&t);
            // The heading stays on the page of its chart.
            out += "<section id=\"" + t.id + "\"><div class=\"keep\"><h2>" + Escaped(t.title) +
                   "</h2>\n";
            if (!t.note.empty()) out += "<p class=\"note\">" + Escaped(t.note) + "</p>\n";
            out += Chart(t, r) + "</div>\n";
            RenderTable(t, &out);
            out += "</section>\n";
        }
    }
    return out + PageFoot();
}

// Returns on a problem before HistoryHeader is called, as that needs at least one attempt. The
// table has a lot column but none headed "serial", so on a served page only the lots become links.
std::string HistoryPage(const BoardHistory& h, const PageOptions& options) {
    std::string out = PageHead("ZQ410 board " + h.serial, options);
    if (!h.problem.empty()) {
        out += "<p class=\"problem\">" + Escaped(Capitalised(h.problem)) + ".</p>";
        return out + "</header>\n" + PageFoot();
    }
    for (const std::string& line : HistoryHeader(h))
        out += "<p class=\"header\">" + Escaped(line) + "</p>";
    out += "</header>\n";
    Table t = HistoryTable(h);
    if (options.served) LinkCells(&t);
    out += "<section id=\"" + t.id + "\"><h2>" + Escaped(t.title) + "</h2>\n<p class=\"note\">" +
           Escaped(t.note) + "</p>\n";
    RenderTable(t, &out);
    return out + "</section>\n" + PageFoot();
}

// Counts as served whatever the caller does, so the search box is there to try again. The message
// is shown as given, without the capital or the full stop that the other pages add to a problem.
std::string MessagePage(const std::string& title, const std::string& message) {
    PageOptions served;
    served.served = true;
    return PageHead(title, served) + "<p class=\"problem\">" + Escaped(message) +
           "</p></header>\n" + PageFoot();
}

// A blank becomes %20 and a slash %2F, so a serial with a slash stays one segment of the /board/
// path and a lot with an ampersand stays one value of its query. "L 7/A" gives "L%207%2FA".
std::string UrlEncoded(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, because isalnum is undefined for negative values other than EOF, and because the
    // shift below must give an index from 0 to 15.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace linereport
