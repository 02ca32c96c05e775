// What the parts of the store share: its state (the connections, the writer's queue, the
// threads), and the helpers each part runs its statements with. store.cpp opens and closes
// it; schema.cpp creates and migrates the schema; writer.cpp batches the pages' parts of
// records into transactions and checkpoints; queries.cpp holds the statements on sittings
// and answers; accounts.cpp the accounts; sessions.cpp their sessions.
#ifndef QZ_SERVER_STORE_PARTS_H
#define QZ_SERVER_STORE_PARTS_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "db.h"
#include "store.h"

// A part waiting for the writer, and what to call with what became of it.
struct pending {
    part p;
    std::function<void(const part &, verdict)> done;
};

// A connection of the pool, and when it was last used.
struct pooled {
    std::unique_ptr<database> c;
    std::chrono::steady_clock::time_point used;
};

struct store {
    std::string where;
    std::unique_ptr<database> writer;

    std::mutex pool_lock;
    std::condition_variable pool_free;
    std::vector<pooled> pool;   // connections free for the pages, the last used last
    size_t lent = 0;            // connections of the pool in use

    std::mutex queue_lock;
    std::condition_variable queue_wait;
    std::vector<pending *> queue;
    bool stopping = false;
    std::thread thread;
    std::thread tidying;            // checkpoints, on a connection of its own
    std::condition_variable tidy_wait;
    std::mutex writing;             // held by the writer's transactions and by a log's restart
    std::chrono::steady_clock::time_point tight_until{};   // the writer's: see writer.cpp

    std::mutex state_lock;
    std::string failing;           // how the database's last transaction failed, or ""
};

// A new connection to the database that `where` names.
std::unique_ptr<database> connect(const std::string &where, std::string &error);

// Logs the database's failing and its coming back, once each, not at every transaction.
void note(store &s, bool ok, const std::string &error);

// Runs a transaction on a connection of the pool (the pages' reads and the examiner's
// sessions): at most max_pool of them, opened when all are busy, waited for pool_wait_ms
// when there are that many, closed when unused for pool_idle_seconds or when they failed.
bool run(store &s, txn kind, const std::vector<statement> &statements,
         std::vector<result> &results);

// Runs one statement that changes rows, as `run` does, in a transaction of its own;
// `changed` counts the rows it changed.
bool run_change(store &s, const statement &st, int64_t &changed);

// Creates the schema or brings it up to date, with PostgreSQL's own statements where it is
// one; false, with `error`, when it cannot.
bool migrate(database &db, bool postgres, std::string &error);

// Starts the writer's and the checkpoints' threads on connections of their own.
bool start_writer(store &s, std::string &error);

// Lets the writer commit what is queued, and ends both threads.
void stop_writer(store &s);

// The statements that store a part, each of which changes a row only when what it stores is
// new: the sitting when the part holds its first answers, each answer, the end; and last,
// the read of the sitting's deadline, which deadline_of gives from its result.
std::vector<statement> storing(const part &p);
int64_t deadline_of(const result &last);

// The statements that tell why a statement of a part stored nothing, and what they found
// means, `changed` saying whether any of its statements stored something.
std::vector<statement> looking(const part &p);
verdict judged(const part &p, const result *found, bool changed);

// The ownership check as every query of sittings, refusals and sessions makes it, over the
// column `owner` of its table and the reader's two parameters, which read_by() puts after
// the query's own: whether it reads all, and its account.
#define QZ_READABLE(owner, all, account) " (" all " = 1 OR " owner " = " account ")"
std::vector<value> read_by(std::vector<value> v, const reader &r);

// A role as stored; any but the administrator's is an examiner's.
role role_named(const std::string &name);
// Whether a part stored with these results gave the sitting the part's `given` secret.
bool opens(const part &p, const result *stored);

// The migration's statements that give each sitting what it keeps of its answers (how many,
// the right ones in each series, and the list its record is read from), so that neither the
// examiner's list nor an export reads the answers: the columns, filled from the answers
// stored; and in each database's own language, the trigger that adds each answer stored to
// its sitting's row from then on, in the transaction that stores it.
std::vector<std::string> tallies_added();
std::vector<std::string> tallies_kept(bool postgres);

// A number stored as text.
int64_t number(const std::string &text);

#endif
