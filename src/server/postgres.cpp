// The PostgreSQL connection. A transaction's statements go out in one pipeline (libpq's
// pipeline mode), so that a batch of answers costs one round trip and not one a statement.
// A lost connection is made again at the next transaction; until it can be, every
// transaction fails, and the server answers that it cannot store. Every connection reads
// committed data, syncs its commits and speaks UTF-8 whatever the database's defaults, and
// neither a database that is slow to connect nor one that hangs holds the server for long.
#include <libpq-fe.h>
#include <poll.h>
#include <string.h>

#include <unordered_map>

#include "db.h"
#include "limits.h"

namespace {

// A database that takes longer than this to answer is taken for gone: the statement's own
// time on the server, and a second for the way there and back.
const int answer_ms = statement_ms + 1000;

// A transaction that two servers' writers made at once may fail for it (SQLSTATE 40001, or
// 40P01 for a deadlock): it is run again, this many times at most.
const int serialization_tries = 5;

const unsigned int int8_oid = 20;
const unsigned int text_oid = 25;

// libpq's messages on one line, for the log.
std::string one_line(std::string e)
{
    while (!e.empty() && (e.back() == '\n' || e.back() == ' '))
        e.pop_back();
    for (char &ch : e)
        if (ch == '\n')
            ch = ' ';
    return e.empty() ? "the connection failed" : e;
}

std::string failure(PGconn *c)
{
    return one_line(PQerrorMessage(c));
}

struct postgres_db : database {
    PGconn *conn = nullptr;
    std::unordered_map<const char *, std::string> prepared;   // statement names by SQL
    long names = 0;
    bool serialized = false;   // the last transaction failed only for another's at once
    bool stale = false;        // to be made again before the next transaction
    int limit_ms = answer_ms;   // how long the transaction under way may wait for an answer

    ~postgres_db() override { PQfinish(conn); }

    // Waits until the socket is ready; false when the database takes too long or is gone.
    bool wait(short events, std::string &error)
    {
        pollfd p = {PQsocket(conn), events, 0};
        int n = poll(&p, 1, limit_ms);
        if (n > 0)
            return true;
        error = n == 0 ? "no answer from the database" : "the connection failed";
        return false;
    }

    bool send_all(std::string &error)
    {
        for (;;) {
            int f = PQflush(conn);
            if (f == 0)
                return true;
            if (f < 0 || !wait(POLLIN | POLLOUT, error) || !PQconsumeInput(conn)) {
                if (f < 0 || error.empty())
                    error = failure(conn);
                return false;
            }
        }
    }

    PGresult *next(std::string &error)
    {
        while (PQisBusy(conn))
            if (!wait(POLLIN, error) || !PQconsumeInput(conn)) {
                if (error.empty())
                    error = failure(conn);
                return nullptr;
            }
        return PQgetResult(conn);
    }

    bool connected(std::string &error)
    {
        if (PQstatus(conn) == CONNECTION_OK && !stale)
            return true;
        stale = false;
        prepared.clear();
        PQreset(conn);
        if (PQstatus(conn) == CONNECTION_OK)
            return true;
        error = failure(conn);
        return false;
    }

    bool run(txn kind, const std::vector<statement> &statements, std::vector<result> &results,
             std::string &error) override
    {
        results.assign(statements.size(), result());
        error.clear();
        limit_ms = kind == txn::schema ? migration_ms + 1000 : answer_ms;
        if (!connected(error))
            return false;
        bool ok = pipeline(kind, statements, results, error);
        for (int tries = 1; !ok && serialized && tries < serialization_tries; tries++) {
            if (PQtransactionStatus(conn) != PQTRANS_IDLE)
                PQclear(PQexec(conn, "ROLLBACK"));
            results.assign(statements.size(), result());
            ok = pipeline(kind, statements, results, error);
        }
        if (ok)
            return true;
        if (PQstatus(conn) == CONNECTION_OK && PQpipelineStatus(conn) == PQ_PIPELINE_OFF) {
            // A statement the database refused leaves its transaction open and failed.
            if (PQtransactionStatus(conn) != PQTRANS_IDLE)
                PQclear(PQexec(conn, "ROLLBACK"));
        } else {
            // Half a pipeline left behind cannot be read to its end: the next transaction
            // starts again on a new connection (not now, which would keep this one's failure
            // from its callers while the database is slow to connect).
            stale = true;
        }
        return false;
    }

    // A transaction in one pipeline: it is queued, sent, and its results read, then the
    // connection leaves pipeline mode.
    bool pipeline(txn kind, const std::vector<statement> &statements,
                  std::vector<result> &results, std::string &error)
    {
        serialized = false;
        if (!PQenterPipelineMode(conn) || PQsetnonblocking(conn, 1) != 0) {
            error = failure(conn);
            return false;
        }
        std::vector<long> sent;
        if (!queue(kind, statements, sent) || !send_all(error)) {
            if (error.empty())
                error = failure(conn);
            return false;
        }
        bool ok;
        if (!collect(statements, sent, results, ok, error))
            return false;
        PQsetnonblocking(conn, 0);
        if (!PQexitPipelineMode(conn)) {
            error = failure(conn);
            return false;
        }
        return ok;
    }

