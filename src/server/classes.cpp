// The class sessions: opened, read and ended by the examiner's pages, and looked up by the
// code a class's link carries.
#include "store_parts.h"

namespace {

// Reads columns by name, so each query that feeds it must give all eight under these names. The
// count of sittings is not among them; store_classes adds it.
class_session class_of(const result &r, size_t row)
{
    class_session c;
    c.code = r.at(row, "code");
    c.owner = r.at(row, "owner");
    c.group = r.at(row, "group_name");
    c.day = r.at(row, "day");
    c.opens = number(r.at(row, "opens"));
    c.closes = number(r.at(row, "closes"));
    c.ended = number(r.at(row, "ended"));
    c.limit_ms = number(r.at(row, "limit_ms"));
    return c;
}

}

bool class_open(const class_session &c, int64_t now)
{
    // The closing moment itself is outside. When one day's session closes at the midnight at which
    // the next day's opens, only the later one is open at that instant.
    return c.ended == 0 && c.opens <= now && now < c.closes;
}

bool store_open_class(store &s, const class_session &c, bool &added)
{
    std::vector<result> r;
    if (!run(s, txn::write,
             {{"INSERT INTO classes (code, owner, group_name, day, opens, closes, limit_ms)"
               " VALUES ($1, $2, $3, $4, $5, $6, $7) ON CONFLICT DO NOTHING",
               {c.code, c.owner, c.group, c.day, c.opens, c.closes, c.limit_ms}}},
             r))
        return false;
    // A code already taken inserts nothing and is no failure: the call returns true with `added`
    // false, and open_class then draws another code.
    added = r[0].changed > 0;
    return true;
}

// True means only that the query ran. For an unknown code `found` is false and `out` is left as it
// was. No reader is asked for here, unlike in the calls below.
bool store_class(store &s, const std::string &code, class_session &out, bool &found)
{
    std::vector<result> r;
    if (!run(s, txn::read,
             {{"SELECT code, owner, group_name, day, opens, closes, ended, limit_ms FROM classes"
               " WHERE code = $1",
               {code}}},
             r))
        return false;
    found = !r[0].rows.empty();
    if (found)
        out = class_of(r[0], 0);
    return true;
}

// Gives the sessions that close after `from`. send_classes passes today's midnight, so yesterday's
// session, closing at exactly that moment, is left out, while one ended early today still appears.
// The query's own value is $1, and the reader's condition takes the numbers after it.
bool store_classes(store &s, const reader &rd, int64_t from, std::vector<class_session> &out)
{
    std::vector<result> r;
    if (!run(s, txn::read,
             {{"SELECT c.code AS code, c.owner AS owner, c.group_name AS group_name,"
               " c.day AS day, c.opens AS opens, c.closes AS closes, c.ended AS ended,"
               " c.limit_ms AS limit_ms, (SELECT COUNT(*) FROM sittings WHERE class = c.code)"
               " AS sittings FROM classes c WHERE c.closes > $1 AND"
               QZ_READABLE("c.owner", "$2", "$3") " ORDER BY c.opens, c.group_name, c.code",
               read_by({from}, rd)}},
             r))
        return false;
    out.clear();
    for (size_t i = 0; i < r[0].rows.size(); i++) {
        out.push_back(class_of(r[0], i));
        out.back().sittings = number(r[0].at(i, "sittings"));
    }
    return true;
}

// The condition ended = 0 keeps the first end time: ending a session again changes nothing.
// `changed` is also false for an unknown code or a session this reader may not touch, and the
// three cases look the same to the caller.
bool store_end_class(store &s, const reader &rd, const std::string &code, bool &changed)
{
    int64_t n = 0;
    bool ok = run_change(s,
                         {"UPDATE classes SET ended = $2 WHERE code = $1 AND ended = 0 AND"
                          QZ_READABLE("owner", "$3", "$4"),
                          read_by({code, utc_now()}, rd)},
                         n);
    changed = n > 0;
    return ok;
}

// Unlike ending, this does not look at `ended`, so the limit of an ended session can still be set.
// A limit of 0 stands for none.
bool store_class_limit(store &s, const reader &rd, const std::string &code, int64_t ms,
                       bool &changed)
{
    int64_t n = 0;
    bool ok = run_change(s,
                         {"UPDATE classes SET limit_ms = $2 WHERE code = $1 AND"
                          QZ_READABLE("owner", "$3", "$4"),
                          read_by({code, ms}, rd)},
                         n);
    changed = n > 0;
    return ok;
}
