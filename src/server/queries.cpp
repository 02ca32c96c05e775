// The statements on sittings and answers: what a page's part of a record writes, and what the
// examiner's pages read. Every column is read by its name.
#include <algorithm>

#include "../driver/driver.h"
#include "secrets.h"
#include "store_parts.h"

namespace {

// An outcome as stored; a sitting whose outcome cannot be read counts as running.
sitting_outcome outcome_named(const std::string &name)
{
    sitting_outcome how = sitting_outcome::running;
    outcome_of_name(name, how);
    return how;
}

// The sitting as a part's header gives it ($1 the id, $2 to $9 the rest: header()), for the
// statements that add to it. A macro, so that each statement stays one string literal.
#define QZ_SAME_SITTING                                                                    \
    "id = $1 AND items = $2 AND answer_key = $3 AND name = $4 AND group_name = $5"         \
    " AND birth = $6 AND started = $7 AND program = $8 AND version = $9"

std::vector<value> header(const sitting &s)
{
    return {s.id, s.items, s.key, s.name, s.group, s.birth, s.start, s.program, s.version};
}

std::vector<value> with(std::vector<value> v, std::initializer_list<value> more)
{
    v.insert(v.end(), more);
    return v;
}

bool ends(sitting_outcome how)
{
    return how != sitting_outcome::running;
}

// A way of answering as stored; one it does not know reads as the keys.
answer_via via_stored(const std::string &text)
{
    int64_t k = number(text);
    return k >= 0 && k <= int64_t(answer_via::touch) ? answer_via(k) : answer_via::keys;
}

// The hash a secret is kept as; for none, a text that no kept hash (nor '') can be.
std::string kept(const std::string &secret)
{
    return secret.empty() ? "-" : token_hash(secret);
}

// The secret of a sitting the examiner has let be resumed, until a page is given a new one:
// no page's secret matches it.
const char *const handing = "handing";

}

std::vector<value> read_by(std::vector<value> v, const reader &r)
{
    v.insert(v.end(), {int64_t(r.all), r.account});
    return v;
}

