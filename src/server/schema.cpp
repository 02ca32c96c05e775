// The schema, written once for both databases, and its migrations.
#include <string>
#include <vector>

#include "store_parts.h"

namespace {

// A statement of a migration, for both databases or for one alone.
enum class only { both, postgres, sqlite };
struct step {
    step(const char *text) : sql(text) {}
    step(std::string text, only one = only::both) : sql(std::move(text)), db(one) {}
    std::string sql;
    only db = only::both;
};

// Each sitting keeps its count of answers, its right answers in each series and the list of
// its answers, which a trigger brings up to date with each answer, so that the examiner's
// list and the exports read no answers; the list asks for what changed by the sittings'
// times alone.
std::vector<step> tallies()
{
    std::vector<step> st;
    for (std::string &one : tallies_added())
        st.push_back(std::move(one));
    for (bool postgres : {false, true})
        for (std::string &one : tallies_kept(postgres))
            st.push_back({std::move(one), postgres ? only::postgres : only::sqlite});
    st.push_back("DROP INDEX answers_stored");
    // PostgreSQL's sample of the answers takes a sitting to hold some thousand of them, not
    // one an item at most, and so reads every answer to join a few hundred sittings to theirs.
    // Told that the answers name at least one sitting in item_count rows, it looks them up.
    st.push_back({"ALTER TABLE answers ALTER COLUMN sitting SET (n_distinct = -" +
                      std::to_string(1.0 / item_count) + ")",
                  only::postgres});
    // Filling them leaves PostgreSQL's table of sittings twice its size and in the order of
    // their ids; written again in the order of their starts, an export reads it in turn. A new
    // database is neither written again nor analysed: its empty tables' statistics would have
    // PostgreSQL scan them whole for a sitting's row (a foreign key's check, a part's) in the
    // plans its connections keep, while they fill.
    st.push_back({"DO $$BEGIN IF EXISTS (SELECT 1 FROM sittings) THEN"
                  " CLUSTER sittings USING sittings_start_id; ANALYZE sittings; ANALYZE answers;"
                  " END IF; END$$",
                  only::postgres});
    return st;
}

// Migrations: migrations()[v] takes a database from schema version v to v + 1. A database
// without the table qz_schema is at version 0. Each runs in one transaction, under the lock
// that keeps other servers out; a CREATE TABLE that finds its table made already fails it,
// and the version is read again.
const std::vector<std::vector<step>> &migrations()
{
    static const std::vector<std::vector<step>> all = {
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
        " item INTEGER NOT NULL,"          // the item's index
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
    {
        // The records are read in pieces in the order of (started, id), for the exports and
        // the copies; the day's list reads a range of started. One index serves both.
        "CREATE INDEX sittings_start_id ON sittings (started, id)",
        "DROP INDEX sittings_started",
        // When a row was stored, by the server's clock, for the examiner's list to ask for
        // what changed since it last asked, not for the whole day again.
        "ALTER TABLE sittings ADD COLUMN changed BIGINT NOT NULL DEFAULT 0",
        "ALTER TABLE answers ADD COLUMN stored BIGINT NOT NULL DEFAULT 0",
        "CREATE INDEX sittings_changed ON sittings (changed)",
        "CREATE INDEX answers_stored ON answers (stored)",
    },
    {
        "CREATE TABLE refusals ("
        " sitting TEXT PRIMARY KEY,"       // the sitting turned away for good
        " name TEXT NOT NULL,"             // who sat, when, as its page says
        " group_name TEXT NOT NULL,"
        " started BIGINT NOT NULL,"
        " reason TEXT NOT NULL,"           // what the server answered, the latest time
        " refused BIGINT NOT NULL)",       // when, by the server's clock
    },
    {
        // Accounts in place of the one password: that password becomes the administrator
        // "admin", and the sessions it opened end.
        "CREATE TABLE accounts ("
        " name TEXT PRIMARY KEY,"          // in NFC, as it signs in
        " role TEXT NOT NULL,"             // 'administrator' or 'examiner'
        " password TEXT NOT NULL,"         // its Argon2id hash
        " disabled INTEGER NOT NULL DEFAULT 0)",
        "INSERT INTO accounts (name, role, password)"
        " SELECT 'admin', 'administrator', value FROM settings WHERE name = 'password'",
        "DELETE FROM settings WHERE name = 'password'",
        "DELETE FROM sessions",
        "ALTER TABLE sessions ADD COLUMN account TEXT NOT NULL DEFAULT ''",
        "CREATE INDEX sessions_account ON sessions (account)",
        // The account a sitting belongs to, "" for none but the administrators.
        "ALTER TABLE sittings ADD COLUMN owner TEXT NOT NULL DEFAULT ''",
        "ALTER TABLE refusals ADD COLUMN owner TEXT NOT NULL DEFAULT ''",
    },
    {
        // The audit log (audit.cpp), which the pages only add to.
        "CREATE TABLE audit ("
        " id TEXT PRIMARY KEY,"            // random
        " at BIGINT NOT NULL,"             // milliseconds since 1970 UTC, by the server's clock
        " account TEXT NOT NULL,"          // who, "" when no account
        " address TEXT NOT NULL,"          // from where
        " action TEXT NOT NULL,"           // what (act_name)
        " detail TEXT NOT NULL)",          // the account changed, an export's format and range
        "CREATE INDEX audit_at ON audit (at, id)",
        "CREATE TABLE audit_sittings ("
        " entry TEXT NOT NULL,"            // the row of audit
        " sitting TEXT NOT NULL,"          // a sitting's id, kept after the sitting is deleted
        " PRIMARY KEY (entry, sitting))",
        "CREATE INDEX audit_sitting ON audit_sittings (sitting)",
    },
    {
        // A record whole, as the page keeps it: how each answer was given, the practice
        // items' answers, and each cut and resumption.
        "ALTER TABLE answers ADD COLUMN via INTEGER NOT NULL DEFAULT 0",   // answer_via
        "CREATE TABLE practice ("
        " sitting TEXT NOT NULL REFERENCES sittings (id),"
        " n INTEGER NOT NULL,"             // its place in the record's practice, from 0
        " item INTEGER NOT NULL,"          // the practice item's index
        " choice INTEGER NOT NULL,"
        " attempt INTEGER NOT NULL,"       // 1, or 2 after a wrong first answer
        " ms BIGINT NOT NULL,"
        " via INTEGER NOT NULL,"
        " PRIMARY KEY (sitting, n))",
        "CREATE TABLE pauses ("
        " sitting TEXT NOT NULL REFERENCES sittings (id),"
        " n INTEGER NOT NULL,"             // its place in the record's pauses, from 0
        " item INTEGER NOT NULL,"          // the item it stopped at
        " paused BIGINT NOT NULL,"         // by the page's clock, as the record has it
        " resumed BIGINT NOT NULL,"        // 0 while it waits
        " PRIMARY KEY (sitting, n))",
        // 1 when the examiner has let an interrupted sitting be resumed at its page.
        "ALTER TABLE sittings ADD COLUMN resume INTEGER NOT NULL DEFAULT 0",
        // When a sitting's time is up, by the server's clock (0: no limit): its opening and
        // its limit, moved on by its pauses and the examiner's extensions.
        "ALTER TABLE sittings ADD COLUMN deadline BIGINT NOT NULL DEFAULT 0",
        // A group's time limit, for the sittings whose page sets none.
        "CREATE TABLE limits (group_name TEXT PRIMARY KEY, ms BIGINT NOT NULL)",
    },
    {
        // The hash of the secret given to the page that opened the sitting; '' for a sitting
        // opened before there were secrets, or copied in, which no page may write to.
        "ALTER TABLE sittings ADD COLUMN secret TEXT NOT NULL DEFAULT ''",
    },
    {
        // Class sessions: a group of an examiner's on a day, which its pupils' pages open
        // sittings in by the session's code. A sitting belongs to the session it was opened
        // in, and to its examiner; the group's pacing is the session's.
        "CREATE TABLE classes ("
        " code TEXT PRIMARY KEY,"          // what the class's link carries
        " owner TEXT NOT NULL,"            // the account that opened it
        " group_name TEXT NOT NULL,"
        " day TEXT NOT NULL,"              // YYYY-MM-DD, by the server's time zone
        " opens BIGINT NOT NULL,"          // the day's start and end, by the server's clock
        " closes BIGINT NOT NULL,"
        " ended BIGINT NOT NULL DEFAULT 0,"      // when the examiner ended it, 0 while not
        " limit_ms BIGINT NOT NULL DEFAULT 0)",  // the time for a sitting, 0 for no limit
        "CREATE INDEX classes_owner ON classes (owner, opens)",
        "ALTER TABLE sittings ADD COLUMN class TEXT NOT NULL DEFAULT ''",
        "CREATE INDEX sittings_class ON sittings (class)",
        // A group's limit was for the sittings opening from now on, which now open in a
        // session with its own.
        "DROP TABLE limits",
        // The ids of the sittings deleted, by the examiner or at the end of the keeping
        // period (the setting keep_days), and nothing else of them: a page that still sends
        // one is refused, and never opens it again.
        "CREATE TABLE deleted (id TEXT PRIMARY KEY, at BIGINT NOT NULL)",
    },
    tallies(),
    };
    return all;
}

}

