// The schema, its migrations, and the statements of every message and page, written once for
// both databases. The pages' messages go through one writer thread that puts all the
// messages waiting at a time into one transaction: a commit, synced to disk, then
// acknowledges them all, so that the disk's sync is paid once a batch and not once a message.
#include "store.h"

#include <libpq-fe.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "../driver/driver.h"
#include "db.h"
#include "log.h"

namespace {

// Migrations: migrations[v] takes a database from schema version v to v + 1. A database
// without the table qz_schema is at version 0. Each runs in one transaction, under the lock
// that keeps other servers out; a CREATE TABLE that finds its table made already fails it,
// and the version is read again.
const std::vector<std::vector<const char *>> migrations = {
    {
        "CREATE TABLE sittings ("
        " id TEXT PRIMARY KEY,"            // the page's UUID
        " name TEXT NOT NULL,"             // the examinee's name or code, as typed
        " group_name TEXT NOT NULL,"       // "" when not given
        " birth TEXT NOT NULL,"            // YYYY-MM-DD, or ""
        " items TEXT NOT NULL,"            // the item set's identity
        " answer_key TEXT NOT NULL,"
        " program TEXT NOT NULL,"
        " version TEXT NOT NULL,"
        " started BIGINT NOT NULL,"        // milliseconds since 1970 UTC, by the page's clock
        " ended BIGINT NOT NULL,"          // the same, 0 while running
        " outcome TEXT NOT NULL)",
        "CREATE INDEX sittings_started ON sittings (started)",
        "CREATE TABLE answers ("
        " sitting TEXT NOT NULL REFERENCES sittings (id),"
        " item INTEGER NOT NULL,"          // 0 to 59
        " choice INTEGER NOT NULL,"        // the option, 1 to 8
        " ms BIGINT NOT NULL,"             // the response time
        " keyed INTEGER NOT NULL,"         // 1 when it is the key's option
        " PRIMARY KEY (sitting, item))",
        "CREATE TABLE settings (name TEXT PRIMARY KEY, value TEXT NOT NULL)",
        "CREATE TABLE sessions ("
        " token TEXT PRIMARY KEY,"         // the hash of the cookie's token
        " csrf TEXT NOT NULL,"
        " expires BIGINT NOT NULL)",
    },
};

const size_t max_batch = 512;

// An outcome as stored; a sitting whose outcome cannot be read counts as running.
sitting_outcome outcome_named(const std::string &name)
{
    sitting_outcome how = sitting_outcome::running;
    outcome_of_name(name, how);
    return how;
}

int64_t number(const std::string &text)
{
    return strtoll(text.c_str(), nullptr, 10);
}

bool is_postgres(const std::string &where)
{
    return where.rfind("postgresql://", 0) == 0 || where.rfind("postgres://", 0) == 0;
}

std::string sqlite_path(const std::string &where)
{
    return where.rfind("sqlite:", 0) == 0 ? where.substr(7) : where;
}

struct pending {
    const message *m;
    std::promise<verdict> done;
};

}

struct store {
    std::string where;
    std::unique_ptr<database> writer;

    std::mutex pool_lock;
    std::vector<std::unique_ptr<database>> pool;   // connections free for the pages

    std::mutex queue_lock;
    std::condition_variable queue_wait;
    std::vector<pending *> queue;
    bool stopping = false;
    std::thread thread;
    std::thread tidying;            // checkpoints, on a connection of its own
    std::condition_variable tidy_wait;
    std::mutex writing;             // held by the writer's transactions and by a log's restart

    std::mutex state_lock;
    std::string failing;           // how the database's last transaction failed, or ""
};

