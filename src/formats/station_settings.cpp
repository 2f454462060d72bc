/*
 * Turns the settings text into a Settings and back. Parse cuts the text into lines, trims name and
 * value and hands the value to ParseSwitch; Text writes a form that Parse reads back to the same
 * settings.
 */
#include "formats/station_settings.h"

#include "formats/ascii_case.h"

namespace station_settings {
namespace {

constexpr const char kSerialName[] = "serial";

std::string_view Trimmed(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

// Leaves *on untouched when it returns false, so a caller must test the result first.
bool ParseSwitch(std::string_view word, bool* on) {
    for (const char* yes : {"on", "yes", "1"}) {
        if (SameLetters(word, yes)) {
            *on = true;
            return true;
        }
    }
    for (const char* no : {"off", "no", "0"}) {
        if (SameLetters(word, no)) {
            *on = false;
            return true;
        }
    }
    return false;
}

Settings Parse(std::string_view text) {
    Settings settings;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = Trimmed(text.substr(0, end));
        // The last line may lack its line end: npos + 1 would wrap to 0, remove nothing and loop
        // forever.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        std::size_t equals = line.find('=');
        // A comment ("; serial = on") names no setting.
        if (equals == std::string_view::npos) continue;
        std::string_view name = Trimmed(line.substr(0, equals));
        std::string_view value = Trimmed(line.substr(equals + 1));
        // A repeated name overrides the earlier one, even with a bad value: "serial = on", then
        // "serial = maybe", gives off.
        if (SameLetters(name, kSerialName)) {
            bool on = false;
            // A value that is no switch is as good as none: off.
            settings.serialNumbers = ParseSwitch(value, &on) && on;
        }
    }
    return settings;
}

std::string Text(const Settings& settings) {
    return std::string("; ZQ410 test station settings, as hwsetup.exe writes them\n") +
           kSerialName + " = " + (settings.serialNumbers ? "on" : "off") + "\n";
}

}  // namespace station_settings