std::vector<statement> storing(const part &p)
{
    const sitting &s = p.s;
    // When each row is stored, by the server's clock, for the examiner's list to ask for what
    // changed.
    const int64_t now = utc_now();
    std::vector<statement> st;
    // A sitting opens only in a class session open now, and takes the session's owner.
    // Its time runs from when the server first hears of it, by the server's clock, for the
    // limit its page set or its session's, the shorter: a page cannot take more than the
    // examiner gave the class.
    const std::string presented = kept(p.secret), given = kept(p.given);
    if (p.from == 0) {
        st.push_back({"INSERT INTO sittings (id, items, answer_key, name, group_name, birth,"
                      " started, program, version, ended, outcome, changed, deadline, secret,"
                      " owner, class) SELECT $1, $2, $3, $4, $5, $6, $7, $8, $9, 0, 'running',"
                      " $10, CASE WHEN $11 > 0 AND (c.limit_ms = 0 OR $11 <= c.limit_ms)"
                      " THEN $10 + $11 WHEN c.limit_ms > 0 THEN $10 + c.limit_ms ELSE 0 END, $12,"
                      " c.owner, c.code FROM classes c WHERE c.code = $13 AND c.ended = 0"
                      " AND c.opens <= $10 AND c.closes > $10 AND NOT EXISTS"
                      " (SELECT 1 FROM deleted WHERE id = $1) ON CONFLICT DO NOTHING",
                      with(header(s), {now, s.time_limit_ms, given, p.code})});
        // The opening again without the secret, its reply lost: the sitting is given the new
        // secret while it is young and holds nothing but its opening.
        st.push_back({"UPDATE sittings SET secret = $10 WHERE " QZ_SAME_SITTING
                      " AND secret <> $12 AND outcome = 'running' AND resume = 0"
                      " AND changed >= $11"
                      " AND NOT EXISTS (SELECT 1 FROM answers WHERE sitting = $1)",
                      with(header(s), {given, now - reopen_ms, presented})});
    }
    // An answer is stored only after the one before it, so that a sitting's answers are
    // always its first ones, and the writer looks up one answer in the index for it instead
    // of counting all before it; and only while the sitting has not ended (or is only said
    // to be interrupted).
    for (int16_t i = p.from; i < s.answered; i++) {
        std::vector<value> v = header(s);
        int64_t keyed = s.key[size_t(i)] - '0' == s.option[i];
        for (value x : {value(int64_t(i)), value(int64_t(s.option[i])), value(s.ms[i]),
                        value(keyed), value(now), value(int64_t(s.via[i])), value(presented),
                        value(given)})
            v.push_back(x);
        st.push_back({"INSERT INTO answers (sitting, item, choice, ms, keyed, stored, via)"
                      " SELECT $1, $10, $11, $12, $13, $14, $15 WHERE EXISTS (SELECT 1 FROM"
                      " sittings WHERE " QZ_SAME_SITTING
                      " AND outcome IN ('running', 'interrupted') AND secret IN ($16, $17))"
                      " AND ($10 = 0 OR EXISTS (SELECT 1 FROM answers WHERE sitting = $1"
                      " AND item = $10 - 1)) ON CONFLICT DO NOTHING",
                      v});
    }
    // The practice and the pauses come whole in every part: what is stored already stays,
    // but a pause's resumption, which comes later than the pause.
    for (size_t n = 0; n < s.practice.size(); n++) {
        const practice_answer &a = s.practice[n];
        st.push_back({"INSERT INTO practice (sitting, n, item, choice, attempt, ms, via)"
                      " SELECT $1, $10, $11, $12, $13, $14, $15 WHERE EXISTS (SELECT 1 FROM"
                      " sittings WHERE " QZ_SAME_SITTING " AND secret IN ($16, $17))"
                      " ON CONFLICT DO NOTHING",
                      with(header(s), {int64_t(n), int64_t(a.item), int64_t(a.option),
                                       int64_t(a.tries), a.ms, int64_t(a.via), presented,
                                       given}),
                      true});
    }
    for (size_t n = 0; n < s.pauses.size(); n++) {
        const sitting_pause &pause = s.pauses[n];
        st.push_back({"INSERT INTO pauses (sitting, n, item, paused, resumed)"
                      " SELECT $1, $10, $11, $12, $13 WHERE EXISTS (SELECT 1 FROM sittings WHERE "
                      QZ_SAME_SITTING " AND secret IN ($14, $15)) ON CONFLICT (sitting, n)"
                      " DO UPDATE SET resumed = excluded.resumed WHERE pauses.resumed = 0",
                      with(header(s), {int64_t(n), int64_t(pause.at), pause.from, pause.to,
                                       presented, given}),
                      true});
    }
    // A sitting resumed after its page said it was interrupted runs again: the part's last
    // pause is the interruption stored, the examiner let it be resumed, and it has been taken
    // up. Its time stood still from when the server heard of the interruption.
    if (s.how == sitting_outcome::running && !s.pauses.empty() && s.pauses.back().to != 0)
        st.push_back({"UPDATE sittings SET outcome = 'running', ended = 0, resume = 0,"
                      " deadline = CASE WHEN deadline > 0 THEN deadline + $11 - changed"
                      " ELSE 0 END, changed = $11"
                      " WHERE " QZ_SAME_SITTING " AND outcome = 'interrupted' AND resume = 1"
                      " AND ended = $10 AND secret IN ($12, $13)",
                      with(header(s), {s.pauses.back().from, now, presented, given}), true});
    // The end, over a running sitting or one only said to be interrupted, when the sitting
    // holds as many answers as the part says it has.
    if (ends(s.how)) {
        std::vector<value> v = header(s);
        for (value x : {value(std::string(outcome_name(s.how))), value(s.end),
                        value(int64_t(s.answered)), value(now), value(presented), value(given)})
            v.push_back(x);
        st.push_back({"UPDATE sittings SET outcome = $10, ended = $11, changed = $13"
                      " WHERE " QZ_SAME_SITTING " AND secret IN ($14, $15)"
                      " AND (outcome = 'running' OR (outcome = 'interrupted'"
                      " AND $10 <> 'interrupted'))"
                      " AND (SELECT COUNT(*) FROM answers WHERE sitting = $1) = $12",
                      v});
    }
    // Last, what the reply tells the page: when its time is up.
    st.push_back({"SELECT deadline FROM sittings WHERE id = $1", {s.id}, true});
    return st;
}

int64_t deadline_of(const result &last)
{
    return last.rows.empty() ? 0 : number(last.at(0, "deadline"));
}

