// The examiner's password and sessions.
#include "store_parts.h"

bool store_password(store &s, std::string &hash)
{
    std::vector<result> r;
    if (!run(s, txn::read, {{"SELECT value FROM settings WHERE name = 'password'", {}}}, r))
        return false;
    hash = r[0].rows.empty() ? "" : r[0].at(0, "value");
    return true;
}

bool store_set_password(store &s, const std::string &hash)
{
    std::vector<result> r;
    return run(s, txn::write,
               {{"DELETE FROM settings WHERE name = 'password'", {}},
                {"INSERT INTO settings (name, value) VALUES ('password', $1)", {hash}},
                {"DELETE FROM sessions", {}}},
               r);
}

bool store_new_session(store &s, const std::string &token_hash, const std::string &csrf,
                       int64_t expires)
{
    std::vector<result> r;
    return run(s, txn::write,
               {{"DELETE FROM sessions WHERE expires <= $1", {utc_now()}},
                {"INSERT INTO sessions (token, csrf, expires) VALUES ($1, $2, $3)",
                 {token_hash, csrf, expires}}},
               r);
}

bool store_session(store &s, const std::string &token_hash, int64_t now, std::string &csrf)
{
    std::vector<result> r;
    if (!run(s, txn::read,
             {{"SELECT csrf FROM sessions WHERE token = $1 AND expires > $2", {token_hash, now}}},
             r))
        return false;
    csrf = r[0].rows.empty() ? "" : r[0].at(0, "csrf");
    return true;
}

bool store_end_session(store &s, const std::string &token_hash)
{
    std::vector<result> r;
    return run(s, txn::write, {{"DELETE FROM sessions WHERE token = $1", {token_hash}}}, r);
}
