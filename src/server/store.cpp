// Opening and closing the store, its pool of connections for the pages' reads, and what the
// log may say of the database.
#include "store.h"

#include <libpq-fe.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>

#include "limits.h"
#include "log.h"
#include "store_parts.h"

// Opens the store on SQLite or PostgreSQL, as the prefix of `where` decides, and runs its
// transactions on pooled connections. store_open connects the writer, migrates the schema and then
// starts the threads; store_closer stops them before the store goes. In between, run() lends a
// connection to one transaction at a time and reports how it went to note(), which keeps the last
// failure for the log.
bool is_postgres(const std::string &where)
{
    return where.rfind("postgresql://", 0) == 0 || where.rfind("postgres://", 0) == 0;
}

std::string sqlite_path(const std::string &where)
{
    // 7 is the length of "sqlite:", so "sqlite:qz.db" gives "qz.db".
    return where.rfind("sqlite:", 0) == 0 ? where.substr(7) : where;
}

std::unique_ptr<database> connect(const std::string &where, std::string &error)
{
    if (is_postgres(where))
        return open_postgres(where, error);
    return open_sqlite(sqlite_path(where), error);
}

void note(store &s, bool ok, const std::string &error)
{
    std::lock_guard<std::mutex> hold(s.state_lock);
    // A failure is logged when its text differs from the last one kept, a success only after a
    // failure.
    if (!ok && error != s.failing)
        log_line("database: " + error);
    else if (ok && !s.failing.empty())
        log_line("database: working again");
    s.failing = ok ? "" : error.empty() ? "failed" : error;
}

bool run(store &s, txn kind, const std::vector<statement> &statements,
         std::vector<result> &results)
{
    std::unique_ptr<database> c;
    {
        std::unique_lock<std::mutex> hold(s.pool_lock);
        // A new connection is opened only when the pool is empty, so those lent and those free
        // together stay within max_pool.
        if (!s.pool_free.wait_for(hold, std::chrono::milliseconds(pool_wait_ms), [&] {
                return !s.pool.empty() || s.lent < max_pool;
            })) {
            hold.unlock();
            log_limited("pool", "every connection to the database is busy: 503");
            return false;
        }
        if (!s.pool.empty()) {
            c = std::move(s.pool.back().c);
            s.pool.pop_back();
        }
        // Counted before the lock is let go, so the place is held while the connection opens
        // below, without blocking the others.
        s.lent++;
    }
    std::string error;
    if (!c)
        c = connect(s.where, error);
    bool ok = c && c->run(kind, statements, results, error);
    note(s, ok, error);
    {
        std::lock_guard<std::mutex> hold(s.pool_lock);
        s.lent--;
        auto now = std::chrono::steady_clock::now();
        // A failed connection is not put back; it closes when `c` goes out of scope.
        if (ok)
            s.pool.push_back({std::move(c), now});
        auto idle = now - std::chrono::seconds(pool_idle_seconds);
        // Connections are put back at the end under the lock, so `used` ascends and the idle ones
        // are all at the front.
        auto kept = std::find_if(s.pool.begin(), s.pool.end(),
                                 [&](const pooled &p) { return p.used >= idle; });
        s.pool.erase(s.pool.begin(), kept);
    }
    s.pool_free.notify_one();
    return ok;
}

bool run_change(store &s, const statement &st, int64_t &changed)
{
    std::vector<result> r;
    if (!run(s, txn::write, {st}, r))
        return false;
    changed = r[0].changed;
    return true;
}

// Text without leading digits gives 0.
int64_t number(const std::string &text)
{
    return strtoll(text.c_str(), nullptr, 10);
}

store_ptr store_open(const std::string &where, std::string &error)
{
    store_ptr s(new store);
    s->where = where;
    s->writer = connect(where, error);
    if (!s->writer || !migrate(*s->writer, is_postgres(where), error) ||
        !start_writer(*s, error))
        return nullptr;
    return s;
}

void store_closer::operator()(store *s) const
{
    // Both threads use the store and must be joined before it is deleted.
    stop_writer(*s);
    delete s;
}

std::string store_description(const std::string &where)
{
    if (!is_postgres(where)) {
        std::string path = sqlite_path(where);
        char full[PATH_MAX];
        // Only the folder is resolved; without a slash, rfind gives npos, and npos + 1 is 0, which
        // keeps the whole name.
        if (realpath(folder_of(path).c_str(), full))
            path = std::string(full) + "/" + path.substr(path.rfind('/') + 1);
        return "SQLite " + path;
    }
    PQconninfoOption *options = PQconninfoParse(where.c_str(), nullptr);
    if (!options)
        return "PostgreSQL (a connection string it cannot read)";
    std::string host, port, db, user;
    for (PQconninfoOption *o = options; o->keyword; o++) {
        std::string k = o->keyword, v = o->val ? o->val : "";
        // The first of the two that is not empty stays.
        if (k == "host" || k == "hostaddr")
            host = host.empty() ? v : host;
        else if (k == "port")
            port = v;
        else if (k == "dbname")
            db = v;
        else if (k == "user")
            user = v;
    }
    PQconninfoFree(options);
    return "PostgreSQL database " + (db.empty() ? std::string("(default)") : db) + " on " +
           (host.empty() ? std::string("the local socket") : host) +
           (port.empty() ? "" : " port " + port) + (user.empty() ? "" : " as " + user);
}
