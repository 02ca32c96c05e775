// The audit log's rows, and the sittings each concerns in a table of their own, one row a
// sitting, so that an export of many sittings is many short rows and the rows of one sitting
// are found by its index.
#include "audit.h"

#include <mutex>

#include "secrets.h"
#include "store_parts.h"

namespace {

const char *const names[] = {
    "sign-in",         "sign-in-failed",   "sign-out",        "view",
    "list-view",       "analysis-view",
    "export",          "deletion",         "account-added",   "account-disabled",
    "account-enabled", "password-reset",   "password-changed", "password-change-failed",
    "audit-export",    "resume",           "class-opened",    "class-ended",
    "purge",           "keeping-set",
};

// The most sittings one statement adds, as a power of two: 2^9 = 512, a piece of an export,
// within the parameters both databases take.
const size_t max_audit_rows_log2 = 9;

// The statement that adds 2^k sittings ($2 on) to the row $1, made once for each k.
const char *adding(size_t k)
{
    static std::string made[max_audit_rows_log2 + 1];
    static std::once_flag once[max_audit_rows_log2 + 1];
    std::call_once(once[k], [k] {
        std::string &q = made[k];
        q = "INSERT INTO audit_sittings (entry, sitting) VALUES ";
        for (size_t n = 0; n < size_t(1) << k; n++)
            q += (n ? ", ($1, $" : "($1, $") + std::to_string(n + 2) + ")";
        q += " ON CONFLICT DO NOTHING";
    });
    return made[k].c_str();
}

// Statements that add the sittings to the row `id`: an export's piece of hundreds in a few
// statements of many rows each, as many as the bits of their count, not a statement a
// sitting.
void add_sittings(std::vector<statement> &st, const std::string &id,
                  const std::vector<std::string> &sittings)
{
    size_t at = 0;
    for (size_t k = max_audit_rows_log2 + 1; k-- > 0;)
        while (sittings.size() - at >= size_t(1) << k) {
            statement one{adding(k), {id}};
            for (size_t n = 0; n < size_t(1) << k; n++)
                one.params.push_back(sittings[at++]);
            st.push_back(std::move(one));
        }
}

}

const char *act_name(act a)
{
    return names[size_t(a)];
}

bool store_audit_once(store &s, const std::string &id, const std::string &account,
                      const std::string &address, act what,
                      const std::vector<std::string> &sittings, const std::string &detail)
{
    std::vector<statement> st = {
        {"INSERT INTO audit (id, at, account, address, action, detail)"
         " VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT DO NOTHING",
         {id, utc_now(), account, address, std::string(act_name(what)), detail}}};
    add_sittings(st, id, sittings);
    std::vector<result> r;
    return run(s, txn::write, st, r);
}

bool store_audit(store &s, const std::string &account, const std::string &address, act what,
                 const std::vector<std::string> &sittings, const std::string &detail,
                 std::string *id)
{
    std::string entry = random_token().substr(0, 32);
    if (!store_audit_once(s, entry, account, address, what, sittings, detail))
        return false;
    if (id)
        *id = entry;
    return true;
}

bool store_audit_more(store &s, const std::string &id, const std::vector<std::string> &sittings)
{
    std::vector<statement> st;
    add_sittings(st, id, sittings);
    std::vector<result> r;
    return st.empty() || run(s, txn::write, st, r);
}

bool store_audit_rows(store &s, const std::string &sitting, audit_place &before, int64_t n,
                      std::vector<audit_row> &out)
{
    // The page of rows is chosen once, in a subquery that both statements share; the
    // sittings come in the order of its rows.
    std::vector<result> r;
    if (!run(s, txn::read,
             {{"SELECT id, at, account, address, action, detail FROM audit"
               " WHERE (at, id) < ($1, $2) AND ($3 = '' OR id IN (SELECT entry FROM"
               " audit_sittings WHERE sitting = $3)) ORDER BY at DESC, id DESC LIMIT $4",
               {before.at, before.id, sitting, n}},
              {"SELECT a.id AS id, s.sitting AS sitting FROM (SELECT id, at FROM audit"
               " WHERE (at, id) < ($1, $2) AND ($3 = '' OR id IN (SELECT entry FROM"
               " audit_sittings WHERE sitting = $3)) ORDER BY at DESC, id DESC LIMIT $4) a"
               " JOIN audit_sittings s ON s.entry = a.id ORDER BY a.at DESC, a.id DESC,"
               " s.sitting",
               {before.at, before.id, sitting, n}}},
             r))
        return false;
    out.clear();
    size_t k = 0;
    for (size_t i = 0; i < r[0].rows.size(); i++) {
        audit_row row;
        row.id = r[0].at(i, "id");
        row.at = number(r[0].at(i, "at"));
        row.account = r[0].at(i, "account");
        row.address = r[0].at(i, "address");
        row.what = r[0].at(i, "action");
        row.detail = r[0].at(i, "detail");
        for (; k < r[1].rows.size() && r[1].at(k, "id") == row.id; k++)
            row.sittings.push_back(r[1].at(k, "sitting"));
        out.push_back(row);
    }
    if (!out.empty())
        before = {out.back().at, out.back().id};
    return true;
}
