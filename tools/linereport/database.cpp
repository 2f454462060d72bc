/*
 * Decides from an address whether PostgreSQL or SQLite is meant, and opens it. IsServer is the one
 * test behind AddressProblem, OpenDatabase, OpenReader and DatabaseFileIdentity, so they agree on
 * the kind.
 */
#include "database.h"

#include <libpq-fe.h>
#include <sys/stat.h>

namespace linereport {

// A raw tab would end the column and a raw newline the row, so these are escaped. Plain stretches
// are appended in one piece, with from at the first byte not yet written: a, tab, b goes out as
// "a", "\t" in two characters, then "b".
void AppendCopyField(std::string_view text, std::string* out) {
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char* escaped = text[i] == '\\'   ? "\\\\"
                              : text[i] == '\t' ? "\\t"
                              : text[i] == '\n' ? "\\n"
                              : text[i] == '\r' ? "\\r"
                                                : nullptr;
        if (!escaped) continue;
        out->append(text.substr(from, i - from));
        *out += escaped;
        from = i + 1;
    }
    out->append(text.substr(from));
}

// libpq's own rule: a URI, or key=value pairs of the keywords it knows. A
// string that names no keyword at all (an empty one) is no address of it.
bool IsServer(const std::string& address) {
    // The prefix alone decides, so a malformed URI still counts as a server and AddressProblem can
    // pass on libpq's complaint about it.
    if (address.rfind("postgresql://", 0) == 0 || address.rfind("postgres://", 0) == 0) return true;
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(address.c_str(), &error);
    PQfreemem(error);
    bool named = false;
    // When libpq cannot parse the text, options is null, the loop does not run and the address
    // counts as a file.
    for (PQconninfoOption* o = options; o && o->keyword; ++o) named = named || o->val != nullptr;
    PQconninfoFree(options);
    return named;
}

std::string AddressProblem(const std::string& address) {
    if (address.empty()) return "an empty address";
    if (IsServer(address)) {
        char* message = nullptr;
        PQconninfoOption* options = PQconninfoParse(address.c_str(), &message);
        std::string problem = options ? "" : message ? message : "not a server's address";
        PQconninfoFree(options);
        PQfreemem(message);
        while (!problem.empty() && problem.back() == '\n') problem.pop_back();
        return problem;
    }
    // SQLite would take it for a file name and make that file.
    if (address.find("://") != std::string::npos)
        return "a server this program cannot use (PostgreSQL's are postgresql://...)";
    // A path that is not there passes, as the file can be made on opening.
    struct stat info;
    if (stat(address.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        return S_ISDIR(info.st_mode) ? "a folder, not an SQLite file" : "not a regular file";
    return "";
}

bool HasColumn(Database* db, const std::string& table, const std::string& column) {
    const char* sql = db->Server()
                          ? "SELECT COUNT(*) FROM information_schema.columns WHERE table_schema = "
                            "current_schema() AND table_name = ? AND column_name = ?"
                          : "SELECT COUNT(*) FROM pragma_table_info(?) WHERE name = ?";
    // COUNT gives one row even for a table that does not exist, so [0][0] is there to read.
    return db->Query(sql, {table, column})[0][0] != "0";
}

std::unique_ptr<Database> OpenDatabase(const std::string& address) {
    return IsServer(address) ? OpenPostgres(address) : OpenSqlite(address);
}

std::string DatabaseFileIdentity(const std::string& address) {
    struct stat info;
    if (IsServer(address) || stat(address.c_str(), &info) != 0) return "";
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

std::unique_ptr<Database> OpenReader(const std::string& address) {
    if (!IsServer(address)) return OpenSqlite(address, true);
    auto db = OpenPostgres(address);
    // Sets the default for every later transaction of this session; SQLite is told to be read-only
    // on opening instead.
    db->Run("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY");
    return db;
}

}  // namespace linereport
