// The statements on sittings and answers: what a page's message writes, and what the
// examiner's pages read. Every column is read by its name.
#include <algorithm>

#include "../driver/driver.h"
#include "store_parts.h"

namespace {

// An outcome as stored; a sitting whose outcome cannot be read counts as running.
sitting_outcome outcome_named(const std::string &name)
{
    sitting_outcome how = sitting_outcome::running;
    outcome_of_name(name, how);
    return how;
}

}

statement storing(const message &m)
{
    const sitting &o = m.opened;
    switch (m.kind) {
    case message_kind::open:
        return {"INSERT INTO sittings (id, name, group_name, birth, items, answer_key, program,"
                " version, started, ended, outcome, changed) VALUES ($1, $2, $3, $4, $5, $6, $7,"
                " $8, $9, 0, 'running', $10) ON CONFLICT DO NOTHING",
                {m.id, o.name, o.group, o.birth, m.items, o.key, o.program, o.version, o.start,
                 utc_now()}};
    case message_kind::answer: {
        // A sitting is only opened with this server's key.
        int64_t keyed = answer_key[m.item] - '0' == m.option;
        return {"INSERT INTO answers (sitting, item, choice, ms, keyed, stored) SELECT $1, $2, $3,"
                " $4, $5, $7 FROM sittings WHERE id = $1 AND items = $6 ON CONFLICT DO NOTHING",
                {m.id, int64_t(m.item), int64_t(m.option), m.ms, keyed, m.items, utc_now()}};
    }
    case message_kind::close:
        return {"UPDATE sittings SET outcome = $2, ended = $3, changed = $5"
                " WHERE id = $1 AND items = $4 AND outcome = 'running'",
                {m.id, std::string(outcome_name(m.how)), m.end, m.items, utc_now()}};
    }
    return {};
}

std::vector<statement> looking(const message &m)
{
    std::vector<statement> l = {
        {"SELECT items, answer_key, name, group_name, birth, started, program, version,"
         " outcome, ended FROM sittings WHERE id = $1",
         {m.id}}};
    if (m.kind == message_kind::answer)
        l.push_back({"SELECT choice, ms FROM answers WHERE sitting = $1 AND item = $2",
                     {m.id, int64_t(m.item)}});
    return l;
}

verdict judged(const message &m, const result *found)
{
    const result &r = found[0];
    if (r.rows.empty())
        return verdict::unknown;
    const sitting &o = m.opened;
    if (r.at(0, "items") != m.items)
        return verdict::other_items;
    switch (m.kind) {
    case message_kind::open:
        if (r.at(0, "answer_key") != o.key)
            return verdict::other_items;
        return r.at(0, "name") == o.name && r.at(0, "group_name") == o.group &&
                       r.at(0, "birth") == o.birth && number(r.at(0, "started")) == o.start &&
                       r.at(0, "program") == o.program && r.at(0, "version") == o.version
                   ? verdict::repeated
                   : verdict::conflict;
    case message_kind::answer: {
        const result &a = found[1];
        if (a.rows.empty())
            return verdict::unavailable;   // not stored, and yet nothing in its way: try again
        return number(a.at(0, "choice")) == m.option && number(a.at(0, "ms")) == m.ms
                   ? verdict::repeated
                   : verdict::conflict;
    }
    case message_kind::close:
        return outcome_named(r.at(0, "outcome")) == m.how && number(r.at(0, "ended")) == m.end
                   ? verdict::repeated
                   : verdict::conflict;
    }
    return verdict::unavailable;
}

// The summaries' columns and join, the same for the whole range and for what changed in it.
// The series of an item is its index divided by twelve.
#define SUMMARIES                                                                       \
    "SELECT s.id AS id, s.name AS name, s.group_name AS group_name,"                    \
    " s.started AS started, s.ended AS ended, s.outcome AS outcome,"                    \
    " COUNT(a.item) AS answered,"                                                       \
    " COALESCE(SUM(CASE WHEN a.item / 12 = 0 THEN a.keyed ELSE 0 END), 0) AS a,"        \
    " COALESCE(SUM(CASE WHEN a.item / 12 = 1 THEN a.keyed ELSE 0 END), 0) AS b,"        \
    " COALESCE(SUM(CASE WHEN a.item / 12 = 2 THEN a.keyed ELSE 0 END), 0) AS c,"        \
    " COALESCE(SUM(CASE WHEN a.item / 12 = 3 THEN a.keyed ELSE 0 END), 0) AS d,"        \
    " COALESCE(SUM(CASE WHEN a.item / 12 = 4 THEN a.keyed ELSE 0 END), 0) AS e"         \
    " FROM sittings s LEFT JOIN answers a ON a.sitting = s.id"                          \
    " WHERE s.started >= $1 AND s.started < $2"
#define SUMMARIES_ORDER                                                                 \
    " GROUP BY s.id, s.name, s.group_name, s.started, s.ended, s.outcome"               \
    " ORDER BY s.started DESC, s.id"

