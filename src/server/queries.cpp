// The statements on sittings and answers: what a page's part of a record writes, and what the
// examiner's pages read. Every column is read by its name.
#include <algorithm>
#include <iterator>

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
answer_via via_of(uint64_t k)
{
    return k <= uint64_t(answer_via::touch) ? answer_via(k) : answer_via::keys;
}

answer_via via_stored(const std::string &text)
{
    int64_t k = number(text);
    return k >= 0 ? via_of(uint64_t(k)) : answer_via::keys;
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

// A series' column in the sittings: its right answers, the letter in lower case.
std::string series_column(int16_t k)
{
    return std::string("score_") + char(series_letters[k] - 'A' + 'a');
}

// What a sitting keeps of each answer in the list that its record is read from.
#define QZ_LISTED(a) a "item || ':' || " a "choice || ':' || " a "ms || ':' || " a "via"

}  // namespace

namespace {

// The statement that counts again what the sittings keep of the answers that `which` chooses
// (" WHERE ..." or ""), and sets it in their rows.
std::string recount(const char *which)
{
    std::string sums = "SELECT sitting, COUNT(*) AS answered,"
                       " string_agg(" QZ_LISTED("") ", ',') AS answer_list",
                sets = "answered = t.answered, answer_list = t.answer_list";
    for (int16_t k = 0; k < series_count; k++) {
        std::string c = series_column(k);
        sums += ", SUM(CASE WHEN item / " + std::to_string(series_items) + " = " +
                std::to_string(k) + " THEN keyed ELSE 0 END) AS " + c;
        sets += ", " + c + " = t." + c;
    }
    return "UPDATE sittings SET " + sets + " FROM (" + sums + " FROM answers" + which +
           " GROUP BY sitting) t WHERE sittings.id = t.sitting";
}

}  // namespace

std::vector<std::string> tallies_added()
{
    std::vector<std::string> st = {
        "ALTER TABLE sittings ADD COLUMN answered INTEGER NOT NULL DEFAULT 0",
        "ALTER TABLE sittings ADD COLUMN answer_list TEXT NOT NULL DEFAULT ''"};
    for (int16_t k = 0; k < series_count; k++)
        st.push_back("ALTER TABLE sittings ADD COLUMN " + series_column(k) +
                     " INTEGER NOT NULL DEFAULT 0");
    st.push_back(recount(""));
    return st;
}

std::vector<std::string> tallies_kept(bool postgres)
{
    // An interrupted sitting keeps its `changed`: it is when the server heard of the
    // interruption, from which its time stands still until it is resumed, and the answers
    // that come with a resumption are stored before it. A copy's answers (stored 0) are
    // counted by the copy, a sitting at a time: on PostgreSQL a row's trigger that updates
    // one row sixty times in a transaction makes each update look past the versions before.
    std::string add = "UPDATE sittings SET answered = answered + 1";
    for (int16_t k = 0; k < series_count; k++) {
        std::string c = series_column(k);
        add += ", " + c + " = " + c + " + CASE WHEN NEW.item / " + std::to_string(series_items) +
               " = " + std::to_string(k) + " THEN NEW.keyed ELSE 0 END";
    }
    add += ", answer_list = answer_list || CASE WHEN answer_list = '' THEN '' ELSE ',' END"
           " || " QZ_LISTED("NEW.") ", changed = CASE WHEN outcome = 'interrupted'"
           " THEN changed ELSE NEW.stored END WHERE id = NEW.sitting;";
    if (!postgres)
        return {"CREATE TRIGGER answers_tally AFTER INSERT ON answers FOR EACH ROW"
                " WHEN NEW.stored > 0 BEGIN " + add + " END"};
    return {"CREATE FUNCTION answers_tally() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN " +
                add + " RETURN NULL; END$$",
            "CREATE TRIGGER answers_tally AFTER INSERT ON answers FOR EACH ROW"
            " WHEN (NEW.stored > 0) EXECUTE FUNCTION answers_tally()"};
}

