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

// The same with the board's serial number at the end, as a station that asks
// for serials writes it.
inline std::string SerialLine(const std::string& station, const std::string& lot, int board,
                              const std::string& serial, int minute = 15, int second = 31) {
    std::string line = BoardLine(station, lot, board, minute, second);
    return line.substr(0, line.size() - 2) + ",\"" + serial + "\"\r\n";
}

// A quick test at STATION, at 09:MM:00 of 1990-12-03: no lot, no operator,
// board 1; its automatic tests passed, or failed in the IRQ check.
inline std::string QuickLine(const std::string& station, const std::string& serial, int minute,
                             bool failed = false) {
    char time[16];
    std::snprintf(time, sizeof time, "09:%02d:00", minute % 60);
    std::string rows = failed ? "pass,pass,pass,pass,fail,not run,not run,not run,not run,not run,"
                                "\"gwIntFlag = 0\""
                              : "pass,pass,pass,pass,pass,pass,pass,pass,pass,pass,\"\"";
    return "\"" + station + "\",1990-12-03," + time + "," + time + ",\"\",\"\",1," + rows +
           ",3f2a,,,none,quick test,80.0,\"" + serial + "\"\r\n";
}

}  // namespace linetest
