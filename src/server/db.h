// The server's two databases behind one small interface: a connection runs a list of
// statements with bound parameters in one transaction. The SQL is the same for both: it
// names its parameters $1, $2, ..., which SQLite and PostgreSQL both read.
#ifndef QZ_SERVER_DB_H
#define QZ_SERVER_DB_H

#include <stdint.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

using value = std::variant<int64_t, std::string>;

struct statement {
    const char *sql;               // a string literal: connections keep it prepared by address
    std::vector<value> params;
    // Whether a part's statement that changes nothing is as it should be, so that the part
    // is not looked at for it: what it stores is usually stored already.
    bool idle_ok = false;
};

struct result {
    int64_t changed = 0;                          // rows inserted, updated or deleted
    std::vector<std::string> columns;             // the names of the columns, in their order
    std::vector<std::vector<std::string>> rows;   // every column as text

    // The text in `row` of the column named `column`: queries read their columns by name.
    // A name the query does not give is a fault of ours, and throws.
    const std::string &at(size_t row, const char *column) const
    {
        return rows.at(row).at(index(column));
    }

    // Where the column named `name` is in each row, for reading many rows.
    size_t index(const char *name) const
    {
        for (size_t c = 0; c < columns.size(); c++)
            if (columns[c] == name)
                return c;
        throw std::logic_error(std::string("no column ") + name);
    }
};

enum class txn {
    read,      // reads only
    write,     // takes the write lock at its start, so that it never fails half-way for it
    schema,    // as write, and keeps every other server out until it commits
};

struct database {
    virtual ~database() = default;
    // Runs the statements in order in one transaction and commits it, one result for each.
    // False when the database failed (it cannot be reached, a full disk, a statement it
    // refused), with `error` saying how: then nothing of the transaction is kept.
    virtual bool run(txn kind, const std::vector<statement> &statements,
                     std::vector<result> &results, std::string &error) = 0;
    // Copies what SQLite's write-ahead log holds into its database file while the writer
    // goes on, so that commits do not pay for it; true when the log has grown long and is to
    // start again from its beginning. PostgreSQL does its own.
    virtual bool checkpoint() { return false; }
    // Copies the rest of the log and starts it again, which needs the write lock: the caller
    // holds the writer back meanwhile, so that the writer waits for a lock that wakes it when
    // the restart ends, not in SQLite's busy handler, which would sleep on for up to 100 ms.
    virtual void restart_log() {}
    // After a write failed (a full disk): copies the log into the file and cuts it to
    // nothing, so that the bytes it took are the disk's again, and a write can succeed once
    // the data's own bytes are free. PostgreSQL keeps its own.
    virtual void shrink_log() {}
};

// A connection to an SQLite file, created when it does not exist; or to PostgreSQL through
// a libpq connection string. Null, with `error` set, when it cannot be opened.
std::unique_ptr<database> open_sqlite(const std::string &path, std::string &error);
std::unique_ptr<database> open_postgres(const std::string &conninfo, std::string &error);

// The folder of an SQLite file's path: "." for a bare name, else up to its last "/".
std::string folder_of(const std::string &path);

#endif