int64_t schema_version()
{
    return int64_t(migrations().size());
}

bool migrate(database &db, bool postgres, std::string &error)
{
    const int64_t latest = schema_version();
    for (int attempt = 0; attempt < 2; attempt++) {
        std::vector<result> r;
        if (!db.run(txn::schema,
                    {{"CREATE TABLE IF NOT EXISTS qz_schema (version INTEGER NOT NULL)", {}},
                     {"SELECT version FROM qz_schema", {}}},
                    r, error))
            return false;
        int64_t version = r[1].rows.empty() ? 0 : number(r[1].at(0, "version"));
        if (version == latest)
            return true;
        if (version > latest || version < 0) {
            error = "its schema is version " + std::to_string(version) +
                    ", of a newer qz-server (this one knows up to " + std::to_string(latest) + ")";
            return false;
        }
        std::vector<statement> steps;
        for (int64_t v = version; v < latest; v++)
            for (const step &one : migrations()[size_t(v)])
                if (one.db == only::both || (one.db == only::postgres) == postgres)
                    steps.push_back({one.sql.c_str(), {}});
        steps.push_back({"DELETE FROM qz_schema", {}});
        steps.push_back({"INSERT INTO qz_schema (version) VALUES ($1)", {latest}});
        if (db.run(txn::schema, steps, r, error))
            return true;
    }
    return false;
}
