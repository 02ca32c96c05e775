// The SQLite connection: one file, written ahead in a log (WAL) so that readers never wait
// for the writer, and synced at every commit, so that what was committed outlives a power cut.
// No connection copies the log into the file as it commits; the store's checkpoints do.
#include <sqlite3.h>
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <unordered_map>

#include "db.h"

namespace {

// Long enough for another connection's transaction to end; the server's are short.
const int busy_ms = 10000;

// Pages in the write-ahead log (of 4 KB) past which it is made to start again: each restart
// holds the writer back for a moment, and with 3,000 examinees answering at once the log grows
// by some 40 MB a second.
const int long_log_frames = 12288;

std::string failure(sqlite3 *db)
{
    std::string e = sqlite3_errmsg(db);
    int sys = sqlite3_system_errno(db);
    if (sys != 0 && e.find(strerror(sys)) == std::string::npos)
        e += std::string(" (") + strerror(sys) + ")";
    return e;
}

// string_agg(text, separator), as PostgreSQL has it, for the statements both share: the texts
// of a group joined by the separator, in the order they come; null for no rows.
void agg_step(sqlite3_context *c, int, sqlite3_value **v)
{
    auto *joined = static_cast<std::string **>(sqlite3_aggregate_context(c, sizeof(void *)));
    if (!joined)
        return sqlite3_result_error_nomem(c);
    const unsigned char *text = sqlite3_value_text(v[0]);
    if (!text)
        return;
    if (!*joined)
        *joined = new std::string;
    else if (const unsigned char *separator = sqlite3_value_text(v[1]))
        **joined += reinterpret_cast<const char *>(separator);
    **joined += reinterpret_cast<const char *>(text);
}

void agg_final(sqlite3_context *c)
{
    auto *joined = static_cast<std::string **>(sqlite3_aggregate_context(c, 0));
    if (!joined || !*joined)
        return sqlite3_result_null(c);
    sqlite3_result_text(c, (*joined)->data(), int((*joined)->size()), SQLITE_TRANSIENT);
    delete *joined;
}

// A statement prepared once, and where its parameters $1, $2, ... stand in it (SQLite numbers
// them in the order they first appear; 0 for one it does not use).
struct prepared_statement {
    sqlite3_stmt *st = nullptr;
    std::vector<int> at;
};

struct sqlite_db : database {
    sqlite3 *db = nullptr;
    std::unordered_map<const char *, prepared_statement> prepared;

    ~sqlite_db() override
    {
        for (auto &p : prepared)
            sqlite3_finalize(p.second.st);
        sqlite3_close_v2(db);
    }

    bool exec(const char *sql, std::string &error)
    {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
            return true;
        error = failure(db);
        return false;
    }

    bool step(const statement &s, result &r, std::string &error)
    {
        prepared_statement &p = prepared[s.sql];
        if (!p.st && sqlite3_prepare_v3(db, s.sql, -1, SQLITE_PREPARE_PERSISTENT, &p.st, nullptr)
                         != SQLITE_OK) {
            error = failure(db);
            return false;
        }
        // $N is found by name once a statement, not once a run: the writer runs thousands a
        // second with a dozen parameters each.
        for (size_t i = p.at.size(); i < s.params.size(); i++)
            p.at.push_back(
                sqlite3_bind_parameter_index(p.st, ("$" + std::to_string(i + 1)).c_str()));
        sqlite3_stmt *st = p.st;
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        for (size_t i = 0; i < s.params.size(); i++) {
            int n = p.at[i];
            if (n == 0)
                continue;
            if (const int64_t *v = std::get_if<int64_t>(&s.params[i]))
                sqlite3_bind_int64(st, n, *v);
            else {
                const std::string &t = std::get<std::string>(s.params[i]);
                sqlite3_bind_text(st, n, t.data(), int(t.size()), SQLITE_STATIC);
            }
        }
        int columns = sqlite3_column_count(st);
        r.columns.clear();
        for (int c = 0; c < columns; c++)
            r.columns.emplace_back(sqlite3_column_name(st, c));
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            r.rows.emplace_back();
            for (int c = 0; c < columns; c++) {
                const unsigned char *t = sqlite3_column_text(st, c);
                r.rows.back().emplace_back(t ? reinterpret_cast<const char *>(t) : "",
                                           size_t(sqlite3_column_bytes(st, c)));
            }
        }
        if (rc != SQLITE_DONE) {
            error = failure(db);
            sqlite3_reset(st);
            return false;
        }
        r.changed = sqlite3_stmt_readonly(st) ? 0 : sqlite3_changes64(db);
        sqlite3_reset(st);
        return true;
    }

