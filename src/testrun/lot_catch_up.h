// The board records are the station's journal: a board is counted once its
// record is on the disk, and the lot state files and the summary line are
// views of the records that a later start or login makes again when a stop
// (a kill, a power cut, a full disk) came between the record and them.
#pragma once

#include "files/lot_file.h"

constexpr int kCatchUpNoteBytes = 112;

// Whether the counts the record holds can be a lot's: anything else is a
// damaged file, which is left as it is.
bool LotCountsInRange();

// With gLotRecord as read from the lot's own file at lotPath: the counted
// boards of the lot's records (of the login's month and the month before)
// beyond it are added, both lot state files written with the login, and the
// summary line of the lot's last close-out appended when the summary lacks
// it. True, with the one line that says so in note, when anything was
// caught up; the record in memory holds the lot's counts either way.
bool CatchUpLot(const LoginHeader& header, const char* lotPath, char note[kCatchUpNoteBytes]);

// At start: the same for the lot that .\tmp\lastfile names, with its login,
// and for the lot of the newest record that counts a board, when it is
// another. The note is the last lot's that was caught up.
bool CatchUpAtStart(char note[kCatchUpNoteBytes]);

// The board of the lot whose records (of the login's month and the month
// before) last hold this serial number, on a board other than board: 0 when
// none do.
std::int16_t LotBoardOfSerial(const LoginHeader& header, const char* serial, std::int16_t board);
