/*
 * Runs the program's SQL on a PostgreSQL server over one libpq connection, which the object owns
 * from its constructor to its destructor. Run, Query and the start of Copy send a statement and
 * wait for its whole result through Execute, while Each reads its rows one at a time; a failure
 * becomes a DatabaseError, with the server's SQLSTATE where there is one. Each and Copy must read
 * results until libpq returns null, or the connection would refuse the next statement. A cancel
 * sets a flag that is never cleared, so the object takes no further statement afterwards.
 */
#include <libpq-fe.h>

#include <atomic>

#include "database.h"

namespace linereport {
namespace {

// PostgreSQL numbers its parameters: the n-th ? becomes $n. The SQL of this
// program holds no ? inside a quoted text.
std::string Numbered(const std::string& sql) {
    // "lot = ? AND board = ?" becomes "lot = $1 AND board = $2", so the parameters must come in
    // the order of their marks.
    std::string out;
    int n = 0;
    for (char c : sql) {
        if (c == '?')
            out += "$" + std::to_string(++n);
        else
            out += c;
    }
    return out;
}

// libpq's messages end with a line end.
std::string Trimmed(std::string message) {
    while (!message.empty() && message.back() == '\n') message.pop_back();
    return message;
}

class PostgresDatabase : public Database {
   public:
    explicit PostgresDatabase(const std::string& address)
        : connection_(PQconnectdb(address.c_str())) {
        // The texts sent are UTF-8, whatever client encoding the environment names.
        if (PQstatus(connection_) != CONNECTION_OK ||
            PQsetClientEncoding(connection_, "UTF8") != 0) {
            // The message belongs to the connection and is copied before PQfinish frees it. The
            // destructor does not run when a constructor throws, so the connection is closed here.
            std::string message = Trimmed(PQerrorMessage(connection_));
            PQfinish(connection_);
            throw DatabaseError(message);
        }
        // A cancel object of its own lets another thread ask for a cancel while this connection is
        // busy with a statement.
        cancel_ = PQgetCancel(connection_);
        Run("SET client_min_messages = warning", {});  // no notice for IF NOT EXISTS
        // Its statements are short: compiling one (a server since 11 may, when it
        // expects many rows it will not read) costs more than it saves.
        Query("SELECT set_config('jit', 'off', false) WHERE "
              "current_setting('server_version_num')::integer >= 110000",
              {});
    }
    ~PostgresDatabase() override {
        PQfreeCancel(cancel_);
        PQfinish(connection_);
    }

    long Run(const std::string& sql, const std::vector<std::string>& params) override {
        PGresult* result = Execute(sql, params);
        // PQcmdTuples gives an empty text for a statement that counts no rows, such as BEGIN, and
        // atol makes that 0.
        long changed = std::atol(PQcmdTuples(result));
        PQclear(result);
        return changed;
    }

    std::vector<Row> Query(const std::string& sql,
                           const std::vector<std::string>& params) override {
        PGresult* result = Execute(sql, params);
        // A NULL comes out as an empty text, since PQgetvalue returns one for it; callers cannot
        // tell the two apart.
        std::vector<Row> rows(std::size_t(PQntuples(result)));
        int columns = PQnfields(result);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            rows[r].resize(std::size_t(columns));
            for (int c = 0; c < columns; ++c)
                rows[r][std::size_t(c)].assign(PQgetvalue(result, int(r), c),
                                               std::size_t(PQgetlength(result, int(r), c)));
        }
        PQclear(result);
        return rows;
    }

