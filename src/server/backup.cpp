/*
 * Copies whole SQLite databases between two open connections, for a backup and for a restore. A
 * backup fills FILE.part, turns it into a single file, closes it and renames it to its final name,
 * then opens the result again to count what it holds. A restore first questions the backup file,
 * then sets the present database aside through the same write_copy, and only then overwrites it
 * through its own connection. Failures come back as false with a text in `error`, and connections
 * close when their scope ends.
 */
#include "backup.h"

#include <errno.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <string.h>
#include <stdlib.h>
#include <unistd.h>

#include "db.h"
#include "store.h"

namespace {

// Long enough for a server's transaction to end; the server's are short.
const int busy_ms = 10000;

// Closes on every return path. sqlite3_open_v2 can leave a handle even when it fails, and that one
// has to be closed too; closing null does nothing.
struct connection {
    sqlite3 *db = nullptr;
    ~connection() { sqlite3_close_v2(db); }
};

// The handle is null only when SQLite had no memory to make one, so there is no message to ask it
// for.
std::string failure(sqlite3 *db, const std::string &what)
{
    return what + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
}

bool open(connection &c, const std::string &path, int flags, std::string &error)
{
    // NOMUTEX drops SQLite's own locking of the connection, so one connection must not be used by
    // two threads at once.
    if (sqlite3_open_v2(path.c_str(), &c.db, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        error = failure(c.db, path);
        return false;
    }
    sqlite3_busy_timeout(c.db, busy_ms);
    return true;
}

// The first column of the first row of a query, as text; "" when there is none.
std::string one(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *st = nullptr;
    std::string v;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
        v = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
    // Finalizing is right on each path: after a failed prepare the statement is null, which SQLite
    // accepts.
    sqlite3_finalize(st);
    return v;
}

std::string holding(sqlite3 *db)
{
    return one(db, "SELECT COUNT(*) FROM sittings") + " sittings, " +
           one(db, "SELECT COUNT(*) FROM answers") + " answers";
}

// Copies the whole of `from` into `to` in one step, so that the copy is of one moment: a
// copy in steps starts again whenever another process writes to `from`.
bool copy(sqlite3 *from, sqlite3 *to, std::string &error)
{
    // An error in beginning is kept in the destination's handle, so the message is read from `to`.
    sqlite3_backup *b = sqlite3_backup_init(to, "main", from, "main");
    if (!b) {
        error = failure(to, "the copy cannot begin");
        return false;
    }
    // -1 asks for all remaining pages in one call; only SQLITE_DONE means that the whole database
    // was copied.
    int rc = sqlite3_backup_step(b, -1);
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE) {
        error = std::string("the copy failed: ") + sqlite3_errstr(rc);
        return false;
    }
    return true;
}

// A rename is sure to outlast a power cut only once the folder that holds the name is synced, not
// just the file.
bool sync_folder(const std::string &file)
{
    int fd = ::open(folder_of(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool ok = fd >= 0 && fsync(fd) == 0;
    if (fd >= 0)
        close(fd);
    return ok;
}

// Writes a copy of `from` as a single file at `file`, by way of FILE.part.
bool write_copy(sqlite3 *from, const std::string &file, std::string &error)
{
    std::string part = file + ".part";
    // A part left by an interrupted run would otherwise be opened as an existing database.
    unlink(part.c_str());
    {
        // This scope closes the copy before the rename, so no connection still holds the file
        // under its old name.
        connection to;
        if (!open(to, part, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error))
            return false;
        bool ok = copy(from, to.db, error);
        // The copy holds the source's mark of a write-ahead log; a backup is one file.
        if (ok && one(to.db, "PRAGMA journal_mode=DELETE") != "delete") {
            error = failure(to.db, part);
            ok = false;
        }
        if (!ok) {
            unlink(part.c_str());
            return false;
        }
    }
    if (rename(part.c_str(), file.c_str()) != 0 || !sync_folder(file)) {
        error = file + ": " + strerror(errno);
        unlink(part.c_str());
        return false;
    }
    return true;
}

}

bool backup_sqlite(const std::string &path, const std::string &file, std::string &summary,
                   std::string &error)
{
    connection from;
    // Checked first for the system's own reason, such as a missing file; the open below has no
    // CREATE flag, so a wrong path makes no empty database.
    if (access(path.c_str(), F_OK) != 0) {
        error = path + ": " + strerror(errno);
        return false;
    }
    if (!open(from, path, SQLITE_OPEN_READWRITE, error) || !write_copy(from.db, file, error))
        return false;
    connection check;
    if (!open(check, file, SQLITE_OPEN_READONLY, error))
        return false;
    // Counted in the finished copy, since the source may have gone on changing.
    summary = holding(check.db);
    return true;
}

bool restore_sqlite(const std::string &path, const std::string &file, std::string &summary,
                    std::string &error)
{
    connection from;
    if (access(file.c_str(), R_OK) != 0) {
        error = file + ": " + strerror(errno);
        return false;
    }
    if (!open(from, file, SQLITE_OPEN_READONLY, error))
        return false;
    // A whole database answers the single row "ok". A file that SQLite cannot read at all gives
    // "", and the message then has no detail in brackets.
    std::string check = one(from.db, "PRAGMA quick_check");
    if (check != "ok") {
        error = file + " is no whole SQLite database" + (check.empty() ? "" : " (" + check + ")");
        return false;
    }
    std::string version = one(from.db, "SELECT version FROM qz_schema");
    // An empty answer means the query failed, as when the table is missing. A table without rows
    // still counts as "0", so a backup with no sittings passes.
    if (version.empty() || one(from.db, "SELECT COUNT(*) FROM sittings").empty()) {
        error = file + " is no database of qz-server";
        return false;
    }
    // With a schema version of 7, backups of 7 and 6 pass and one of 8 is refused.
    if (atoll(version.c_str()) > schema_version()) {
        error = file + " is of a newer qz-server (schema version " + version + ")";
        return false;
    }
    // Must be asked before the open below, which may create the file.
    bool existed = access(path.c_str(), F_OK) == 0;
    connection to;
    if (!open(to, path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error))
        return false;
    // The order matters: `to` is overwritten only after its present content is whole under the
    // other name. A later restore replaces the .before-restore of an earlier one.
    if ((existed && !write_copy(to.db, path + ".before-restore", error)) ||
        !copy(from.db, to.db, error))
        return false;
    summary = holding(to.db) + (existed ? "; the database as it was is in " + path +
                                              ".before-restore"
                                        : "");
    return true;
}