bool store_summaries(store &s, int64_t from, int64_t to, int64_t since,
                     std::vector<summary> &out)
{
    // What changed is found by the times the rows were stored, each by its own index: the
    // sittings opened or ended since, and those with an answer stored since.
    std::vector<result> r;
    if (!run(s, txn::read,
             {since <= 0 ? statement{SUMMARIES SUMMARIES_ORDER, {from, to}}
                         : statement{SUMMARIES " AND s.id IN (SELECT id FROM sittings WHERE"
                                     " changed >= $3 UNION SELECT sitting FROM answers WHERE"
                                     " stored >= $3)" SUMMARIES_ORDER,
                                     {from, to, since}}},
             r))
        return false;
    const char *const series_columns[series_count] = {"a", "b", "c", "d", "e"};
    out.clear();
    for (size_t i = 0; i < r[0].rows.size(); i++) {
        const result &q = r[0];
        summary m;
        m.id = q.at(i, "id");
        m.name = q.at(i, "name");
        m.group = q.at(i, "group_name");
        m.start = number(q.at(i, "started"));
        m.end = number(q.at(i, "ended"));
        m.how = outcome_named(q.at(i, "outcome"));
        m.answered = int16_t(number(q.at(i, "answered")));
        for (int k = 0; k < series_count; k++)
            m.score[k] = int16_t(number(q.at(i, series_columns[k])));
        out.push_back(m);
    }
    return true;
}

namespace {

// Records from rows of sittings and of their answers, both in the order of the sittings' ids.
void assemble(const result &sittings, const result &answers, std::vector<sitting> &out)
{
    out.clear();
    size_t a = 0;
    for (size_t i = 0; i < sittings.rows.size(); i++) {
        sitting s;
        s.id = sittings.at(i, "id");
        s.name = sittings.at(i, "name");
        s.group = sittings.at(i, "group_name");
        s.birth = sittings.at(i, "birth");
        s.items = sittings.at(i, "items");
        s.key = sittings.at(i, "answer_key");
        s.program = sittings.at(i, "program");
        s.version = sittings.at(i, "version");
        s.start = number(sittings.at(i, "started"));
        s.end = number(sittings.at(i, "ended"));
        s.how = outcome_named(sittings.at(i, "outcome"));
        bool given[item_count] = {};
        for (; a < answers.rows.size() && answers.at(a, "sitting") == s.id; a++) {
            int64_t item = number(answers.at(a, "item"));
            if (item < 0 || item >= item_count)
                continue;
            given[item] = true;
            s.option[item] = int8_t(number(answers.at(a, "choice")));
            s.ms[item] = number(answers.at(a, "ms"));
        }
        // A record holds the answers up to the first one missing (still on its way).
        while (s.answered < item_count && given[s.answered])
            s.answered++;
        out.push_back(s);
    }
}

}

bool store_records(store &s, int64_t from, int64_t to, place &after, int64_t n,
                   std::vector<sitting> &out)
{
    // The page of sittings is chosen once, in a subquery that both statements share, and the
    // answers come in the order of its sittings, as assemble() takes them.
    std::vector<result> r;
    if (!run(s, txn::read,
             {{"SELECT id, name, group_name, birth, items, answer_key, program, version, started,"
               " ended, outcome FROM sittings WHERE started >= $1 AND started < $2"
               " AND (started, id) > ($3, $4) ORDER BY started, id LIMIT $5",
               {from, to, after.start, after.id, n}},
              {"SELECT a.sitting AS sitting, a.item AS item, a.choice AS choice, a.ms AS ms"
               " FROM (SELECT id, started FROM sittings WHERE started >= $1 AND started < $2"
               " AND (started, id) > ($3, $4) ORDER BY started, id LIMIT $5) s"
               " JOIN answers a ON a.sitting = s.id ORDER BY s.started, s.id, a.item",
               {from, to, after.start, after.id, n}}},
             r))
        return false;
    assemble(r[0], r[1], out);
    if (!out.empty())
        after = {out.back().start, out.back().id};
    return true;
}

bool store_record(store &s, const std::string &id, std::vector<sitting> &out)
{
    std::vector<result> r;
    if (!run(s, txn::read,
             {{"SELECT id, name, group_name, birth, items, answer_key, program, version, started,"
               " ended, outcome FROM sittings WHERE id = $1",
               {id}},
              {"SELECT sitting, item, choice, ms FROM answers WHERE sitting = $1 ORDER BY item",
               {id}}},
             r))
        return false;
    assemble(r[0], r[1], out);
    return true;
}

bool store_ready(store &s)
{
    std::vector<result> r;
    return run(s, txn::read, {{"SELECT version FROM qz_schema", {}}}, r);
}

bool store_put(store &s, const std::vector<sitting> &sittings, counts &added)
{
    std::vector<statement> st;
    std::vector<message_kind> kinds;
    auto add = [&](const message &m) {
        st.push_back(storing(m));
        kinds.push_back(m.kind);
    };
    for (const sitting &one : sittings) {
        message open;
        open.id = one.id;
        open.items = one.items;
        open.opened = one;
        add(open);
        for (int16_t i = 0; i < item_count; i++)
            if (one.option[i] != 0) {
                message a;
                a.kind = message_kind::answer;
                a.id = one.id;
                a.items = one.items;
                a.item = i;
                a.option = one.option[i];
                a.ms = one.ms[i];
                add(a);
            }
        if (one.how != sitting_outcome::running) {
            message close;
            close.kind = message_kind::close;
            close.id = one.id;
            close.items = one.items;
            close.how = one.how;
            close.end = one.end;
            add(close);
        }
    }
    std::vector<result> r;
    if (!run(s, txn::write, st, r))
        return false;
    for (size_t i = 0; i < st.size(); i++) {
        added.sittings += kinds[i] == message_kind::open ? r[i].changed : 0;
        added.answers += kinds[i] == message_kind::answer ? r[i].changed : 0;
    }
    return true;
}