std::vector<statement> looking(const part &p)
{
    return {{"SELECT items, answer_key, name, group_name, birth, started, program, version,"
             " outcome, ended, secret FROM sittings WHERE id = $1",
             {p.s.id}},
            {"SELECT item, choice, ms FROM answers WHERE sitting = $1 AND item >= $2"
             " ORDER BY item",
             {p.s.id, int64_t(p.from)}},
            {"SELECT id FROM deleted WHERE id = $1", {p.s.id}}};
}

verdict judged(const part &p, const result *found, bool changed)
{
    const sitting &s = p.s;
    const result &r = found[0], &a = found[1];
    if (!found[2].rows.empty())
        return verdict::deleted;
    if (r.rows.empty())
        return p.from == 0 ? verdict::no_class : verdict::unknown;
    if (r.at(0, "items") != s.items || r.at(0, "answer_key") != s.key)
        return verdict::other_items;
    if (r.at(0, "name") != s.name || r.at(0, "group_name") != s.group ||
        r.at(0, "birth") != s.birth || number(r.at(0, "started")) != s.start ||
        r.at(0, "program") != s.program || r.at(0, "version") != s.version)
        return verdict::conflict;
    const std::string &secret = r.at(0, "secret");
    if (secret != kept(p.secret) && secret != kept(p.given))
        return verdict::not_yours;
    // Each of the part's answers is stored, and as the part has it (a missing one had
    // answers missing before it, or came after the end).
    size_t k = 0;
    for (int16_t i = p.from; i < s.answered; i++, k++)
        if (k >= a.rows.size() || number(a.at(k, "item")) != i ||
            number(a.at(k, "choice")) != s.option[i] || number(a.at(k, "ms")) != s.ms[i])
            return verdict::conflict;
    sitting_outcome stored = outcome_named(r.at(0, "outcome"));
    // An end that did not land: the same end already stored, or an interruption that a
    // later end or more answers overtook, changes nothing; any other is in conflict.
    if (ends(s.how) && !(stored == s.how && number(r.at(0, "ended")) == s.end) &&
        s.how != sitting_outcome::interrupted)
        return verdict::conflict;
    return changed ? verdict::stored : verdict::repeated;
}

bool opens(const part &p, const result *stored)
{
    return p.from == 0 && (stored[0].changed > 0 || stored[1].changed > 0);
}

namespace {

// A series' column in the summaries: its letter in lower case.
std::string series_column(int16_t k)
{
    return std::string(1, char(series_letters[k] - 'A' + 'a'));
}

// The summaries' columns and join, the same for the whole range and for what changed in it:
// a sitting's answers, and its right answers in each series, as columns named by the series'
// letters in lower case.
std::string summaries()
{
    std::string q = "SELECT s.id AS id, s.name AS name, s.group_name AS group_name,"
                    " s.started AS started, s.ended AS ended, s.outcome AS outcome,"
                    " s.resume AS resume, s.deadline AS deadline,"
                    " COUNT(a.item) AS answered";
    for (int16_t k = 0; k < series_count; k++)
        q += ", COALESCE(SUM(CASE WHEN a.item / " + std::to_string(series_items) + " = " +
             std::to_string(k) + " THEN a.keyed ELSE 0 END), 0) AS " + series_column(k);
    return q + " FROM sittings s LEFT JOIN answers a ON a.sitting = s.id"
               " WHERE s.started >= $1 AND s.started < $2 AND" QZ_READABLE("s.owner", "$3", "$4");
}

const char *const summaries_order =
    " GROUP BY s.id, s.name, s.group_name, s.started, s.ended, s.outcome, s.resume, s.deadline"
    " ORDER BY s.started DESC, s.id";

}  // namespace

bool store_summaries(store &s, const reader &rd, int64_t from, int64_t to, int64_t since,
                     std::vector<summary> &out)
{
    // What changed is found by the times the rows were stored, each by its own index: the
    // sittings opened or ended since, and those with an answer stored since. The texts are
    // made once, so that a connection keeps each prepared by its address.
    static const std::string whole = summaries() + summaries_order;
    static const std::string changed =
        summaries() + " AND s.id IN (SELECT id FROM sittings WHERE changed >= $5"
                      " UNION SELECT sitting FROM answers WHERE stored >= $5)" + summaries_order;
    std::vector<value> v = read_by({from, to}, rd);
    std::vector<result> r;
    if (!run(s, txn::read,
             {since <= 0 ? statement{whole.c_str(), v}
                         : statement{changed.c_str(), with(v, {since})}},
             r))
        return false;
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
        m.resume = number(q.at(i, "resume")) != 0;
        m.deadline = number(q.at(i, "deadline"));
        for (int k = 0; k < series_count; k++)
            m.score[k] = int16_t(number(q.at(i, series_column(k).c_str())));
        out.push_back(m);
    }
    return true;
}

