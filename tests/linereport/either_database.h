// An empty database of either kind, for the cases that hold on both; and
// records put in as an earlier linereport puts them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "database.h"
#include "records.h"
#include "store.h"

namespace linetest {

class EitherDatabase {
   public:
    explicit EitherDatabase(bool server)
        : server_(server ? std::make_unique<PostgresServer>() : nullptr) {}
    // Why it cannot be used; empty when it can.
    std::string Problem() const { return server_ && !server_->Running() ? server_->Problem() : ""; }
    // As the command line's --database names it.
    std::string Address() const { return server_ ? server_->Uri() : folder / "line.db"; }
    std::unique_ptr<linereport::Database> Open() const {
        return server_ ? linereport::OpenPostgres(server_->Uri())
                       : linereport::OpenSqlite(folder / "line.db");
    }

    TempFolder folder;

   private:
    std::unique_ptr<PostgresServer> server_;
};

// Inserts the records' rows as a linereport that keeps no summaries does,
// by way of a scratch SQLite file at scratch.
inline void InsertWithoutSummaries(linereport::Database* db,
                                   const std::vector<linereport::Record>& records,
                                   const std::string& scratch) {
    auto other = linereport::OpenSqlite(scratch);
    linereport::CreateSchema(other.get());
    linereport::LoadRecords(other.get(), records, "/earlier");
    std::vector<linereport::Row> rows = other->Query("SELECT * FROM attempts");
    if (rows.empty()) return;
    std::string marks = "?";
    for (std::size_t v = 1; v < rows[0].size(); ++v) marks += ", ?";
    db->Run("BEGIN");
    for (const linereport::Row& row : rows) db->Run("INSERT INTO attempts VALUES (" + marks + ")", row);
    db->Run("COMMIT");
}

}  // namespace linetest
