#include "database.h"

namespace linereport {

bool IsServer(const std::string& address) {
    return address.rfind("postgresql://", 0) == 0 || address.rfind("postgres://", 0) == 0;
}

std::unique_ptr<Database> OpenDatabase(const std::string& address) {
    return IsServer(address) ? OpenPostgres(address) : OpenSqlite(address);
}

std::unique_ptr<Database> OpenReader(const std::string& address) {
    if (!IsServer(address)) return OpenSqlite(address, true);
    auto db = OpenPostgres(address);
    db->Run("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY");
    return db;
}

}  // namespace linereport