    // Under a steady load the log would never be found empty and start again on its own.
    bool checkpoint() override
    {
        int frames = 0, copied = 0;
        sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &frames, &copied);
        return frames > long_log_frames;
    }

    // A reader of an older moment (a backup's copy, a long export) holds the restart up to
    // its end; the writer is held back meanwhile, so it is not waited for: the log starts
    // again at a later try.
    void restart_log() override
    {
        sqlite3_busy_timeout(db, 0);
        sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_RESTART, nullptr, nullptr);
        sqlite3_busy_timeout(db, busy_ms);
    }

    void shrink_log() override
    {
        sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    }

    bool run(txn kind, const std::vector<statement> &statements, std::vector<result> &results,
             std::string &error) override
    {
        results.assign(statements.size(), result());
        if (!exec(kind == txn::read ? "BEGIN" : "BEGIN IMMEDIATE", error))
            return false;
        bool ok = true;
        for (size_t i = 0; ok && i < statements.size(); i++)
            ok = step(statements[i], results[i], error);
        if (ok && exec("COMMIT", error))
            return true;
        if (!sqlite3_get_autocommit(db))
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
};

}

std::string folder_of(const std::string &path)
{
    return path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/') + 1);
}

std::unique_ptr<database> open_sqlite(const std::string &path, std::string &error)
{
    // SQLite says only that it cannot open a file it cannot create; the folder says why.
    if (access(path.c_str(), F_OK) != 0 && access(folder_of(path).c_str(), W_OK) != 0) {
        error = std::string("its folder cannot be written (") + strerror(errno) + ")";
        return nullptr;
    }
    auto c = std::make_unique<sqlite_db>();
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX |
                SQLITE_OPEN_EXRESCODE;
    if (sqlite3_open_v2(path.c_str(), &c->db, flags, nullptr) != SQLITE_OK) {
        error = c->db ? failure(c->db) : "out of memory";
        return nullptr;
    }
    sqlite3_busy_timeout(c->db, busy_ms);
    if (sqlite3_create_function_v2(c->db, "string_agg", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                   nullptr, nullptr, agg_step, agg_final, nullptr) != SQLITE_OK) {
        error = failure(c->db);
        return nullptr;
    }
    // The journal mode is the first thing that touches the file: it fails here, and not at
    // the first answer, when the file cannot be created or is no database.
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(c->db, "PRAGMA journal_mode=WAL", -1, &st, nullptr) != SQLITE_OK ||
        sqlite3_step(st) != SQLITE_ROW ||
        strcmp(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)), "wal") != 0) {
        error = failure(c->db);
        sqlite3_finalize(st);
        return nullptr;
    }
    sqlite3_finalize(st);
    // The records are the server's user's alone: new files are so by the server's umask
    // (main.cpp), and SQLite gives its log and shared memory the database's own mode; a file
    // made by an older server, or by hand, is made so here.
    struct stat kept;
    if (stat(path.c_str(), &kept) == 0 && (kept.st_mode & (S_IRWXG | S_IRWXO)))
        for (const char *end : {"", "-wal", "-shm"})
            chmod((path + end).c_str(), S_IRUSR | S_IWUSR);
    // A log that a checkpoint has emptied is cut back to this size when it starts again: more
    // than its length at a restart, so that the next commits write over it in place rather
    // than cut it and make it longer again.
    if (!c->exec("PRAGMA synchronous=FULL", error) || !c->exec("PRAGMA foreign_keys=ON", error) ||
        !c->exec("PRAGMA wal_autocheckpoint=0", error) ||
        !c->exec("PRAGMA journal_size_limit=67108864", error))
        return nullptr;
    return c;
}
