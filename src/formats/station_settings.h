// station.cfg: the station's own settings, in a file beside hardware.zel
// (whose twelve bytes stay the board's alone), for the station that reads it
// and hwsetup.exe that writes it. A DOS text file of "name = value" lines and
// ";" comments. Plain C++ with no dependencies, so the tools link it as it is.
#pragma once

#include <string>
#include <string_view>

namespace station_settings {

constexpr const char kFileName[] = "station.cfg";
// The station reads no more of the file than this: a longer one is damage.
constexpr int kMaxBytes = 4096;

struct Settings {
    bool serialNumbers = false;  // each board's serial number is asked for
    bool operator==(const Settings&) const = default;
};

// The settings the text gives, as read in text mode (CR LF or LF). A name or
// a value is read without regard to case or the blanks around it. Whatever
// the text does not set, or sets to a value that is no setting's, is off: a
// missing or damaged file changes nothing in the station's flow.
Settings Parse(std::string_view text);

// The file's text for the settings, LF line ends (a DOS writer makes them
// CR LF).
std::string Text(const Settings& settings);

// on, yes or 1; off, no or 0: false for any other word.
bool ParseSwitch(std::string_view word, bool* on);

}  // namespace station_settings
