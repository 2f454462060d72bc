// Finding, reading and replacing the settings files in the station directory:
// hardware.zel, and station.cfg beside it.
#pragma once

#include <string>

#include "formats/station_settings.h"
#include "hardware_settings.h"

namespace zqtools {

// The file the station would open for this path: the name itself when it
// exists, else an entry of its folder with the same name in another case
// (HARDWARE.ZEL from a DOS disk), else the name itself.
std::string FindIgnoringCase(const std::string& path);

enum class Loaded { kRead, kMissing, kFailed };

// Reads the settings as the station would. Only a regular file is read (a
// pipe or a device at its place is refused, never waited on); *error says
// why when it fails.
Loaded LoadSettings(const std::string& path, HardwareSettings* settings, std::string* error);

// Writes the file whole: a new temporary file beside it, renamed over it once
// complete. The old file stays as it was when anything fails.
bool SaveSettings(const std::string& path, const HardwareSettings& settings, std::string* error);

// station.cfg in the folder of the hardware file, found as the station finds it.
std::string StationSettingsPath(const std::string& hardwarePath);

// The station's settings as the station reads them (DOS text, at most
// station_settings::kMaxBytes: a longer file is damage, all off).
Loaded LoadStationSettings(const std::string& path, station_settings::Settings* settings,
                           std::string* error);
// Writes station.cfg whole, as a DOS text file, as SaveSettings does.
bool SaveStationSettings(const std::string& path, const station_settings::Settings& settings,
                         std::string* error);

}  // namespace zqtools