bool store_summaries(store &s, const reader &rd, int64_t from, int64_t to, int64_t since,
                     const place &before, int64_t n, std::vector<summary> &out)
{
    // The list reads the sittings alone, a page from its place back by the index on
    // (started, id), and what changed also by the time each row was last changed: opened,
    // answered or ended.
    static const std::string whole = [] {
        std::string q = "SELECT id, name, group_name, started, ended, outcome, resume, deadline,"
                        " answered";
        for (int16_t k = 0; k < series_count; k++)
            q += ", " + series_column(k);
        return q + " FROM sittings WHERE started >= $1 AND started < $2"
                   " AND (started, id) < ($3, $4) AND" QZ_READABLE("owner", "$6", "$7");
    }();
    static const std::string all = whole + " ORDER BY started DESC, id DESC LIMIT $5";
    static const std::string changed =
        whole + " AND changed >= $8 ORDER BY started DESC, id DESC LIMIT $5";
    // The page's place is never past the range's end: PostgreSQL begins its scan of the index
    // at the place, and from the newest of all it would pass over every later day first.
    const place at = before.start < to ? before : place{to, ""};
    std::vector<value> v = read_by({from, to, at.start, at.id, n}, rd);
    std::vector<result> r;
    if (!run(s, txn::read,
             {since <= 0 ? statement{all.c_str(), v}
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

// The columns of a sitting's record.
#define QZ_RECORD                                                                          \
    "SELECT id, name, group_name, birth, items, answer_key, program, version, started,"   \
    " ended, outcome, answer_list FROM sittings"

// Records from rows of sittings, each with the list of its answers (tally()), and from rows
// of their practice and their pauses, in the order of the sittings (r[0] to r[2]). The
// sittings' texts are moved out of their rows.
void assemble(std::vector<result> &r, std::vector<sitting> &out)
{
    result &sittings = r[0];
    const result &practice = r[1], &pauses = r[2];
    out.clear();
    out.reserve(sittings.rows.size());
    // The columns are found once, not for every row: an export reads a million.
    const char *const names[] = {"id",      "name",    "group_name", "birth",
                                 "items",   "answer_key", "program", "version",
                                 "started", "ended",   "outcome",    "answer_list"};
    size_t c[std::size(names)];
    for (size_t k = 0; k < std::size(names); k++)
        c[k] = sittings.index(names[k]);
    size_t p = 0, q = 0;
    for (std::vector<std::string> &row : sittings.rows) {
        sitting s;
        s.id = std::move(row[c[0]]);
        s.name = std::move(row[c[1]]);
        s.group = std::move(row[c[2]]);
        s.birth = std::move(row[c[3]]);
        s.items = std::move(row[c[4]]);
        s.key = std::move(row[c[5]]);
        s.program = std::move(row[c[6]]);
        s.version = std::move(row[c[7]]);
        s.start = number(row[c[8]]);
        s.end = number(row[c[9]]);
        s.how = outcome_named(row[c[10]]);
        bool given[item_count] = {};
        // "item:choice:ms:via,...": each answer's four numbers, digits alone (the list is the
        // database's own writing; an item out of range is passed over).
        const std::string &list = row[c[11]];
        uint64_t n[4] = {};
        size_t k = 0;
        for (size_t at = 0; at <= list.size(); at++) {
            char ch = at < list.size() ? list[at] : ',';
            if (ch >= '0' && ch <= '9') {
                n[k] = n[k] * 10 + uint64_t(ch - '0');
            } else if (ch == ':' && k < 3) {
                n[++k] = 0;
            } else if (ch == ',') {
                if (k == 3 && n[0] < uint64_t(item_count)) {
                    given[n[0]] = true;
                    s.option[n[0]] = int8_t(n[1]);
                    s.ms[n[0]] = int64_t(n[2]);
                    s.via[n[0]] = via_of(n[3]);
                }
                k = 0;
                n[0] = 0;
            }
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
        out.push_back(std::move(s));
    }
}

}

// The piece of sittings that store_records reads ($1 to $7): its condition, and as a
// subquery `s` for its practice and pauses.
#define QZ_IN_PIECE                                                                        \
    " WHERE started >= $1 AND started < $2 AND (started, id) > ($3, $4) AND"               \
    QZ_READABLE("owner", "$6", "$7") " ORDER BY started, id LIMIT $5"
#define QZ_PIECE "(SELECT id, started FROM sittings" QZ_IN_PIECE ") s"

bool store_records(store &s, const reader &rd, int64_t from, int64_t to, place &after,
                   int64_t n, std::vector<sitting> &out)
{
    std::vector<value> v = read_by({from, to, after.start, after.id, n}, rd);
    std::vector<result> r;
    if (!run(s, txn::read,
             {{QZ_RECORD QZ_IN_PIECE, v},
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
             {{QZ_RECORD " WHERE id = $1 AND" QZ_READABLE("owner", "$2", "$3"), v},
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
    std::vector<int> kinds;   // 0 a sitting, 1 an answer, 2 an end, 3 anything else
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
                              " SELECT $1, $2, $3, $4, $5, 0, $7 WHERE EXISTS (SELECT 1 FROM"
                              " sittings WHERE id = $1 AND items = $6) ON CONFLICT DO NOTHING",
                              {one.id, int64_t(i), int64_t(one.option[i]), one.ms[i], keyed,
                               one.items, int64_t(one.via[i])}});
                kinds.push_back(1);
            }
        // Stored 0, its answers are not added to its row one by one: it is counted again.
        static const std::string counted = [] {
            std::string q = "UPDATE sittings SET answered = (SELECT COUNT(*) FROM answers"
                            " WHERE sitting = $1), answer_list = COALESCE((SELECT string_agg("
                            QZ_LISTED("") ", ',') FROM answers WHERE sitting = $1), '')";
            for (int16_t k = 0; k < series_count; k++)
                q += ", " + series_column(k) + " = (SELECT COALESCE(SUM(keyed), 0) FROM answers"
                     " WHERE sitting = $1 AND item / " + std::to_string(series_items) + " = " +
                     std::to_string(k) + ")";
            return q + " WHERE id = $1";
        }();
        st.push_back({counted.c_str(), {one.id}});
        kinds.push_back(3);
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
