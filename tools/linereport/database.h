// The database the records are loaded into: an SQLite file, or a PostgreSQL
// server that a whole line shares. Both take the same SQL, with ? for each
// parameter; values go in and come out as text. A connection is used by
// one thread at a time.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace linereport {

struct DatabaseError : std::runtime_error {
    explicit DatabaseError(const std::string& message, std::string sqlState = "")
        : std::runtime_error(message), state(std::move(sqlState)) {}
    // PostgreSQL's SQLSTATE ("40P01" a deadlock), empty from SQLite.
    std::string state;
    // A transaction another one pushed out: the same work may be tried again.
    bool Retryable() const { return state == "40P01" || state == "40001"; }
};

using Row = std::vector<std::string>;  // a NULL reads as an empty text

// A truth value as either database gives it as text: t from PostgreSQL, 1 from SQLite.
inline bool IsTrue(const std::string& value) {
    return value == "t" || value == "1";
}

class Database {
   public:
    virtual ~Database() = default;
    // Runs one statement; the number of rows it changed. Throws DatabaseError.
    virtual long Run(const std::string& sql, const std::vector<std::string>& params = {}) = 0;
    // The same with views of the values, which SQLite binds without a copy.
    virtual long RunViews(const std::string& sql, const std::vector<std::string_view>& params) {
        return Run(sql, std::vector<std::string>(params.begin(), params.end()));
    }
    virtual std::vector<Row> Query(const std::string& sql,
                                   const std::vector<std::string>& params = {}) = 0;
    // The rows one at a time, none kept: for results as large as the history.
    virtual void Each(const std::string& sql, const std::vector<std::string>& params,
                      const std::function<void(const Row&)>& row) = 0;
    // Begins a transaction that will write; an SQLite file is taken for
    // writing at once, so two loads wait for each other instead of failing.
    virtual void BeginWrite() = 0;
    virtual bool Server() const = 0;
    // PostgreSQL: "COPY ... FROM STDIN" with the data in COPY's text format.
    virtual void Copy(const std::string& sql, const std::string& data) = 0;
    // From any thread, while another one uses the connection: the statement
    // under way (or waiting for a lock) ends with a DatabaseError, and so does
    // every one after it; the connection is of no further use.
    virtual void Cancel() = 0;
};

// Whether the table has the column: a database of an earlier linereport may lack it.
bool HasColumn(Database* db, const std::string& table, const std::string& column);

// A text as a field of COPY's text format, after what *out holds.
void AppendCopyField(std::string_view text, std::string* out);

// An address libpq takes is a server: a URI, "postgresql://..." or
// "postgres://...", or a connection string of key=value pairs ("host=db
// dbname=line1"); anything else is the path of an SQLite file, made when
// missing.
bool IsServer(const std::string& address);
// Why an address cannot be a database this program opens (another kind of
// server, a server address libpq cannot read, a folder or a device where
// the SQLite file belongs); empty when it can be tried.
std::string AddressProblem(const std::string& address);
std::unique_ptr<Database> OpenDatabase(const std::string& address);
// The SQLite file at the address as it is now (its device and inode), to
// tell one deleted or replaced under a connection to it; empty for a server
// and for a file that is not there.
std::string DatabaseFileIdentity(const std::string& address);

std::unique_ptr<Database> OpenSqlite(const std::string& path, bool readOnly = false);
std::unique_ptr<Database> OpenPostgres(const std::string& uri);
// A connection that cannot change the database: for those who only read.
std::unique_ptr<Database> OpenReader(const std::string& address);

}  // namespace linereport
