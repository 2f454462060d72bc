// Units: the attempts of one serial number, whatever station and lot made
// them. Each load keeps their summaries up to date in its transaction, as it
// does the lots': a row per unit (summary_units), and the units whose
// attempts all began on one day summed by the station of their first
// attempt and that day (summary_unit_days), so that a report reads the
// days, and the few units with attempts on more than one day.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "database.h"
#include "records.h"

namespace linereport {

// A unit as the report counts it, from its attempts in the order they were
// made: tested when one got a label through 7, 8 or 9, passed or failed by
// the last such (its final attempt), first pass when its first attempt
// that powered the slot got QA OK; its tries are the attempts that tested
// it up to the final one. It is counted at the station of that first attempt.
struct UnitAttempt {
    std::string station, day, powerOn;
    int sequence = 0;
    board_record::Label label = board_record::Label::kNone;
    board_record::Ending ending = board_record::Ending::kStopped;
};
struct UnitFigures {
    std::string station, firstDay, lastDay;
    bool tested = false, passed = false, firstPass = false;
    int tries = 0;
};
UnitFigures CountUnit(const std::vector<UnitAttempt>& attempts);

// Makes the tables when missing, inside the caller's transaction.
void CreateUnitTables(Database* db);
// Brings the summaries of these units (serial identities, SerialKeyOf) up
// to date from their attempts, inside the caller's transaction, once the
// records that touch them (fresh, when given: all of theirs that this load
// adds) are in. On PostgreSQL two loaders of one unit take turns: the second
// reads its attempts once the first has committed.
void SummariseUnits(Database* db, const std::set<std::string>& units,
                    const std::vector<Record>* fresh);
// The units of the lots' records that have a serial.
std::set<std::string> UnitsOf(const std::vector<Record>& records);
// Makes every unit's summary again, inside the caller's transaction.
void RebuildUnits(Database* db);

}  // namespace linereport
