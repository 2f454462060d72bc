// The database the records are loaded into: an SQLite file, or a PostgreSQL
// server that a whole line shares. Both take the same SQL, with ? for each
// parameter; values go in and come out as text.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace linereport {

struct DatabaseError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using Row = std::vector<std::string>;  // a NULL reads as an empty text

class Database {
   public:
    virtual ~Database() = default;
    // Runs one statement; the number of rows it changed. Throws DatabaseError.
    virtual long Run(const std::string& sql, const std::vector<std::string>& params = {}) = 0;
    virtual std::vector<Row> Query(const std::string& sql,
                                   const std::vector<std::string>& params = {}) = 0;
};

// "postgresql://..." (or "postgres://...") is a server, anything else the
// path of an SQLite file, made when missing.
bool IsServer(const std::string& address);
std::unique_ptr<Database> OpenDatabase(const std::string& address);

std::unique_ptr<Database> OpenSqlite(const std::string& path, bool readOnly = false);
std::unique_ptr<Database> OpenPostgres(const std::string& uri);
// A connection that cannot change the database: for those who only read.
std::unique_ptr<Database> OpenReader(const std::string& address);

}  // namespace linereport
