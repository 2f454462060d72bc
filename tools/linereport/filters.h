// A report's filters: the station, lot, operator, board, serial number and
// failure asked for, each matched with what the database holds by the rule
// the station tells lots apart by (the case of the letters and the blanks
// around the text are no part of a name), and the SQL that selects them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "database.h"
#include "store.h"

namespace linereport {

// A name by that rule: the blanks around it dropped, its letters in upper case.
std::string NameKey(std::string_view name);

// The filters as the records hold them.
struct Filter {
    bool station = false;
    std::vector<std::string> stations;  // the station names matched
    bool lot = false;
    std::string lotId;
    bool byOperator = false;
    std::vector<std::string> operators;  // the operator IDs matched, as typed
    int board = 0;                        // 0: every board number
    std::string serialKey;                // SerialKeyOf; empty: every board
    bool failure = false;
    std::vector<std::string> lines;  // the failure lines matched
    std::vector<int> items;          // the test items matched (ItemOf's numbers)
    // What the report's header names: "station ST-B", "lot L0042", ...
    std::vector<std::string> named;

    // Counted from the attempts themselves: every filter but the station's,
    // which the summaries are kept by.
    bool FromAttempts() const {
        return lot || byOperator || board > 0 || !serialKey.empty() || failure;
    }
    // The quick tests are in no lot and have no operator or board number.
    bool LeavesOutQuickTests() const { return lot || byOperator || board > 0; }
};

// Matches the selection's filters with what the database holds; false with
// *problem when one matches nothing, with the names held nearest to it
// ("no station st02; stations: ST01, ST02").
bool ResolveFilter(Database* db, const Selection& selection, Filter* filter, std::string* problem);

// The WHERE clause of the range and the filter over the attempts, or over
// the quick tests, with its parameters.
std::string FilterWhere(Database* db, const Selection& selection, const Filter& filter,
                        std::vector<std::string>* params, bool quickTests = false);

// Every station name held, in order, each found through the key (one look
// a station, however many attempts), and those of the quick tests.
std::vector<std::string> StationsHeld(Database* db);

// The serial numbers held whose identities come next to key in their order,
// at most each on either side, as typed.
std::vector<std::string> SerialsNear(Database* db, const std::string& key, std::size_t each = 5);

// At most `most` of the names, the nearest to what was asked first, for a
// message: "ST01, ST02", or "the nearest 10 of 52: ...".
std::string NearestNames(const std::string& asked, const std::vector<std::string>& names,
                         std::size_t most = 10);

}  // namespace linereport