    // Queues BEGIN (and for a change of the schema, the lock that keeps other servers out),
    // each statement, prepared the first time it comes, then COMMIT. `sent` says what went
    // out, in order: -1 a statement of our own, -2 - i the preparing of statement i, i
    // statement i.
    bool queue(txn kind, const std::vector<statement> &statements, std::vector<long> &sent)
    {
        auto own = [&](const char *sql) {
            sent.push_back(-1);
            return PQsendQueryParams(conn, sql, 0, nullptr, nullptr, nullptr, nullptr, 0);
        };
        // A reading's statements all see one moment, as SQLite's do: the records and their
        // answers are read by two, which must agree.
        bool queued = own(kind == txn::read ? "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"
                                            : "BEGIN");
        static const std::string migrating =
            "SET LOCAL statement_timeout = " + std::to_string(migration_ms);
        if (kind == txn::schema)
            queued = queued && own("SELECT pg_advisory_xact_lock(7317)") &&
                     own(migrating.c_str());
        for (size_t i = 0; queued && i < statements.size(); i++)
            queued = queue_one(statements[i], long(i), sent);
        return queued && own("COMMIT") && PQpipelineSync(conn);
    }

    bool queue_one(const statement &s, long i, std::vector<long> &sent)
    {
        auto known = prepared.find(s.sql);
        std::string name;
        if (known != prepared.end())
            name = known->second;
        else {
            name = "q" + std::to_string(names++);
            std::vector<unsigned int> types;
            for (const value &v : s.params)
                types.push_back(std::holds_alternative<int64_t>(v) ? int8_oid : text_oid);
            sent.push_back(-2 - i);
            if (!PQsendPrepare(conn, name.c_str(), s.sql, int(types.size()), types.data()))
                return false;
            prepared[s.sql] = name;
        }
        std::vector<std::string> texts;
        std::vector<const char *> values;
        for (const value &v : s.params)
            texts.push_back(std::holds_alternative<int64_t>(v)
                                ? std::to_string(std::get<int64_t>(v))
                                : std::get<std::string>(v));
        for (const std::string &t : texts)
            values.push_back(t.c_str());
        sent.push_back(i);
        return PQsendQueryPrepared(conn, name.c_str(), int(values.size()), values.data(), nullptr,
                                   nullptr, 0);
    }

    // Reads the pipeline's results up to its sync, each statement's into its result; `ok`
    // says whether the database took every statement. False when the connection failed.
    bool collect(const std::vector<statement> &statements, const std::vector<long> &sent,
                 std::vector<result> &results, bool &ok, std::string &error)
    {
        ok = true;
        size_t at = 0;
        for (;;) {
            PGresult *r = next(error);
            if (!r) {
                if (!error.empty())
                    return false;
                continue;   // the end of one statement's results
            }
            ExecStatusType st = PQresultStatus(r);
            if (st == PGRES_PIPELINE_SYNC) {
                PQclear(r);
                break;
            }
            if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
                if (ok) {
                    error = st == PGRES_PIPELINE_ABORTED ? "the transaction was cut short"
                                                         : one_line(PQresultErrorMessage(r));
                    const char *state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
                    serialized = state && (strcmp(state, "40001") == 0 ||
                                           strcmp(state, "40P01") == 0);
                }
                ok = false;
                // A statement that was not prepared is not known by its name.
                if (at < sent.size() && sent[at] <= -2)
                    prepared.erase(statements[size_t(-2 - sent[at])].sql);
            } else if (at < sent.size() && sent[at] >= 0) {
                read_rows(r, results[size_t(sent[at])]);
            }
            PQclear(r);
            at++;
        }
        ok = ok && at == sent.size();
        return true;
    }

    static void read_rows(PGresult *r, result &out)
    {
        // A SELECT's count is of the rows it read, which it did not change (as SQLite says).
        out.changed = strncmp(PQcmdStatus(r), "SELECT", 6) == 0 ? 0 : atoll(PQcmdTuples(r));
        int rows = PQntuples(r), cols = PQnfields(r);
        out.columns.clear();
        for (int x = 0; x < cols; x++)
            out.columns.emplace_back(PQfname(r, x));
        for (int y = 0; y < rows; y++) {
            out.rows.emplace_back();
            for (int x = 0; x < cols; x++)
                out.rows.back().emplace_back(PQgetvalue(r, y, x), size_t(PQgetlength(r, y, x)));
        }
    }
};

}

std::unique_ptr<database> open_postgres(const std::string &conninfo, std::string &error)
{
    // The connection string first; what follows it overrides what it says.
    const std::string timeout = std::to_string(connect_seconds);
    const std::string options = "-c statement_timeout=" + std::to_string(statement_ms) +
                                " -c default_transaction_isolation=read\\ committed"
                                " -c synchronous_commit=on -c client_min_messages=warning";
    const char *keys[] = {"dbname", "connect_timeout", "client_encoding", "options", nullptr};
    const char *values[] = {conninfo.c_str(), timeout.c_str(), "UTF8", options.c_str(), nullptr};
    auto c = std::make_unique<postgres_db>();
    c->conn = PQconnectdbParams(keys, values, 1);
    if (PQstatus(c->conn) != CONNECTION_OK) {
        error = failure(c->conn);
        return nullptr;
    }
    const char *encoding = PQparameterStatus(c->conn, "server_encoding");
    if (!encoding || strcmp(encoding, "UTF8") != 0) {
        error = std::string("the database is in the encoding ") + (encoding ? encoding : "?") +
                ", which cannot hold every examinee's name: make it with ENCODING 'UTF8'";
        return nullptr;
    }
    return c;
}
