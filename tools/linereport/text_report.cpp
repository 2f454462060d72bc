// The report for the terminal: each table in columns as wide as their texts.
#include <algorithm>

#include "report.h"
#include "tables.h"

namespace linereport {
namespace {

std::string Safe(const std::string& text) {
    return SafeText(text);
}

// Widths count bytes. The test guards the unsigned subtraction: a text as wide as its column or
// wider gets no padding rather than a huge count. With width 5 and right set, "42" becomes three
// spaces and then 42.
std::string Padded(const std::string& text, std::size_t width, bool right) {
    std::string pad(width > text.size() ? width - text.size() : 0, ' ');
    return right ? pad + text : text + pad;
}

// No row or total may have more cells than there are headers, and t.numeric needs an entry for
// each cell: both widths and t.numeric are indexed by the cell's place.
void Render(const Table& t, std::string* out) {
    std::vector<std::vector<std::string>> lines = {t.headers};
    for (const auto& row : t.rows) lines.push_back(row);
    if (!t.total.empty()) lines.push_back(t.total);
    std::vector<std::size_t> widths(t.headers.size(), 0);
    for (auto& cells : lines)
        for (std::size_t i = 0; i < cells.size(); ++i) {
            // Cleaned in the copy, so the text measured is the text printed.
            cells[i] = Safe(cells[i]);
            widths[i] = std::max(widths[i], cells[i].size());
        }
    *out += t.title + "\n";
    if (!t.note.empty()) *out += t.note + "\n";
    auto line = [&](const std::vector<std::string>& cells) {
        std::string text = " ";
        for (std::size_t i = 0; i < cells.size(); ++i)
            text += " " + Padded(cells[i], widths[i], t.numeric[i]);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        *out += text + "\n";
    };
    std::string rule = " ";
    for (std::size_t w : widths) rule += " " + std::string(w, '-');
    line(lines[0]);
    *out += rule + "\n";
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // A total is the last of the lines, so this puts a second rule between it and the rows.
        if (!t.total.empty() && i + 1 == lines.size()) *out += rule + "\n";
        line(lines[i]);
    }
    if (t.rows.empty() && t.total.empty()) *out += "  (none)\n";
    *out += "\n";
}

}  // namespace

// Typed texts reach a terminal: no control character gets through.
std::string SafeText(const std::string& text) {
    std::string out = text;
    // Bytes from 0x80 up pass, so UTF-8 letters survive; without the cast they would be negative
    // where char is signed, and turn into '?'. A line break becomes '?' too, which keeps a cell on
    // its line.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

std::string TableText(const Table& table) {
    std::string out;
    Render(table, &out);
    return out;
}

std::string TextReport(const Report& report) {
    std::string out = "ZQ410 line report\n";
    for (const std::string& line : Header(report)) out += Safe(line) + "\n";
    out += Safe(Coverage(report)) + "\n";
    for (const NameClash& clash : report.clashes)
        out += "Warning: " + Safe(ClashWarning(clash)) + "\n";
    out += "\n";
    if (Empty(report)) return out;
    for (const Table& t : Tables(report)) Render(t, &out);
    return out;
}

}  // namespace linereport
