// What the lot run tests share: the station set up as start-up leaves it (the
// four windows, the board settings, the fixture found), a login header, and
// reading the files the run leaves.
#pragma once

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "files/hardware_file.h"
#include "files/lot_file.h"
#include "fixture/extender.h"
#include "screen/text_screen.h"
#include "screen/windows.h"
#include "shell/startup.h"
#include "support/virtual_pc.h"
#include "support/file_bytes.h"

namespace testrun {

// The default hardware.zel: the healthy bench's board, no optional tests;
// no station.cfg: no serial numbers.
inline void StartStation() {
    gwIoBase = 0x220;
    gwBaseIndex = 0;
    gwDmaChannel = 1;
    gwIrq = 7;
    gwJoyMidiTest = 0;
    gwLineInTest = 0;
    gwFmTest = 0;
    gwSerialNumbers = 0;
    ClearScreen(0);
    SetCursor(0, 0);
    DefineWindows();
    FixtureDetect();
}

inline LoginHeader Header(const char* lot = "L0042", const char* op = "AB1") {
    LoginHeader h = {};
    std::strcpy(h.loginDate, "12/03/90");
    std::strcpy(h.loginTime, "08:15:30");
    std::strcpy(h.operatorId, op);
    std::strcpy(h.lotNumber, lot);
    return h;
}

inline bool Exists(const std::string& path) {
    return std::filesystem::exists(path);
}

using vpc::FileBytes;

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The lines of the summary after its three heading lines.
inline std::string SummaryLots(const std::string& path = "summary/sum1290.txt") {
    std::string bytes = FileBytes(path);
    std::size_t at = 0;
    for (int line = 0; line < 3 && at != std::string::npos; ++line) {
        at = bytes.find("\r\n", at);
        if (at != std::string::npos) at += 2;
    }
    return at == std::string::npos ? std::string() : bytes.substr(at);
}

}  // namespace testrun
