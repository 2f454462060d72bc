#include <libpq-fe.h>

#include "database.h"

namespace linereport {
namespace {

// PostgreSQL numbers its parameters: the n-th ? becomes $n. The SQL of this
// program holds no ? inside a quoted text.
std::string Numbered(const std::string& sql) {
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
            std::string message = Trimmed(PQerrorMessage(connection_));
            PQfinish(connection_);
            throw DatabaseError(message);
        }
        Run("SET client_min_messages = warning", {});  // no notice for IF NOT EXISTS
    }
    ~PostgresDatabase() override { PQfinish(connection_); }

    long Run(const std::string& sql, const std::vector<std::string>& params) override {
        PGresult* result = Execute(sql, params);
        long changed = std::atol(PQcmdTuples(result));
        PQclear(result);
        return changed;
    }

    std::vector<Row> Query(const std::string& sql,
                           const std::vector<std::string>& params) override {
        PGresult* result = Execute(sql, params);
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

   private:
    PGresult* Execute(const std::string& sql, const std::vector<std::string>& params) {
        std::vector<const char*> values;
        for (const std::string& p : params) values.push_back(p.c_str());
        PGresult* result = PQexecParams(connection_, Numbered(sql).c_str(), int(values.size()),
                                        nullptr, values.data(), nullptr, nullptr, 0);
        ExecStatusType status = PQresultStatus(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            std::string message = Trimmed(PQresultErrorMessage(result));
            PQclear(result);
            throw DatabaseError(message);
        }
        return result;
    }

    PGconn* connection_;
};

}  // namespace

std::unique_ptr<Database> OpenPostgres(const std::string& address) {
    return std::make_unique<PostgresDatabase>(address);
}

}  // namespace linereport
