// The end of what the server keeps of a sitting: its deletion by an examiner, one sitting or
// every one of an examinee, and the purge of those older than the keeping period.
#include "store_parts.h"

namespace {

// Sittings deleted in one transaction, at most.
const size_t deleted_at_once = 200;

}

// Works in batches, each run as one write transaction. When a later batch fails the result is
// false, but the earlier batches stay deleted and gone already names them, so a caller can find
// gone filled after a failure. An id that is unknown, or that the reader may not read, is no
// error: it is just missing from gone.
bool store_delete(store &s, const reader &rd, const std::vector<std::string> &ids,
                  std::vector<std::string> &gone)
{
    gone.clear();
    const int64_t now = utc_now();
    for (size_t from = 0; from < ids.size(); from += deleted_at_once) {
        std::vector<statement> st;
        size_t to = std::min(ids.size(), from + deleted_at_once);
        // The id is kept first, for a sitting the reader may read; what it holds goes after
        // it, the sitting's row last.
        for (size_t k = from; k < to; k++) {
            // The id and the time are $1 and $2, the reader's values follow as $3 and $4.
            // Selecting from sittings means that no row is kept for an id that is absent or
            // unreadable.
            st.push_back({"INSERT INTO deleted (id, at) SELECT id, $2 FROM sittings WHERE id = $1"
                          " AND" QZ_READABLE("owner", "$3", "$4") " ON CONFLICT DO NOTHING",
                          read_by({ids[k], now}, rd)});
            // The first three deletes check the owner through the sittings row, so they would
            // match nothing if that row went before them; refusals carries an owner itself.
            for (const char *sql :
                 {"DELETE FROM answers WHERE sitting = $1 AND EXISTS (SELECT 1 FROM sittings"
                  " WHERE id = $1 AND" QZ_READABLE("owner", "$2", "$3") ")",
                  "DELETE FROM practice WHERE sitting = $1 AND EXISTS (SELECT 1 FROM sittings"
                  " WHERE id = $1 AND" QZ_READABLE("owner", "$2", "$3") ")",
                  "DELETE FROM pauses WHERE sitting = $1 AND EXISTS (SELECT 1 FROM sittings"
                  " WHERE id = $1 AND" QZ_READABLE("owner", "$2", "$3") ")",
                  "DELETE FROM refusals WHERE sitting = $1 AND" QZ_READABLE("owner", "$2", "$3"),
                  "DELETE FROM sittings WHERE id = $1 AND" QZ_READABLE("owner", "$2", "$3")})
                st.push_back({sql, read_by({ids[k]}, rd)});
        }
        std::vector<result> r;
        if (!run(s, txn::write, st, r))
            return false;
        // Six statements a sitting, one insert and five deletes. The last of each six is the
        // delete from sittings, whose count decides: for the second sitting of a batch that is
        // result 1 * 6 + 6 - 1 = 11.
        const size_t each = st.size() / (to - from);
        for (size_t k = from; k < to; k++)
            if (r[(k - from) * each + each - 1].changed > 0)
                gone.push_back(ids[k]);
    }
    return true;
}

bool store_examinee(store &s, const reader &rd, const std::string &id,
                    std::vector<std::string> &ids)
{
    std::vector<result> r;
    // t is the sitting given, o each sitting with the same name and birth, t itself among them.
    // Both must be readable, so an unreadable id yields an empty list and true, not a failure.
    if (!run(s, txn::read,
             {{"SELECT o.id AS id FROM sittings t JOIN sittings o ON o.name = t.name"
               " AND o.birth = t.birth WHERE t.id = $1 AND" QZ_READABLE("t.owner", "$2", "$3")
               " AND" QZ_READABLE("o.owner", "$2", "$3") " ORDER BY o.started, o.id",
               read_by({id}, rd)}},
             r))
        return false;
    ids.clear();
    for (size_t i = 0; i < r[0].rows.size(); i++)
        ids.push_back(r[0].at(i, "id"));
    return true;
}

bool store_keeping(store &s, int64_t &days)
{
    std::vector<result> r;
    if (!run(s, txn::read, {{"SELECT value FROM settings WHERE name = 'keep_days'", {}}}, r))
        return false;
    // No row means no keeping period, given as 0, on which purge_old deletes nothing.
    days = r[0].rows.empty() ? 0 : number(r[0].at(0, "value"));
    return true;
}

bool store_set_keeping(store &s, int64_t days)
{
    std::vector<result> r;
    return run(s, txn::write,
               {days > 0 ? statement{"INSERT INTO settings (name, value) VALUES ('keep_days', $1)"
                                     " ON CONFLICT (name) DO UPDATE SET value = $1",
                                     {std::to_string(days)}}
                         : statement{"DELETE FROM settings WHERE name = 'keep_days'", {}}},
               r);
}

bool store_purge(store &s, int64_t before, std::vector<std::string> &gone)
{
    reader all;
    all.all = true;
    gone.clear();
    // Each round reads the oldest sittings again from the start, without an offset, because the
    // round before has deleted those it read. A round that deletes nothing must end the loop, or
    // the same ids could come back for ever.
    for (;;) {
        std::vector<result> r;
        if (!run(s, txn::read,
                 {{"SELECT id FROM sittings WHERE started < $1 ORDER BY started, id LIMIT $2",
                   {before, int64_t(deleted_at_once)}}},
                 r))
            return false;
        std::vector<std::string> ids, piece;
        for (size_t i = 0; i < r[0].rows.size(); i++)
            ids.push_back(r[0].at(i, "id"));
        if (ids.empty())
            return true;
        if (!store_delete(s, all, ids, piece))
            return false;
        gone.insert(gone.end(), piece.begin(), piece.end());
        // A sitting that another server deleted meanwhile is gone all the same.
        if (piece.empty())
            return true;
    }
}
