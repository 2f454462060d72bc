// Two reports with the same figures, table by table; the report of the
// summaries against the one of the attempts.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database.h"
#include "report.h"
#include "summaries.h"
#include "tables.h"

namespace linetest {

// Every day there is: the report counts from the attempts.
inline const linereport::Selection kEveryDay{"0000-01-01", "9999-12-31", ""};

inline void ExpectSameReport(const linereport::Report& a, const linereport::Report& b,
                             const std::string& what) {
    EXPECT_EQ(a.attempts, b.attempts) << what;
    EXPECT_EQ(a.stations, b.stations) << what;
    EXPECT_EQ(a.lots, b.lots) << what;
    EXPECT_EQ(a.firstDay, b.firstDay) << what;
    EXPECT_EQ(a.lastDay, b.lastDay) << what;
    EXPECT_EQ(a.failedBoardsAll, b.failedBoardsAll) << what;
    std::vector<linereport::Table> x = linereport::Tables(a), y = linereport::Tables(b);
    ASSERT_EQ(x.size(), y.size()) << what;
    for (std::size_t i = 0; i < x.size(); ++i) {
        EXPECT_EQ(x[i].rows, y[i].rows) << what << ": " << x[i].id;
        EXPECT_EQ(x[i].total, y[i].total) << what << ": " << x[i].id;
    }
}

// The report from the summaries against the report from the attempts, of
// the line and of one station.
inline void ExpectSummariesAgree(linereport::Database* db, const std::string& station,
                                 const std::string& what) {
    ASSERT_TRUE(linereport::SummariesComplete(db)) << what;
    if (db->Server()) {  // the server's own count of each station's attempts
        EXPECT_EQ(db->Query("SELECT station, attempts FROM attempt_counts ORDER BY station"),
                  db->Query("SELECT station, COUNT(*) FROM attempts GROUP BY station ORDER BY "
                            "station"))
            << what;
    }
    linereport::Report fromSummaries = linereport::ComputeReport(db, {});
    ASSERT_GT(fromSummaries.total.tested, 0) << what;
    ExpectSameReport(fromSummaries, linereport::ComputeReport(db, kEveryDay), what);
    linereport::Selection one{"", "", station}, oneEveryDay = kEveryDay;
    oneEveryDay.station = station;
    ExpectSameReport(linereport::ComputeReport(db, one), linereport::ComputeReport(db, oneEveryDay),
                     what + ", station " + station);
}

}  // namespace linetest
