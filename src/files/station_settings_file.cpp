/*
 * Sets gwSerialNumbers from the settings file; it stays 0 unless the file opens, fits the size
 * limit and parses as on.
 */
#include "files/station_settings_file.h"

#include <string>

#include "formats/station_settings.h"
#include "pc/pc.h"

void ReadStationSettings() {
    gwSerialNumbers = 0;
    pc::DosFile* file = pc::OpenFile(station_settings::kFileName, "r");
    if (file == nullptr) return;
    std::string text;
    int c;
    // A file of exactly kMaxBytes still passes: the check runs only after a further byte arrives.
    while ((c = pc::ReadByte(file)) >= 0) {
        // More than the file ever holds is no settings file.
        if (text.size() == station_settings::kMaxBytes) {
            pc::CloseFile(file);
            return;
        }
        text += char(c);
    }
    pc::CloseFile(file);
    gwSerialNumbers = station_settings::Parse(text).serialNumbers ? 1 : 0;
}