namespace {

// Records from rows of sittings, of their answers, their practice and their pauses, each in
// the order of the sittings (r[0] to r[3]).
void assemble(const std::vector<result> &r, std::vector<sitting> &out)
{
    const result &sittings = r[0], &answers = r[1], &practice = r[2], &pauses = r[3];
    out.clear();
    size_t a = 0, p = 0, q = 0;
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
            s.via[item] = via_stored(answers.at(a, "via"));
        }
        for (; p < practice.rows.size() && practice.at(p, "sitting") == s.id; p++)
            s.practice.push_back({int16_t(number(practice.at(p, "item"))),
                                  int16_t(number(practice.at(p, "choice"))),
                                  int16_t(number(practice.at(p, "attempt"))),
                                  number(practice.at(p, "ms")), via_stored(practice.at(p, "via"))});
        for (; q < pauses.rows.size() && pauses.at(q, "sitting") == s.id; q++)
            s.pauses.push_back({int16_t(number(pauses.at(q, "item"))),
                                number(pauses.at(q, "paused")), number(pauses.at(q, "resumed"))});
        // A record holds the answers up to the first one missing (still on its way).
        while (s.answered < item_count && given[s.answered])
            s.answered++;
        out.push_back(s);
    }
}

}

// The piece of sittings that store_records reads, as a subquery `s` ($1 to $7).
#define QZ_PIECE                                                                           \
    "(SELECT id, started FROM sittings WHERE started >= $1 AND started < $2"               \
    " AND (started, id) > ($3, $4) AND" QZ_READABLE("owner", "$6", "$7")                  \
    " ORDER BY started, id LIMIT $5) s"

bool store_records(store &s, const reader &rd, int64_t from, int64_t to, place &after,
                   int64_t n, std::vector<sitting> &out)
{
    std::vector<value> v = read_by({from, to, after.start, after.id, n}, rd);
    // The page of sittings is chosen once, in a subquery that both statements share, and the
    // answers come in the order of its sittings, as assemble() takes them.
    std::vector<result> r;
    if (!run(s, txn::read,
             {{"SELECT id, name, group_name, birth, items, answer_key, program, version, started,"
               " ended, outcome FROM sittings WHERE started >= $1 AND started < $2"
               " AND (started, id) > ($3, $4) AND" QZ_READABLE("owner", "$6", "$7")
               " ORDER BY started, id LIMIT $5",
               v},
              {"SELECT a.sitting AS sitting, a.item AS item, a.choice AS choice, a.ms AS ms,"
               " a.via AS via FROM " QZ_PIECE " JOIN answers a ON a.sitting = s.id"
               " ORDER BY s.started, s.id, a.item",
               v},
              {"SELECT p.sitting AS sitting, p.item AS item, p.choice AS choice,"
               " p.attempt AS attempt, p.ms AS ms, p.via AS via FROM " QZ_PIECE
               " JOIN practice p ON p.sitting = s.id ORDER BY s.started, s.id, p.n",
               v},
              {"SELECT p.sitting AS sitting, p.item AS item, p.paused AS paused,"
               " p.resumed AS resumed FROM " QZ_PIECE
               " JOIN pauses p ON p.sitting = s.id ORDER BY s.started, s.id, p.n",
               v}},
             r))
        return false;
    assemble(r, out);
    if (!out.empty())
        after = {out.back().start, out.back().id};
    return true;
}

bool store_record(store &s, const reader &rd, const std::string &id, std::vector<sitting> &out)
{
    std::vector<value> v = read_by({id}, rd);
    std::vector<result> r;
    // The sitting's own rows are read only when the sitting is the reader's.
#define QZ_OF_READABLE                                                                     \
    " WHERE sitting = $1 AND EXISTS (SELECT 1 FROM sittings WHERE id = $1 AND"             \
    QZ_READABLE("owner", "$2", "$3") ")"
    if (!run(s, txn::read,
             {{"SELECT id, name, group_name, birth, items, answer_key, program, version, started,"
               " ended, outcome FROM sittings WHERE id = $1 AND" QZ_READABLE("owner", "$2", "$3"),
               v},
              {"SELECT sitting, item, choice, ms, via FROM answers" QZ_OF_READABLE " ORDER BY item",
               v},
              {"SELECT sitting, item, choice, attempt, ms, via FROM practice" QZ_OF_READABLE
               " ORDER BY n",
               v},
              {"SELECT sitting, item, paused, resumed FROM pauses" QZ_OF_READABLE " ORDER BY n",
               v}},
             r))
        return false;
#undef QZ_OF_READABLE
    assemble(r, out);
    return true;
}

