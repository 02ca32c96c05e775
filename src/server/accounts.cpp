// The accounts of the examiner's pages.
#include "store_parts.h"

const char *role_name(role r)
{
    return r == role::administrator ? "administrator" : "examiner";
}

// Anything but the exact administrator name, an unknown role included, reads as examiner, so a bad
// value in the table cannot raise an account's rights.
role role_named(const std::string &name)
{
    return name == role_name(role::administrator) ? role::administrator : role::examiner;
}

// The role counts only while the account is enabled: a disabled administrator loses `all` as well
// as its name.
reader reader_of(const account &a)
{
    reader r;
    r.all = a.is == role::administrator && !a.disabled;
    r.account = a.disabled ? "" : a.name;
    return r;
}

namespace {

// The pages change examiners' accounts only.
std::string examiner()
{
    return role_name(role::examiner);
}

account account_of(const result &r, size_t row)
{
    account a;
    a.name = r.at(row, "name");
    a.is = role_named(r.at(row, "role"));
    a.disabled = number(r.at(row, "disabled")) != 0;
    return a;
}

}

bool store_accounts(store &s, std::vector<account> &out)
{
    std::vector<result> r;
    if (!run(s, txn::read, {{"SELECT name, role, disabled FROM accounts ORDER BY name", {}}}, r))
        return false;
    // Cleared only once the query has succeeded, so a failed call leaves the caller's list as it
    // was.
    out.clear();
    for (size_t i = 0; i < r[0].rows.size(); i++)
        out.push_back(account_of(r[0], i));
    return true;
}

// True means only that the query ran. For an unknown name `found` is false and `a` and `hash` keep
// what they held, so test `found` before using them.
bool store_account(store &s, const std::string &name, account &a, std::string &hash,
                   bool &found)
{
    std::vector<result> r;
    if (!run(s, txn::read,
             {{"SELECT name, role, disabled, password FROM accounts WHERE name = $1", {name}}},
             r))
        return false;
    found = !r[0].rows.empty();
    if (found) {
        a = account_of(r[0], 0);
        hash = r[0].at(0, "password");
    }
    return true;
}

bool store_account_count(store &s, int64_t &n)
{
    std::vector<result> r;
    if (!run(s, txn::read, {{"SELECT COUNT(*) AS n FROM accounts", {}}}, r))
        return false;
    n = number(r[0].at(0, "n"));
    return true;
}

// A name already taken is no error: the conflict clause inserts nothing, the count of changed rows
// is 0, and the call returns true with `added` false.
bool store_add_account(store &s, const account &a, const std::string &hash, bool &added)
{
    std::vector<result> r;
    if (!run(s, txn::write,
             {{"INSERT INTO accounts (name, role, password, disabled) VALUES ($1, $2, $3, $4)"
               " ON CONFLICT DO NOTHING",
               {a.name, std::string(role_name(a.is)), hash, int64_t(a.disabled)}}},
             r))
        return false;
    added = r[0].changed == 1;
    return true;
}

// The DELETE runs even when the UPDATE matched no row, so it tests the role again; otherwise
// naming an administrator would leave the password alone but end that account's sessions. The
// parameters are numbered per statement: $2 is the hash in the first and the role in the second.
bool store_reset_examiner(store &s, const std::string &name, const std::string &hash,
                          bool &changed)
{
    std::vector<result> r;
    if (!run(s, txn::write,
             {{"UPDATE accounts SET password = $2 WHERE name = $1 AND role = $3",
               {name, hash, examiner()}},
              {"DELETE FROM sessions WHERE account = $1 AND EXISTS (SELECT 1 FROM accounts"
               " WHERE name = $1 AND role = $2)",
               {name, examiner()}}},
             r))
        return false;
    changed = r[0].changed == 1;
    return true;
}

// `was` is the stored hash the caller checked the current password against, not the password
// itself. If another change got in between, the UPDATE matches no row and `changed` is false. The
// DELETE looks for the new hash, so after such a miss it ends no sessions; otherwise it ends all
// of the account's but the one whose token is `kept`.
bool store_change_password(store &s, const std::string &name, const std::string &was,
                           const std::string &hash, const std::string &kept, bool &changed)
{
    std::vector<result> r;
    if (!run(s, txn::write,
             {{"UPDATE accounts SET password = $2 WHERE name = $1 AND password = $3",
               {name, hash, was}},
              {"DELETE FROM sessions WHERE account = $1 AND token <> $2 AND EXISTS (SELECT 1"
               " FROM accounts WHERE name = $1 AND password = $3)",
               {name, kept, hash}}},
             r))
        return false;
    changed = r[0].changed == 1;
    return true;
}

bool store_disable_examiner(store &s, const std::string &name, bool disabled, bool &changed)
{
    std::vector<result> r;
    // Sessions are deleted only when $2 is 1, so enabling an account ends none, and an
    // administrator's name matches neither statement.
    if (!run(s, txn::write,
             {{"UPDATE accounts SET disabled = $2 WHERE name = $1 AND role = $3",
               {name, int64_t(disabled), examiner()}},
              {"DELETE FROM sessions WHERE account = $1 AND $2 = 1 AND EXISTS (SELECT 1"
               " FROM accounts WHERE name = $1 AND role = $3)",
               {name, int64_t(disabled), examiner()}}},
             r))
        return false;
    changed = r[0].changed == 1;
    return true;
}