    // Single-row mode: the server's rows come one by one, never all at once.
    void Each(const std::string& sql, const std::vector<std::string>& params,
              const std::function<void(const Row&)>& each) override {
        ThrowIfCancelled();
        std::vector<const char*> values;
        // The pointers lead into params, which must stay unchanged until the statement is sent.
        for (const std::string& p : params) values.push_back(p.c_str());
        if (!PQsendQueryParams(connection_, Numbered(sql).c_str(), int(values.size()), nullptr,
                               values.data(), nullptr, nullptr, 0) ||
            !PQsetSingleRowMode(connection_))
            throw Failure(nullptr);
        // One row serves for the whole result: the callback must copy what it wants to keep.
        Row row;
        std::string problem, state;
        while (PGresult* result = PQgetResult(connection_)) {
            ExecStatusType status = PQresultStatus(result);
            if (status == PGRES_SINGLE_TUPLE && problem.empty()) {
                int columns = PQnfields(result);
                row.resize(std::size_t(columns));
                for (int c = 0; c < columns; ++c)
                    row[std::size_t(c)].assign(PQgetvalue(result, 0, c),
                                               std::size_t(PQgetlength(result, 0, c)));
                try {
                    each(row);
                } catch (const std::exception& e) {
                    // Throwing from here would leave rows unread. Only the text is kept, so
                    // whatever the callback threw arrives as a DatabaseError without a state, and
                    // it is not called for the remaining rows.
                    problem = e.what();  // the rest is drained, so the connection stays usable
                }
            } else if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK &&
                       problem.empty()) {
                // An error can come after rows were already handed over, so the callback may have
                // seen part of a result that then fails.
                DatabaseError error = Failure(result);
                problem = error.what();
                state = error.state;
            }
            PQclear(result);
        }
        if (!problem.empty()) throw DatabaseError(problem, state);
    }

    void BeginWrite() override { Run("BEGIN", {}); }
    bool Server() const override { return true; }

    // A cancel that reaches the server before the statement does is lost on
    // it: whoever cancels a long statement asks again until it ends.
    void Cancel() override {
        // Set before the request goes out: a statement not yet begun is stopped by the flag, one
        // already running by PQcancel.
        cancelled_ = true;
        char message[256];
        if (cancel_) PQcancel(cancel_, message, sizeof message);
    }

    void Copy(const std::string& sql, const std::string& data) override {
        ThrowIfCancelled();
        // The server answers a COPY ... FROM STDIN with PGRES_COPY_IN, which Execute lets through
        // only when it is asked for.
        PQclear(Execute(sql, {}, PGRES_COPY_IN));
        if (PQputCopyData(connection_, data.data(), int(data.size())) != 1 ||
            PQputCopyEnd(connection_, nullptr) != 1)
            throw Failure(nullptr);
        // Handing over the data only sends it; whether the server took the rows shows in this
        // result.
        PGresult* result = PQgetResult(connection_);
        if (PQresultStatus(result) != PGRES_COMMAND_OK) {
            DatabaseError error = Failure(result);
            PQclear(result);
            while ((result = PQgetResult(connection_))) PQclear(result);
            throw error;
        }
        PQclear(result);
        while ((result = PQgetResult(connection_))) PQclear(result);
    }

   private:
    void ThrowIfCancelled() const {
        if (cancelled_) throw DatabaseError("cancelled");
    }

    // Without a result, as when sending failed, the text comes from the connection and the state
    // is empty. Both texts are copied, so the caller may clear the result afterwards.
    DatabaseError Failure(PGresult* result) {
        std::string message = result ? PQresultErrorMessage(result) : PQerrorMessage(connection_);
        const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
        while (!message.empty() && message.back() == '\n') message.pop_back();
        return DatabaseError(message, state ? state : "");
    }

    // The caller owns the result and must clear it; on a failure it is cleared here before the
    // throw. Plain commands and row results pass whatever wanted says.
    PGresult* Execute(const std::string& sql, const std::vector<std::string>& params,
                      ExecStatusType wanted = PGRES_COMMAND_OK) {
        ThrowIfCancelled();
        std::vector<const char*> values;
        for (const std::string& p : params) values.push_back(p.c_str());
        PGresult* result = PQexecParams(connection_, Numbered(sql).c_str(), int(values.size()),
                                        nullptr, values.data(), nullptr, nullptr, 0);
        ExecStatusType status = PQresultStatus(result);
        if (status != wanted && status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            DatabaseError error = Failure(result);
            PQclear(result);
            throw error;
        }
        return result;
    }

    PGconn* connection_;
    PGcancel* cancel_ = nullptr;
    // Atomic because Cancel is meant to come from another thread than the one running statements.
    std::atomic<bool> cancelled_{false};
};

}  // namespace

std::unique_ptr<Database> OpenPostgres(const std::string& address) {
    return std::make_unique<PostgresDatabase>(address);
}

}  // namespace linereport
