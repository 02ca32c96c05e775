// The accounts' sessions.
#include "store_parts.h"

// Clears out expired sessions in the same write transaction that adds the new one. The caller
// passes the token's hash, not the token.
bool store_new_session(store &s, const std::string &token_hash, const std::string &account,
                       const std::string &csrf, int64_t expires)
{
    std::vector<result> r;
    return run(s, txn::write,
               {{"DELETE FROM sessions WHERE expires <= $1", {utc_now()}},
                {"INSERT INTO sessions (token, account, csrf, expires) VALUES ($1, $2, $3, $4)",
                 {token_hash, account, csrf, expires}}},
               r);
}

// False means the database failed; a token that is unknown, expired or of a disabled account gives
// true with `found` false and `out` untouched.
bool store_session(store &s, const std::string &token_hash, int64_t now, session &out,
                   bool &found)
{
    std::vector<result> r;
    // The role and the disabled mark are read from the account at each lookup, so a change to
    // either applies to sessions already open.
    if (!run(s, txn::read,
             {{"SELECT s.csrf AS csrf, a.name AS name, a.role AS role FROM sessions s"
               " JOIN accounts a ON a.name = s.account"
               " WHERE s.token = $1 AND s.expires > $2 AND a.disabled = 0",
               {token_hash, now}}},
             r))
        return false;
    found = !r[0].rows.empty();
    if (found) {
        out.csrf = r[0].at(0, "csrf");
        out.token = token_hash;
        out.who.name = r[0].at(0, "name");
        out.who.is = role_named(r[0].at(0, "role"));
        out.who.disabled = false;
    }
    return true;
}

bool store_end_session(store &s, const std::string &token_hash)
{
    std::vector<result> r;
    return run(s, txn::write, {{"DELETE FROM sessions WHERE token = $1", {token_hash}}}, r);
}
