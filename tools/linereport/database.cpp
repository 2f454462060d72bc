#include "database.h"

namespace linereport {

bool IsServer(const std::string& address) {
    return address.rfind("postgresql://", 0) == 0 || address.rfind("postgres://", 0) == 0;
}

std::unique_ptr<Database> OpenDatabase(const std::string& address) {
    return IsServer(address) ? OpenPostgres(address) : OpenSqlite(address);
}

}  // namespace linereport
