#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <unordered_map>

#include "database.h"

namespace linereport {
namespace {

class SqliteDatabase : public Database {
   public:
    SqliteDatabase(const std::string& path, bool readOnly) {
        // No lock of SQLite's own around each call: a connection is used by
        // one thread at a time, and its memory needs no statistics.
        static const int configured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        (void)configured;
        int mode = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                   SQLITE_OPEN_NOMUTEX;
        if (sqlite3_open_v2(path.c_str(), &db_, mode, nullptr) != SQLITE_OK) {
            std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw DatabaseError(path + ": " + message);
        }
        // Another load of the same file may hold it a moment; a wait that
        // Cancel ends, which SQLite's own timeout would sleep through.
        sqlite3_busy_handler(db_, &SqliteDatabase::Busy, this);
        // A long statement looks every so many steps whether it was cancelled.
        sqlite3_progress_handler(db_, 1000, &SqliteDatabase::Progress, this);
    }
    ~SqliteDatabase() override {
        for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
        sqlite3_close(db_);
    }

    long Run(const std::string& sql, const std::vector<std::string>& params) override {
        return Step(Prepared(sql, params));
    }
    long RunViews(const std::string& sql, const std::vector<std::string_view>& params) override {
        return Step(Prepared(sql, params));
    }

    std::vector<Row> Query(const std::string& sql,
                           const std::vector<std::string>& params) override {
        std::vector<Row> rows;
        Each(sql, params, [&](const Row& row) { rows.push_back(row); });
        return rows;
    }

    // One row buffer is refilled for each result, so a callback must copy what it keeps; NULL
    // arrives as an empty string. The callback must not run the same SQL text on this object: that
    // would reset the statement being read.
    void Each(const std::string& sql, const std::vector<std::string>& params,
              const std::function<void(const Row&)>& each) override {
        sqlite3_stmt* statement = Prepared(sql, params);
        int status;
        int columns = sqlite3_column_count(statement);
        Row row(static_cast<std::size_t>(columns));
        while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
            for (int i = 0; i < columns; ++i) {
                const unsigned char* text = sqlite3_column_text(statement, i);
                if (text)
                    row[std::size_t(i)].assign(reinterpret_cast<const char*>(text),
                                               std::size_t(sqlite3_column_bytes(statement, i)));
                else
                    row[std::size_t(i)].clear();
            }
            try {
                each(row);
            } catch (...) {
                sqlite3_reset(statement);
                throw;
            }
        }
        Check(status == SQLITE_DONE, statement);
        sqlite3_reset(statement);
    }

    void BeginWrite() override { Run("BEGIN IMMEDIATE", {}); }
    bool Server() const override { return false; }
    void Copy(const std::string&, const std::string&) override {
        throw DatabaseError("COPY is PostgreSQL's");
    }
    void Cancel() override {
        cancelled_ = true;
        sqlite3_interrupt(db_);
    }

   private:
    // Another loader of the file waits its turn: longer than any one file's
    // transaction (a file of the largest size taken loads in well under it).
    static constexpr int kBusyMillis = 10 * 60 * 1000;

    static int Busy(void* self, int tries) {
        auto* db = static_cast<SqliteDatabase*>(self);
        if (tries == 0) db->busySince_ = std::chrono::steady_clock::now();
        if (db->cancelled_ ||
            std::chrono::steady_clock::now() - db->busySince_ > std::chrono::milliseconds(kBusyMillis))
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(tries < 10 ? 1 : 10));
        return 1;
    }
    static int Progress(void* self) { return static_cast<SqliteDatabase*>(self)->cancelled_ ? 1 : 0; }

    long Step(sqlite3_stmt* statement) {
        int status;
        while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
        }
        Check(status == SQLITE_DONE, statement);
        sqlite3_reset(statement);  // lets go of the bound texts and of the read lock
        // Counts the last finished INSERT, UPDATE or DELETE, so it tells nothing about a BEGIN or
        // CREATE.
        return sqlite3_changes(db_);
    }

    // Statements are kept: a load runs the same insert many times.
    template <typename Text>
    sqlite3_stmt* Prepared(const std::string& sql, const std::vector<Text>& params) {
        if (cancelled_) throw DatabaseError("cancelled");
        sqlite3_stmt*& statement = statements_[sql];
        if (!statement) {
            if (sqlite3_prepare_v2(db_, sql.c_str(), int(sql.size()), &statement, nullptr) !=
                SQLITE_OK) {
                statements_.erase(sql);
                throw DatabaseError(sqlite3_errmsg(db_));
            }
        }
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        for (std::size_t i = 0; i < params.size(); ++i)
            sqlite3_bind_text(statement, int(i + 1), params[i].data(), int(params[i].size()),
                              SQLITE_STATIC);  // the caller's texts outlive the step
        return statement;
    }

    void Check(bool good, sqlite3_stmt* statement) {
        if (good) return;
        std::string message = sqlite3_errmsg(db_);
        sqlite3_reset(statement);
        throw DatabaseError(message);
    }

    sqlite3* db_ = nullptr;
    std::atomic<bool> cancelled_{false};
    std::chrono::steady_clock::time_point busySince_;
    std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

}  // namespace

std::unique_ptr<Database> OpenSqlite(const std::string& path, bool readOnly) {
    return std::make_unique<SqliteDatabase>(path, readOnly);
}

}  // namespace linereport