namespace {

std::unique_ptr<database> connect(const std::string &where, std::string &error)
{
    if (is_postgres(where))
        return open_postgres(where, error);
    return open_sqlite(sqlite_path(where), error);
}

// Logs the database's failing and its coming back, once each, not at every transaction.
void note(store &s, bool ok, const std::string &error)
{
    std::lock_guard<std::mutex> hold(s.state_lock);
    if (!ok && error != s.failing)
        log_line("database: " + error);
    else if (ok && !s.failing.empty())
        log_line("database: working again");
    s.failing = ok ? "" : error.empty() ? "failed" : error;
}

// Runs a transaction on a connection of the pool (the pages' reads and the examiner's
// sessions), opening one when all are busy.
bool run(store &s, txn kind, const std::vector<statement> &statements,
         std::vector<result> &results)
{
    std::unique_ptr<database> c;
    {
        std::lock_guard<std::mutex> hold(s.pool_lock);
        if (!s.pool.empty()) {
            c = std::move(s.pool.back());
            s.pool.pop_back();
        }
    }
    std::string error;
    if (!c)
        c = connect(s.where, error);
    bool ok = c && c->run(kind, statements, results, error);
    note(s, ok, error);
    if (c) {
        std::lock_guard<std::mutex> hold(s.pool_lock);
        s.pool.push_back(std::move(c));
    }
    return ok;
}

// The one statement that stores a message; it changes a row only when the message is new.
statement storing(const message &m)
{
    const sitting &o = m.opened;
    switch (m.kind) {
    case message_kind::open:
        return {"INSERT INTO sittings (id, name, group_name, birth, items, answer_key, program,"
                " version, started, ended, outcome) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9,"
                " 0, 'running') ON CONFLICT DO NOTHING",
                {m.id, o.name, o.group, o.birth, m.items, o.key, o.program, o.version, o.start}};
    case message_kind::answer: {
        // A sitting is only opened with this server's key.
        int64_t keyed = answer_key[m.item] - '0' == m.option;
        return {"INSERT INTO answers (sitting, item, choice, ms, keyed) SELECT $1, $2, $3, $4, $5"
                " FROM sittings WHERE id = $1 AND items = $6 ON CONFLICT DO NOTHING",
                {m.id, int64_t(m.item), int64_t(m.option), m.ms, keyed, m.items}};
    }
    case message_kind::close:
        return {"UPDATE sittings SET outcome = $2, ended = $3"
                " WHERE id = $1 AND items = $4 AND outcome = 'running'",
                {m.id, std::string(outcome_name(m.how)), m.end, m.items}};
    }
    return {};
}

// The statements that tell why a message stored nothing: what is stored in its place.
std::vector<statement> looking(const message &m)
{
    std::vector<statement> l = {
        {"SELECT items, answer_key, name, group_name, birth, started, program, version,"
         " outcome, ended FROM sittings WHERE id = $1",
         {m.id}}};
    if (m.kind == message_kind::answer)
        l.push_back({"SELECT choice, ms FROM answers WHERE sitting = $1 AND item = $2",
                     {m.id, int64_t(m.item)}});
    return l;
}

verdict judged(const message &m, const result *found)
{
    if (found[0].rows.empty())
        return verdict::unknown;
    const std::vector<std::string> &r = found[0].rows[0];
    const sitting &o = m.opened;
    switch (m.kind) {
    case message_kind::open:
        if (r[0] != m.items || r[1] != o.key)
            return verdict::other_items;
        return r[2] == o.name && r[3] == o.group && r[4] == o.birth && number(r[5]) == o.start &&
                       r[6] == o.program && r[7] == o.version
                   ? verdict::repeated
                   : verdict::conflict;
    case message_kind::answer:
        if (r[0] != m.items)
            return verdict::other_items;
        if (found[1].rows.empty())
            return verdict::unavailable;   // not stored, and yet nothing in its way: try again
        return number(found[1].rows[0][0]) == m.option && number(found[1].rows[0][1]) == m.ms
                   ? verdict::repeated
                   : verdict::conflict;
    case message_kind::close:
        if (r[0] != m.items)
            return verdict::other_items;
        return outcome_named(r[8]) == m.how && number(r[9]) == m.end ? verdict::repeated
                                                                      : verdict::conflict;
    }
    return verdict::unavailable;
}

void write_batch(store &s, std::vector<pending *> &batch)
{
    std::vector<statement> st;
    for (pending *p : batch)
        st.push_back(storing(*p->m));
    std::vector<result> r;
    std::string error;
    bool ok;
    {
        std::lock_guard<std::mutex> turn(s.writing);
        ok = s.writer->run(txn::write, st, r, error);
    }
    note(s, ok, error);
    std::vector<verdict> v(batch.size(), ok ? verdict::stored : verdict::unavailable);

    // Messages that changed nothing are looked at after the commit: what stands in their
    // way (a sitting, its item set, an answer) is never taken back, so it is still there.
    std::vector<size_t> which, first;
    std::vector<statement> look;
    for (size_t i = 0; ok && i < batch.size(); i++)
        if (r[i].changed == 0) {
            which.push_back(i);
            first.push_back(look.size());
            for (statement &l : looking(*batch[i]->m))
                look.push_back(std::move(l));
        }
    if (!which.empty()) {
        std::vector<result> found;
        bool seen = s.writer->run(txn::read, look, found, error);
        note(s, seen, error);
        for (size_t k = 0; k < which.size(); k++)
            v[which[k]] = seen ? judged(*batch[which[k]]->m, &found[first[k]])
                               : verdict::unavailable;
    }
    for (size_t i = 0; i < batch.size(); i++)
        batch[i]->done.set_value(v[i]);
}

void write_loop(store &s)
{
    std::unique_lock<std::mutex> hold(s.queue_lock);
    for (;;) {
        s.queue_wait.wait(hold, [&] { return !s.queue.empty() || s.stopping; });
        if (s.queue.empty())
            return;
        std::vector<pending *> batch;
        size_t n = std::min(s.queue.size(), max_batch);
        batch.assign(s.queue.begin(), s.queue.begin() + long(n));
        s.queue.erase(s.queue.begin(), s.queue.begin() + long(n));
        hold.unlock();
        write_batch(s, batch);
        hold.lock();
    }
}

// Each checkpoint copies what a quarter of a second has written, so that the sync of the file
// that ends it is short, and the disk is not taken from the commits for long.
const auto checkpoint_every = std::chrono::milliseconds(250);

void tidy_loop(store &s, std::unique_ptr<database> c)
{
    std::unique_lock<std::mutex> hold(s.queue_lock);
    while (!s.tidy_wait.wait_for(hold, checkpoint_every, [&] { return s.stopping; })) {
        hold.unlock();
        // A long log is copied twice more before it starts again, each time only what came
        // in during the copy before, so that what is left to copy with the writer held back
        // is short.
        if (c->checkpoint() && c->checkpoint() && c->checkpoint()) {
            std::lock_guard<std::mutex> turn(s.writing);
            c->restart_log();
        }
        hold.lock();
    }
}

bool migrate(database &db, std::string &error)
{
    const int64_t latest = int64_t(migrations.size());
    for (int attempt = 0; attempt < 2; attempt++) {
        std::vector<result> r;
        if (!db.run(txn::schema,
                    {{"CREATE TABLE IF NOT EXISTS qz_schema (version INTEGER NOT NULL)", {}},
                     {"SELECT version FROM qz_schema", {}}},
                    r, error))
            return false;
        int64_t version = r[1].rows.empty() ? 0 : number(r[1].rows[0][0]);
        if (version == latest)
            return true;
        if (version > latest || version < 0) {
            error = "its schema is version " + std::to_string(version) +
                    ", of a newer qz-server (this one knows up to " + std::to_string(latest) + ")";
            return false;
        }
        std::vector<statement> steps;
        for (int64_t v = version; v < latest; v++)
            for (const char *sql : migrations[size_t(v)])
                steps.push_back({sql, {}});
        steps.push_back({"DELETE FROM qz_schema", {}});
        steps.push_back({"INSERT INTO qz_schema (version) VALUES ($1)", {latest}});
        if (db.run(txn::schema, steps, r, error))
            return true;
    }
    return false;
}

}

