// What the server keeps: the sittings, their answers, the examiners' accounts and sessions,
// in SQLite or PostgreSQL with one schema, which the server creates and brings up to date
// itself. Every server on one database keeps nothing of its own: what one stores, the others
// read.
#ifndef QZ_SERVER_STORE_H
#define QZ_SERVER_STORE_H

#include <stdint.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../sitting/sitting.h"

// A part of a sitting's record as a page sends it (sitting_part_from_json): its header and
// its answers from the `from`-th on. Sent again, it is stored once. A sitting's answers only
// grow, and its outcome, once ended, stays; but "interrupted", which a page says of a sitting
// it cannot see end, gives way to the end its own page sends later.
// Only the page that opened a sitting writes to it: the server gives that page a secret at
// the opening, and takes a later part only with it (`secret`). An opening (from 0) carries
// the secret the server would give it (`given`, made by the caller); it becomes the sitting's
// when the opening stores the sitting, or when the opening comes again, its reply lost, while
// the sitting is young and has no answer yet. The database keeps only the secrets' hashes.
// A sitting is opened (its first part) only in a class session open now, named by `code`; it
// then belongs to the session and its examiner.
struct part {
    sitting s;
    int16_t from = 0;
    std::string code;
    int64_t deadline = 0;   // stored, when the sitting's time is up by the server's clock (0 none)
    std::string secret, given;
};

// How long after its opening a sitting without answers may be opened again, its first reply
// lost: the page's retries of one request are over well within it.
const int64_t reopen_ms = 2 * 60 * 1000;

// What became of a part.
enum class verdict {
    stored,         // stored now
    opened,         // stored now, and the secret it was given is now the sitting's
    repeated,       // already stored, or overtaken by what is: nothing changed
    unknown,        // answers from past the first of a sitting the server does not hold
    other_items,    // the sitting was begun with another item set, or key
    conflict,       // the sitting holds something else already, or lacks the answers before
    not_yours,      // the part lacks the secret of the page that opened the sitting
    no_class,       // an opening without the code of a class session open now
    deleted,        // the sitting was deleted, and stays so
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
    bool resume = false;        // an interrupted sitting the examiner let be resumed
    int64_t deadline = 0;       // when its time is up, by the server's clock; 0 no limit
    int16_t score[series_count] = {};   // keyed answers in series A to E
};

struct store;

// Closing a store lets the writer commit what is queued, then ends its connections.
struct store_closer {
    void operator()(store *s) const;
};
using store_ptr = std::unique_ptr<store, store_closer>;

// The accounts of the examiner's pages. An administrator sees every sitting and keeps the
// accounts; an examiner sees the sittings that are the account's own. Names are in NFC
// (normal_name); the password is kept as its Argon2id hash only.
enum class role { administrator, examiner };

// The most characters in an account's name.
const size_t max_account_name = 64;

struct account {
    std::string name;
    role is = role::examiner;
    bool disabled = false;
};

const char *role_name(role r);

// Every account, by name; the one of that name (`found` false when there is none) with its
// password's hash; and how many there are (the pages stay closed while there are none).
bool store_accounts(store &s, std::vector<account> &out);
bool store_account(store &s, const std::string &name, account &a, std::string &hash,
                   bool &found);
bool store_account_count(store &s, int64_t &n);

// Adds an account; `added` is false when one of that name exists already (it is then left
// as it is).
bool store_add_account(store &s, const account &a, const std::string &hash, bool &added);

// Changes an examiner's password, or disables or enables an examiner; each but an enabling
// ends the account's sessions. `changed` is false when there is no examiner of that name
// (an administrator's account is kept from the command line alone).
bool store_reset_examiner(store &s, const std::string &name, const std::string &hash,
                          bool &changed);
bool store_disable_examiner(store &s, const std::string &name, bool disabled, bool &changed);

// An account's own new password, in the place of the one whose hash is `was`, which ends
// every session of the account but the one whose token's hash is `kept`. `changed` is false
// when the account's password is no longer `was` (it changed meanwhile).
bool store_change_password(store &s, const std::string &name, const std::string &was,
                           const std::string &hash, const std::string &kept, bool &changed);

// Whose sittings a reader sees, as every query of sittings asks: all of them, or those
// whose owner is `account`. A sitting's owner is the account through whose class session
// it was opened; one opened otherwise belongs to no examiner.
struct reader {
    bool all = false;
    std::string account;
};

// The one ownership check: what the account may read.
reader reader_of(const account &a);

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

// A class session: an examiner's group on a day (by the server's time zone), from `opens`
// to `closes` on the server's clock, unless the examiner ends it first. Its pupils' pages
// open sittings in it by its code, each with the session's time limit when its page sets none
// or a longer one; the page it serves fills in the group for them.
struct class_session {
    std::string code, owner, group, day;
    int64_t opens = 0, closes = 0, ended = 0, limit_ms = 0;
    int64_t sittings = 0;   // opened in it, as the list of sessions counts them
};

// Whether a session is open at `now`.
bool class_open(const class_session &c, int64_t now);

// Adds a session; `added` is false when its code is taken already (the caller draws another).
bool store_open_class(store &s, const class_session &c, bool &added);

// The session of a code (`found` false when there is none), whoever's it is.
bool store_class(store &s, const std::string &code, class_session &out, bool &found);

// The sessions the reader may read that close after `from`, by their start, then group.
bool store_classes(store &s, const reader &rd, int64_t from, std::vector<class_session> &out);

// The examiner's word on a session the reader may read (`changed` false when there is none
// such): its end now, no sitting opening in it from then on; its time limit, in
// milliseconds (0 none), for the sittings that open in it from now on.
bool store_end_class(store &s, const reader &rd, const std::string &code, bool &changed);
bool store_class_limit(store &s, const reader &rd, const std::string &code, int64_t ms,
                       bool &changed);

