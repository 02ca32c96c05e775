// What the server keeps: the sittings, their answers, the examiner's password and sessions,
// in SQLite or PostgreSQL with one schema, which the server creates and brings up to date
// itself. Every server on one database keeps nothing of its own: what one stores, the others
// read.
#ifndef QZ_SERVER_STORE_H
#define QZ_SERVER_STORE_H

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../sitting/sitting.h"

// A part of a sitting's record as a page sends it (sitting_part_from_json): its header and
// its answers from the `from`-th on. Sent again, it is stored once. A sitting's answers only
// grow, and its outcome, once ended, stays; but "interrupted", which a page says of a sitting
// it cannot see end, gives way to the end its own page sends later.
struct part {
    sitting s;
    int16_t from = 0;
};

// What became of a part.
enum class verdict {
    stored,         // stored now
    repeated,       // already stored, or overtaken by what is: nothing changed
    unknown,        // answers from past the first of a sitting the server does not hold
    other_items,    // the sitting was begun with another item set, or key
    conflict,       // the sitting holds something else already, or lacks the answers before
    unavailable,    // the database failed: nothing stored, the page is to send it again
};

// A sitting the server turned away for good, as the examiner's list shows it.
struct refusal {
    std::string id, name, group;
    int64_t start = 0;
    std::string why;
    int64_t refused = 0;   // when it was last refused, by the server's clock
};

// A sitting as the examiner's list shows it.
struct summary {
    std::string id, name, group;
    int64_t start = 0, end = 0;
    sitting_outcome how = sitting_outcome::running;
    int16_t answered = 0;       // answers stored, in any order
    int16_t score[series_count] = {};   // keyed answers in series A to E
};

struct store;

// Closing a store lets the writer commit what is queued, then ends its connections.
struct store_closer {
    void operator()(store *s) const;
};
using store_ptr = std::unique_ptr<store, store_closer>;

// Opens the database that `where` names: "postgresql://..." or "postgres://..." for
// PostgreSQL (a libpq connection URI), otherwise an SQLite file, with or without "sqlite:"
// in front. Creates or migrates the schema. Null, with `error` saying why, when it cannot.
store_ptr store_open(const std::string &where, std::string &error);

// The version of the schema this server writes; migrations bring older databases up to it.
int64_t schema_version();

// Whether `where` names a PostgreSQL database; else the path of the SQLite file it names.
bool is_postgres(const std::string &where);
std::string sqlite_path(const std::string &where);

// What the log may say of the database: the file, or the host, port, database and user of
// the connection string (never its password).
std::string store_description(const std::string &where);

// Queues a part for storing; `done` is called with it and what became of it, on the writer's
// thread, once the transaction that holds it is on disk (or has failed). Parts from many
// connections share one transaction, and no thread waits for it.
void store_part(store &s, part p, std::function<void(const part &, verdict)> done);

// Keeps what the server said when it turned a sitting away for good (one row a sitting,
// the latest reason), and gives those of the sittings begun in [from, to), newest first.
bool store_refusal(store &s, const sitting &turned_away, const std::string &why);
bool store_refusals(store &s, int64_t from, int64_t to, std::vector<refusal> &out);

// The sittings begun in [from, to) (milliseconds since 1970 UTC), newest first; with `since`
// above 0, only those opened, answered or ended since then (by the clock of the servers that
// stored them).
bool store_summaries(store &s, int64_t from, int64_t to, int64_t since,
                     std::vector<summary> &out);

// Where a reading of records in pieces has come to: the last record read, in the order of
// their starts and then their ids. The first piece comes after place{}.
struct place {
    int64_t start = INT64_MIN;
    std::string id;
};

// The next records, up to `n`, of the sittings begun in [from, to) (milliseconds since 1970
// UTC), oldest first, each with every answer stored (also those past one still missing);
// `after` moves on to the last. None when all have been read. A piece at a time, a reader
// holds only its piece, and the database reads only its piece, by the index on
// (started, id).
bool store_records(store &s, int64_t from, int64_t to, place &after, int64_t n,
                   std::vector<sitting> &out);

// The record of one sitting.
bool store_record(store &s, const std::string &id, std::vector<sitting> &out);

// Whether the database answers now.
bool store_ready(store &s);

// Stores whole sittings in one transaction as their messages would be stored: a sitting not
// there is added, one there gets the answers and the end it lacks, and nothing it holds is
// changed. `added` counts the sittings and the answers that were new.
struct counts {
    int64_t sittings = 0, answers = 0;
};
bool store_put(store &s, const std::vector<sitting> &sittings, counts &added);

// The examiner's password, as its Argon2id hash ("" when none is set); setting one ends
// every session.
bool store_password(store &s, std::string &hash);
bool store_set_password(store &s, const std::string &hash);

// Sessions by the hash of their token: the CSRF token that goes with one, and when it ends.
bool store_new_session(store &s, const std::string &token_hash, const std::string &csrf,
                       int64_t expires);
bool store_session(store &s, const std::string &token_hash, int64_t now, std::string &csrf);
bool store_end_session(store &s, const std::string &token_hash);

#endif