bool store_ready(store &s)
{
    std::vector<result> r;
    return run(s, txn::read, {{"SELECT version FROM qz_schema", {}}}, r);
}

// A copy stores what the source holds as it holds it, answers past a gap too (an older
// server took answers in any order), and not as a page's parts, which never leave one.
bool store_put(store &s, const std::vector<sitting> &sittings, counts &added)
{
    const int64_t now = utc_now();
    std::vector<statement> st;
    std::vector<int> kinds;   // 0 a sitting, 1 an answer, 2 an end, 3 practice or a pause
    for (const sitting &one : sittings) {
        st.push_back({"INSERT INTO sittings (id, items, answer_key, name, group_name, birth,"
                      " started, program, version, ended, outcome, changed) VALUES ($1, $2, $3,"
                      " $4, $5, $6, $7, $8, $9, 0, 'running', $10) ON CONFLICT DO NOTHING",
                      with(header(one), {now})});
        kinds.push_back(0);
        for (int16_t i = 0; i < item_count; i++)
            if (one.option[i] != 0) {
                int64_t keyed = one.key[size_t(i)] - '0' == one.option[i];
                st.push_back({"INSERT INTO answers (sitting, item, choice, ms, keyed, stored, via)"
                              " SELECT $1, $2, $3, $4, $5, $7, $8 WHERE EXISTS (SELECT 1 FROM"
                              " sittings WHERE id = $1 AND items = $6) ON CONFLICT DO NOTHING",
                              {one.id, int64_t(i), int64_t(one.option[i]), one.ms[i], keyed,
                               one.items, now, int64_t(one.via[i])}});
                kinds.push_back(1);
            }
        for (size_t n = 0; n < one.practice.size(); n++) {
            const practice_answer &a = one.practice[n];
            st.push_back({"INSERT INTO practice (sitting, n, item, choice, attempt, ms, via)"
                          " SELECT $1, $2, $3, $4, $5, $6, $7 WHERE EXISTS (SELECT 1 FROM"
                          " sittings WHERE id = $1 AND items = $8) ON CONFLICT DO NOTHING",
                          {one.id, int64_t(n), int64_t(a.item), int64_t(a.option),
                           int64_t(a.tries), a.ms, int64_t(a.via), one.items}});
            kinds.push_back(3);
        }
        for (size_t n = 0; n < one.pauses.size(); n++) {
            const sitting_pause &p = one.pauses[n];
            st.push_back({"INSERT INTO pauses (sitting, n, item, paused, resumed)"
                          " SELECT $1, $2, $3, $4, $5 WHERE EXISTS (SELECT 1 FROM"
                          " sittings WHERE id = $1 AND items = $6) ON CONFLICT DO NOTHING",
                          {one.id, int64_t(n), int64_t(p.at), p.from, p.to, one.items}});
            kinds.push_back(3);
        }
        if (ends(one.how)) {
            st.push_back({"UPDATE sittings SET outcome = $2, ended = $3, changed = $5"
                          " WHERE id = $1 AND items = $4 AND outcome = 'running'",
                          {one.id, std::string(outcome_name(one.how)), one.end, one.items,
                           now}});
            kinds.push_back(2);
        }
    }
    std::vector<result> r;
    if (!run(s, txn::write, st, r))
        return false;
    for (size_t i = 0; i < st.size(); i++) {
        added.sittings += kinds[i] == 0 ? r[i].changed : 0;
        added.answers += kinds[i] == 1 ? r[i].changed : 0;
    }
    return true;
}

bool store_refusal(store &s, const sitting &turned_away, const std::string &why)
{
    const sitting &t = turned_away;
    std::vector<result> r;
    return run(s, txn::write,
               {{"INSERT INTO refusals (sitting, name, group_name, started, reason, refused)"
                 " VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT (sitting) DO UPDATE"
                 " SET reason = $5, refused = $6",
                 {t.id, t.name, t.group, t.start, why, utc_now()}}},
               r);
}

