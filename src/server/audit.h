// The audit log: who did what to which sittings, when and from where, in the database, where
// the pages only ever add to it. A row names the account and the sittings by their ids, never
// an examinee by name.
#ifndef QZ_SERVER_AUDIT_H
#define QZ_SERVER_AUDIT_H

#include <stdint.h>

#include <string>
#include <vector>

struct store;

// What was done.
enum class act {
    sign_in,
    sign_in_failed,    // a wrong password, a name of no account, a disabled account
    sign_out,
    view,              // one sitting's record shown
    list_view,         // the live list, once a session and range shown (store_audit_once)
    analysis_view,     // the analysis, once a session and day (store_audit_once)
    export_records,    // records downloaded (CSV or JSON)
    deletion,          // sittings deleted
    account_added,
    account_disabled,
    account_enabled,
    password_reset,    // an examiner's, by an administrator
    password_changed,  // the account's own, by the account
    password_change_failed,   // the account's own, with a wrong current password
    audit_export,      // the audit log downloaded
    resume,            // a sitting cut off let go on at a page, with a new secret
    class_opened,      // a class session opened (its code, group and day in the detail)
    class_ended,       // a class session ended by the examiner
    purge,             // sittings past the keeping period deleted by the server
    keeping_set,       // the keeping period set (its days in the detail, 0 for none)
};

const char *act_name(act a);

struct audit_row {
    std::string id;          // random, for reading the log in pieces
    int64_t at = 0;          // milliseconds since 1970 UTC, by the server's clock
    std::string account;     // who: the account signed in, or the one a sign-in named; ""
    std::string address;     // the client's address
    std::string what;        // act_name()
    std::string detail;      // the account changed, the format and range of an export
    std::vector<std::string> sittings;   // the ids of the sittings it concerns
};

// Adds a row with the server's time (and, when `id` is given, its id there). False when the
// database failed: the caller then does not do what the row would record (a view, an
// export), or says that it failed.
bool store_audit(store &s, const std::string &account, const std::string &address, act what,
                 const std::vector<std::string> &sittings, const std::string &detail,
                 std::string *id = nullptr);

// Adds the row `id` unless it is there, and the sittings it does not yet name: a row of what
// one session was shown many times over.
bool store_audit_once(store &s, const std::string &id, const std::string &account,
                      const std::string &address, act what,
                      const std::vector<std::string> &sittings, const std::string &detail);

// Adds sittings to a row already written: the pieces of an export as they go out.
bool store_audit_more(store &s, const std::string &id, const std::vector<std::string> &sittings);

// The rows before `before` (all when it is the default), newest first, up to `n`; with a
// sitting, only the rows that concern it.
struct audit_place {
    int64_t at = INT64_MAX;
    std::string id;
};
bool store_audit_rows(store &s, const std::string &sitting, audit_place &before, int64_t n,
                      std::vector<audit_row> &out);

#endif