store_ptr store_open(const std::string &where, std::string &error)
{
    store_ptr s(new store);
    s->where = where;
    s->writer = connect(where, error);
    if (!s->writer)
        return nullptr;
    if (!migrate(*s->writer, error))
        return nullptr;
    std::unique_ptr<database> tidier = connect(where, error);
    if (!tidier)
        return nullptr;
    s->thread = std::thread(write_loop, std::ref(*s));
    s->tidying = std::thread(tidy_loop, std::ref(*s), std::move(tidier));
    return s;
}

void store_closer::operator()(store *s) const
{
    if (s->thread.joinable()) {
        {
            std::lock_guard<std::mutex> hold(s->queue_lock);
            s->stopping = true;
        }
        s->queue_wait.notify_one();
        s->tidy_wait.notify_one();
        s->thread.join();
        s->tidying.join();
    }
    delete s;
}

std::string store_description(const std::string &where)
{
    if (!is_postgres(where)) {
        std::string path = sqlite_path(where);
        char full[PATH_MAX];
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

verdict store_message(store &s, const message &m)
{
    pending p = {&m, {}};
    std::future<verdict> v = p.done.get_future();
    {
        std::lock_guard<std::mutex> hold(s.queue_lock);
        s.queue.push_back(&p);
    }
    s.queue_wait.notify_one();
    return v.get();
}

bool store_summaries(store &s, int64_t from, int64_t to, std::vector<summary> &out)
{
    // The series of an item is its index divided by twelve.
    std::vector<result> r;
    if (!run(s, txn::read,
             {{"SELECT s.id, s.name, s.group_name, s.started, s.ended, s.outcome, COUNT(a.item),"
               " COALESCE(SUM(CASE WHEN a.item / 12 = 0 THEN a.keyed ELSE 0 END), 0),"
               " COALESCE(SUM(CASE WHEN a.item / 12 = 1 THEN a.keyed ELSE 0 END), 0),"
               " COALESCE(SUM(CASE WHEN a.item / 12 = 2 THEN a.keyed ELSE 0 END), 0),"
               " COALESCE(SUM(CASE WHEN a.item / 12 = 3 THEN a.keyed ELSE 0 END), 0),"
               " COALESCE(SUM(CASE WHEN a.item / 12 = 4 THEN a.keyed ELSE 0 END), 0)"
               " FROM sittings s LEFT JOIN answers a ON a.sitting = s.id"
               " WHERE s.started >= $1 AND s.started < $2"
               " GROUP BY s.id, s.name, s.group_name, s.started, s.ended, s.outcome"
               " ORDER BY s.started DESC, s.id",
               {from, to}}},
             r))
        return false;
    out.clear();
    for (const std::vector<std::string> &row : r[0].rows) {
        summary m;
        m.id = row[0];
        m.name = row[1];
        m.group = row[2];
        m.start = number(row[3]);
        m.end = number(row[4]);
        m.how = outcome_named(row[5]);
        m.answered = int16_t(number(row[6]));
        for (int k = 0; k < series_count; k++)
            m.score[k] = int16_t(number(row[size_t(7 + k)]));
        out.push_back(m);
    }
    return true;
}

namespace {

// Records from rows of sittings and of their answers, both in the order of the sittings' ids.
void assemble(const result &sittings, const result &answers, std::vector<sitting> &out)
{
    out.clear();
    size_t a = 0;
    for (const std::vector<std::string> &row : sittings.rows) {
        sitting s;
        s.id = row[0];
        s.name = row[1];
        s.group = row[2];
        s.birth = row[3];
        s.items = row[4];
        s.key = row[5];
        s.program = row[6];
        s.version = row[7];
        s.start = number(row[8]);
        s.end = number(row[9]);
        s.how = outcome_named(row[10]);
        bool given[item_count] = {};
        for (; a < answers.rows.size() && answers.rows[a][0] == s.id; a++) {
            int64_t item = number(answers.rows[a][1]);
            if (item < 0 || item >= item_count)
                continue;
            given[item] = true;
            s.option[item] = int8_t(number(answers.rows[a][2]));
            s.ms[item] = number(answers.rows[a][3]);
        }
        // A record holds the answers up to the first one missing (still on its way).
        while (s.answered < item_count && given[s.answered])
            s.answered++;
        out.push_back(s);
    }
}

}

bool store_records(store &s, int64_t from, int64_t to, std::vector<sitting> &out)
{
    std::vector<result> r;
    if (!run(s, txn::read,
             {{"SELECT id, name, group_name, birth, items, answer_key, program, version, started,"
               " ended, outcome FROM sittings WHERE started >= $1 AND started < $2 ORDER BY id",
               {from, to}},
              {"SELECT a.sitting, a.item, a.choice, a.ms FROM answers a JOIN sittings s"
               " ON s.id = a.sitting WHERE s.started >= $1 AND s.started < $2"
               " ORDER BY a.sitting, a.item",
               {from, to}}},
             r))
        return false;
    assemble(r[0], r[1], out);
    std::stable_sort(out.begin(), out.end(),
                     [](const sitting &x, const sitting &y) { return x.start < y.start; });
    return true;
}

bool store_record(store &s, const std::string &id, std::vector<sitting> &out)
{
    std::vector<result> r;
    if (!run(s, txn::read,
             {{"SELECT id, name, group_name, birth, items, answer_key, program, version, started,"
               " ended, outcome FROM sittings WHERE id = $1",
               {id}},
              {"SELECT sitting, item, choice, ms FROM answers WHERE sitting = $1 ORDER BY item",
               {id}}},
             r))
        return false;
    assemble(r[0], r[1], out);
    return true;
}

bool store_password(store &s, std::string &hash)
{
    std::vector<result> r;
    if (!run(s, txn::read, {{"SELECT value FROM settings WHERE name = 'password'", {}}}, r))
        return false;
    hash = r[0].rows.empty() ? "" : r[0].rows[0][0];
    return true;
}

bool store_set_password(store &s, const std::string &hash)
{
    std::vector<result> r;
    return run(s, txn::write,
               {{"DELETE FROM settings WHERE name = 'password'", {}},
                {"INSERT INTO settings (name, value) VALUES ('password', $1)", {hash}},
                {"DELETE FROM sessions", {}}},
               r);
}

bool store_new_session(store &s, const std::string &token_hash, const std::string &csrf,
                       int64_t expires)
{
    std::vector<result> r;
    return run(s, txn::write,
               {{"DELETE FROM sessions WHERE expires <= $1", {utc_now()}},
                {"INSERT INTO sessions (token, csrf, expires) VALUES ($1, $2, $3)",
                 {token_hash, csrf, expires}}},
               r);
}

bool store_session(store &s, const std::string &token_hash, int64_t now, std::string &csrf)
{
    std::vector<result> r;
    if (!run(s, txn::read,
             {{"SELECT csrf FROM sessions WHERE token = $1 AND expires > $2", {token_hash, now}}},
             r))
        return false;
    csrf = r[0].rows.empty() ? "" : r[0].rows[0][0];
    return true;
}

bool store_end_session(store &s, const std::string &token_hash)
{
    std::vector<result> r;
    return run(s, txn::write, {{"DELETE FROM sessions WHERE token = $1", {token_hash}}}, r);
}
