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
inline const linereport::Selection kEveryDay{.from = "0000-01-01", .to = "9999-12-31"};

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

// The reports from the summaries (of the lots over the whole history, of
// the days over a range) against the reports counted from the attempts
// themselves: of the line and of one station, over every day and over
// ranges whose bounds cut boards with attempts on both sides of them.
inline void ExpectSummariesAgree(linereport::Database* db, const std::string& station,
                                 const std::string& what) {
    ASSERT_TRUE(linereport::SummariesComplete(db)) << what;
    if (db->Server()) {  // the server's own count of each station's attempts
        EXPECT_EQ(db->Query("SELECT station, attempts FROM attempt_counts ORDER BY station"),
                  db->Query("SELECT station, COUNT(*) FROM attempts GROUP BY station ORDER BY "
                            "station"))
            << what;
    }
    linereport::Report fromAttempts = linereport::ReportFromAttempts(db, kEveryDay);
    linereport::Report fromSummaries = linereport::ComputeReport(db, {});
    ASSERT_GT(fromSummaries.total.tested, 0) << what;
    ExpectSameReport(fromSummaries, fromAttempts, what);
    ExpectSameReport(linereport::ComputeReport(db, kEveryDay), fromAttempts, what + ", every day");
    linereport::Selection one{.station = station}, oneEveryDay = kEveryDay;
    oneEveryDay.station = station;
    linereport::Report oneFromAttempts = linereport::ReportFromAttempts(db, oneEveryDay);
    ExpectSameReport(linereport::ComputeReport(db, one), oneFromAttempts,
                     what + ", station " + station);
    ExpectSameReport(linereport::ComputeReport(db, oneEveryDay), oneFromAttempts,
                     what + ", station " + station + " every day");
    std::vector<std::string> days;
    for (const linereport::Row& row : db->Query("SELECT DISTINCT day FROM attempts ORDER BY day"))
        days.push_back(row[0]);
    const std::string &third = days[days.size() / 3], &twoThirds = days[days.size() * 2 / 3];
    for (linereport::Selection range :
         {linereport::Selection{.to = third}, linereport::Selection{.from = third, .to = twoThirds},
          linereport::Selection{.from = twoThirds}, linereport::Selection{.from = third, .to = third},
          linereport::Selection{.from = third, .to = twoThirds, .station = station}}) {
        std::string which = what + ", from " + range.from + " to " + range.to + " " + range.station;
        ExpectSameReport(linereport::ComputeReport(db, range),
                         linereport::ReportFromAttempts(db, range), which);
    }
}

}  // namespace linetest