bool store_refusals(store &s, const reader &rd, int64_t from, int64_t to,
                    std::vector<refusal> &out)
{
    std::vector<result> r;
    if (!run(s, txn::read,
             {{"SELECT sitting, name, group_name, started, reason, refused FROM refusals"
               " WHERE started >= $1 AND started < $2 AND" QZ_READABLE("owner", "$3", "$4")
               " ORDER BY started DESC, sitting",
               read_by({from, to}, rd)}},
             r))
        return false;
    out.clear();
    for (size_t i = 0; i < r[0].rows.size(); i++)
        out.push_back({r[0].at(i, "sitting"), r[0].at(i, "name"), r[0].at(i, "group_name"),
                       number(r[0].at(i, "started")), r[0].at(i, "reason"),
                       number(r[0].at(i, "refused"))});
    return true;
}

bool store_allow_resume(store &s, const reader &rd, const std::string &id, bool &allowed)
{
    std::vector<result> r;
    if (!run(s, txn::write,
             {{"UPDATE sittings SET resume = 1, changed = $3, secret = $4 WHERE id = $1"
               " AND outcome IN ('running', 'interrupted')"
               " AND (SELECT COUNT(*) FROM answers WHERE sitting = $1) < $2 AND"
               QZ_READABLE("owner", "$5", "$6"),
               read_by({id, int64_t(item_count), utc_now(), std::string(handing)}, rd)}},
             r))
        return false;
    allowed = r[0].changed > 0;
    return true;
}

bool store_resumable(store &s, const std::vector<std::string> &ids,
                     const std::vector<std::string> &secrets, std::vector<std::string> &out,
                     std::vector<std::pair<std::string, std::string>> &given)
{
    // Read first, as a page on its start screen asks every few seconds: only a sitting
    // whose new secret waits is written to, and only the first page to ask is given it.
#define QZ_LET " WHERE id = $1 AND resume = 1 AND outcome IN ('running', 'interrupted')"
    std::vector<statement> st;
    for (const std::string &id : ids)
        st.push_back({"SELECT id, secret FROM sittings" QZ_LET, {id}});
    std::vector<result> r;
    if (!st.empty() && !run(s, txn::read, st, r))
        return false;
    out.clear();
    given.clear();
    std::vector<statement> handed;
    std::vector<std::pair<std::string, std::string>> offered;   // id, new secret
    for (size_t k = 0; k < r.size(); k++) {
        if (r[k].rows.empty())
            continue;
        const std::string &secret = r[k].at(0, "secret");
        if (secret == handing) {
            offered.push_back({ids[k], random_token()});
            handed.push_back({"UPDATE sittings SET secret = $2" QZ_LET " AND secret = $3",
                              {ids[k], token_hash(offered.back().second),
                               std::string(handing)}});
        } else if (k < secrets.size() && secret == kept(secrets[k]))
            out.push_back(ids[k]);
    }
#undef QZ_LET
    std::vector<result> w;
    if (!handed.empty() && !run(s, txn::write, handed, w))
        return false;
    for (size_t k = 0; k < w.size(); k++)
        if (w[k].changed > 0) {
            out.push_back(offered[k].first);
            given.push_back(offered[k]);
        }
    return true;
}

// The examiner's pacing changes a sitting's deadline and its `changed`, so that the list
// shows it at once; a sitting cut off keeps its deadline to be moved on when resumed.
bool store_extend(store &s, const reader &rd, const std::string &code, int64_t ms,
                  int64_t &changed)
{
    return run_change(s,
                      {"UPDATE sittings SET deadline = deadline + $2, changed = $3 WHERE class = $1"
                       " AND outcome IN ('running', 'interrupted') AND deadline > 0 AND"
                       QZ_READABLE("owner", "$4", "$5"),
                       read_by({code, ms, utc_now()}, rd)},
                      changed);
}

bool store_end_now(store &s, const reader &rd, const std::string &code, int64_t &changed)
{
    return run_change(s,
                      {"UPDATE sittings SET deadline = $2, changed = $2 WHERE class = $1"
                       " AND outcome IN ('running', 'interrupted')"
                       " AND (deadline = 0 OR deadline > $2) AND" QZ_READABLE("owner", "$3", "$4"),
                       read_by({code, utc_now()}, rd)},
                      changed);
}
