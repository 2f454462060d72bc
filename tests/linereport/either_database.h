// An empty database of either kind, for the cases that hold on both.
#pragma once

#include <memory>
#include <string>

#include "commands.h"
#include "database.h"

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

}  // namespace linetest
