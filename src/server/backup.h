// Backups of an SQLite database, taken while a server writes to it, and their restoring.
#ifndef QZ_SERVER_BACKUP_H
#define QZ_SERVER_BACKUP_H

#include <string>

// Copies the SQLite file at `path` into `file`, whole as of the moment the copy begins, while
// other processes go on writing: the copy is written beside `file` and takes its name only
// when it is whole and synced. A single file, with no log beside it. False, with `error`
// saying why, when it cannot; then `file` is as it was. `summary` tells what the copy holds.
bool backup_sqlite(const std::string &path, const std::string &file, std::string &summary,
                   std::string &error);

// Puts the backup `file` in the place of the database at `path`, after checking that it is a
// whole database of a qz-server of this schema or an older one; the database as it was is
// kept beside it, as PATH.before-restore. False, with `error`, when it cannot: then the
// database is as it was.
bool restore_sqlite(const std::string &path, const std::string &file, std::string &summary,
                    std::string &error);

#endif
