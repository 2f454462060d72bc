#include "database.h"

namespace linereport {

bool IsServer(const std::string& spec) {
    return spec.rfind("postgresql://", 0) == 0 || spec.rfind("postgres://", 0) == 0;
}

std::unique_ptr<Database> OpenDatabase(const std::string& spec) {
    return IsServer(spec) ? OpenPostgres(spec) : OpenSqlite(spec);
}

}  // namespace linereport