// The pacing of a session's running sittings that the reader may read: more time for those
// with a limit, or their end now. `changed` counts the sittings it moved.
bool store_extend(store &s, const reader &rd, const std::string &code, int64_t ms,
                  int64_t &changed);
bool store_end_now(store &s, const reader &rd, const std::string &code, int64_t &changed);

// Keeps what the server said when it turned a sitting away for good (one row a sitting,
// the latest reason), and gives those of the sittings begun in [from, to) that the reader
// may read, newest first.
bool store_refusal(store &s, const sitting &turned_away, const std::string &why);
bool store_refusals(store &s, const reader &r, int64_t from, int64_t to,
                    std::vector<refusal> &out);

// Where a reading of records in pieces has come to: the last record read, in the order of
// their starts and then their ids. The first piece comes after place{}.
struct place {
    int64_t start = INT64_MIN;
    std::string id;
};

// The first up to `n` of the sittings begun in [from, to) (milliseconds since 1970 UTC) that
// the reader may read and that come before `before` in the order of their starts and then
// their ids, newest first (the newest of all before {INT64_MAX, ""}); with `since` above 0,
// only those opened, answered or ended since then (by the clock of the servers that stored
// them).
bool store_summaries(store &s, const reader &r, int64_t from, int64_t to, int64_t since,
                     const place &before, int64_t n, std::vector<summary> &out);

// The next records, up to `n`, of the sittings begun in [from, to) (milliseconds since 1970
// UTC) that the reader may read, oldest first, each with every answer stored (also those past
// one still missing); `after` moves on to the last. None when all have been read. A piece at
// a time, a reader holds only its piece, and the database reads only its piece, by the index
// on (started, id).
bool store_records(store &s, const reader &r, int64_t from, int64_t to, place &after,
                   int64_t n, std::vector<sitting> &out);

// The record of one sitting, none when the reader may not read it.
bool store_record(store &s, const reader &r, const std::string &id, std::vector<sitting> &out);

// Lets a sitting cut off, with answers still to give, be resumed at a page (`allowed` false
// when it is no such sitting): one the server holds as interrupted, or as running when its
// page went away unheard (a closed tab). The sitting's secret is taken from it at once, so
// that the page that held it writes no more, and a new one waits for the page that asks.
//
// Which of the sittings named (`ids`, each with the secret its page holds or "") the examiner
// has let be resumed and are still cut off: those whose secret the page holds, and those whose
// new secret no page has had yet, which this page is given (`given`, by id). Resumed, a
// sitting is no longer let.
const int max_resumable_asked = 20;
bool store_allow_resume(store &s, const reader &rd, const std::string &id, bool &allowed);
bool store_resumable(store &s, const std::vector<std::string> &ids,
                     const std::vector<std::string> &secrets, std::vector<std::string> &out,
                     std::vector<std::pair<std::string, std::string>> &given);

// Deletes the sittings named that the reader may read, with all they hold, keeping only
// their ids (and the audit log's rows of them), so that no page opens one again; `gone`
// gets the ids deleted.
bool store_delete(store &s, const reader &rd, const std::vector<std::string> &ids,
                  std::vector<std::string> &gone);

// The ids of the sittings the reader may read of the examinee who sat `id` (the same name
// and date of birth), oldest first; none when the reader may not read that one.
bool store_examinee(store &s, const reader &rd, const std::string &id,
                    std::vector<std::string> &ids);

// The keeping period in days, set by an administrator: 0, the default, keeps sittings until
// they are deleted.
bool store_keeping(store &s, int64_t &days);
bool store_set_keeping(store &s, int64_t days);

// Deletes the sittings begun before `before`, as store_delete does; `gone` gets their ids.
bool store_purge(store &s, int64_t before, std::vector<std::string> &gone);

// Whether the database answers now.
bool store_ready(store &s);

// Stores whole sittings in one transaction as their parts would be stored: a sitting not
// there is added, one there gets the answers and the end it lacks, and nothing it holds is
// changed. `added` counts the sittings and the answers that were new.
struct counts {
    int64_t sittings = 0, answers = 0;
};
bool store_put(store &s, const std::vector<sitting> &sittings, counts &added);

// Copies into `to` what `from` holds that `to` lacks (qz-server --copy-to): the accounts,
// with their passwords' hashes, roles and disabled flags; every sitting's record as store_put
// stores it, and its owner; the refusals; the audit log. Each row is written once however
// often it runs, and a copy cut short and run again copies the rest. An account whose name
// `to` holds with another password is another's: then nothing is copied, and `error` names
// it. `report` tells, for each kind of row, how many were read and how many were new there.
// `as` names accounts copied under a new name, by their names in `from`: the account,
// the sittings it owns and its rows of the audit log are copied under the new one.
struct copied {
    std::string what;
    int64_t read = 0, added = 0;
};
using renaming = std::map<std::string, std::string>;
bool store_copy(store &from, store &to, const renaming &as, std::vector<copied> &report,
                std::string &error);

// Sessions by the hash of their token, each of one account: a new one, with the CSRF token
// that goes with it and when it ends; the one that a token opens (`found` false when none
// does: none of that token, ended, or its account disabled); and its end.
struct session {
    account who;
    std::string csrf;
    std::string token;   // the hash of its token
};
bool store_new_session(store &s, const std::string &token_hash, const std::string &account,
                       const std::string &csrf, int64_t expires);
bool store_session(store &s, const std::string &token_hash, int64_t now, session &out,
                   bool &found);
bool store_end_session(store &s, const std::string &token_hash);

#endif
