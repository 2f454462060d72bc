// The 80 x 25 form in which the settings are chosen with the keyboard.
#pragma once

#include <string>

#include "console.h"
#include "formats/station_settings.h"
#include "hardware_settings.h"

namespace zqtools {

enum class FormEnd { kSave, kLeave, kStopped };

// Shows the form on the terminal's alternate screen until the operator saves
// (kSave, with *settings as chosen and taken by the station, and *station
// the station's own settings of station.cfg), leaves without saving, or a
// stop signal comes; the terminal's own screen is back after it.
FormEnd RunSettingsForm(Console* console, const std::string& fileName, bool fileExists,
                        HardwareSettings* settings, const std::string& stationFileName,
                        station_settings::Settings* station);

}  // namespace zqtools
