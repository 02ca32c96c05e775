// What the server keeps: the sittings, their answers, the examiner's password and sessions,
// in SQLite or PostgreSQL with one schema, which the server creates and brings up to date
// itself. Every server on one database keeps nothing of its own: what one stores, the others
// read.
#ifndef QZ_SERVER_STORE_H
#define QZ_SERVER_STORE_H

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "../sitting/sitting.h"

// One message of a page: a sitting opened, an answer given, a sitting ended. The sitting's
// id and, for an answer, the item make it unique: sent again, it is stored once.
enum class message_kind { open, answer, close };

struct message {
    message_kind kind = message_kind::open;
    std::string id;           // the sitting's UUID
    std::string items;        // the item set's identity the page gives the test with
    sitting opened;           // open: who, when, the key and the program (no answers)
    int16_t item = 0;         // answer: the item index, the option and the response time
    int16_t option = 0;
    int64_t ms = 0;
    sitting_outcome how = sitting_outcome::running;   // close: how it ended, and when
    int64_t end = 0;
};

// What became of a message.
enum class verdict {
    stored,         // stored now
    repeated,       // already stored, the same: nothing changed
    unknown,        // no sitting of that id
    other_items,    // the sitting was opened with another item set, or key
    conflict,       // the sitting or the item holds something else already
    unavailable,    // the database failed: nothing stored, the page is to send it again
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

// Stores a message, returning when the transaction that holds it is on disk (or has failed).
// Messages from many threads share one transaction.
verdict store_message(store &s, const message &m);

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
