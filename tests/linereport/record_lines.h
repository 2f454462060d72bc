// Record lines written by hand, for the faults that the station's own runs
// do not make: the header and a passed, counted board.
#pragma once

#include <string>

#include "formats/board_record.h"

namespace linetest {

inline const std::string kHeader = std::string(board_record::HeaderLine()) + "\r\n";

// Board BOARD of LOT at STATION, powered on at 08:MM:SS of 1990-12-03; the
// texts are quoted as the station quotes them (they hold no quote).
inline std::string BoardLine(const std::string& station, const std::string& lot, int board,
                             int minute = 15, int second = 31) {
    char time[16];
    std::snprintf(time, sizeof time, "08:%02d:%02d", minute % 60, second % 60);
    return "\"" + station + "\",1990-12-03," + time + "," + time + ",\"AB1\",\"" + lot + "\"," +
           std::to_string(board) +
           ",pass,pass,pass,pass,pass,pass,pass,pass,pass,pass,\"\",3f2a,,0,QA OK,counted,20.0\r\n";
}

}  // namespace linetest
