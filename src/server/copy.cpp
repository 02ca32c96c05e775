// The copy of one database into another (qz-server --copy-to): the sittings' records as
// store_put stores them, and the other tables row by row, as the list below names them, each
// row once however often the copy runs or wherever it was cut short.
#include <algorithm>
#include <set>

#include "store_parts.h"

namespace {

enum class kind {
    text,
    integer,
    account,   // the name of an account, as text: copied under its new name when renamed
};

struct column {
    const char *name;
    kind is;
};

enum class how {
    rows,      // its rows are added, those there already left as they are
    records,   // its rows are the sittings' records, which store_put copies; then the
               // columns named here are set in them
};

struct carried {
    const char *table;
    how by;
    std::vector<column> columns;   // its key's first
    size_t key;                    // how many of the first columns make its key
    // A column that a row whose key is there already must hold alike: else the row there is
    // another's, and the copy stops before it writes anything, saying so with `another`, its
    // KEY the row's key.
    const char *same = nullptr;
    const char *another = nullptr;
};

const kind text = kind::text, integer = kind::integer, account_name = kind::account;

// What is carried, in this order: the accounts before the class sessions and sittings they
// own; the ids of the sittings deleted, so that no page opens one again there; the audit log
// whole, added to only. Sessions of the accounts stay behind: everyone signs in again on the
// server of the database copied into.
const std::vector<carried> tables = {
    {"accounts", how::rows,
     {{"name", account_name}, {"role", text}, {"password", text}, {"disabled", integer}}, 1,
     "password", "there is another account named KEY there (another password): --rename KEY "
                 "NEW copies this one under a new name"},
    {"classes", how::rows,
     {{"code", text}, {"owner", account_name}, {"group_name", text}, {"day", text},
      {"opens", integer}, {"closes", integer}, {"ended", integer}, {"limit_ms", integer}},
     1},
    {"sittings", how::records, {{"id", text}, {"owner", account_name}, {"class", text}}, 1},
    {"deleted", how::rows, {{"id", text}, {"at", integer}}, 1},
    {"refusals", how::rows,
     {{"sitting", text}, {"name", text}, {"group_name", text}, {"started", integer},
      {"reason", text}, {"refused", integer}, {"owner", account_name}},
     1},
    {"audit", how::rows,
     {{"id", text}, {"at", integer}, {"account", account_name}, {"address", text},
      {"action", text}, {"detail", text}},
     1},
    {"audit_sittings", how::rows, {{"entry", text}, {"sitting", text}}, 2},
};

const char written[] = "the database copied into cannot be written; what was copied stays, and a "
                       "run again copies the rest";

// Rows are read and written this many at a time, each piece in one transaction.
const int64_t piece = 200;

// A table's statements, made once: a connection keeps each prepared by its address.
struct sql {
    std::string first, next;   // a piece of rows in the key's order: the first, one after $1...
    std::string add;           // a row added unless its key is there
    std::string set;           // the columns after the key set in the row of the key
    std::string there;         // the column `same` of the row of the key
};

std::string parameter(size_t n)
{
    return "$" + std::to_string(n);
}

sql made(const carried &t)
{
    const size_t n = t.columns.size();
    std::string names, keys, key_parameters, key_is, values, setting, differs;
    for (size_t i = 0; i < n; i++) {
        std::string c = t.columns[i].name, p = parameter(i + 1);
        names += (i ? ", " : "") + c;
        values += (i ? ", " : "") + p;
        if (i < t.key) {
            keys += (i ? ", " : "") + c;
            key_parameters += (i ? ", " : "") + p;
            key_is += (i ? " AND " : "") + c + " = " + p;
        } else {
            setting += (i > t.key ? ", " : "") + c + " = " + p;
            differs += (i > t.key ? " OR " : "") + c + " <> " + p;
        }
    }
    std::string from = "SELECT " + names + " FROM " + t.table;
    std::string order = " ORDER BY " + keys + " LIMIT " + parameter(t.key + 1);
    sql q;
    q.first = from + " ORDER BY " + keys + " LIMIT $1";
    q.next = from + " WHERE (" + keys + ") > (" + key_parameters + ")" + order;
    q.add = "INSERT INTO " + std::string(t.table) + " (" + names + ") VALUES (" + values +
            ") ON CONFLICT DO NOTHING";
    q.set = "UPDATE " + std::string(t.table) + " SET " + setting + " WHERE " + key_is +
            " AND (" + differs + ")";
    if (t.same)
        q.there = "SELECT " + std::string(t.same) + " FROM " + t.table + " WHERE " + key_is;
    return q;
}

const sql &statements_of(size_t table)
{
    static const std::vector<sql> all = [] {
        std::vector<sql> v;
        for (const carried &t : tables)
            v.push_back(made(t));
        return v;
    }();
    return all[table];
}

using row = std::vector<value>;

// A row read, with its accounts' names as they are to be in the copy.
row typed(const carried &t, const result &r, size_t i, const renaming &as)
{
    row v;
    for (size_t c = 0; c < t.columns.size(); c++) {
        const std::string &cell = r.rows[i][c];
        auto renamed = t.columns[c].is == kind::account ? as.find(cell) : as.end();
        v.push_back(t.columns[c].is == kind::integer ? value(number(cell))
                    : renamed != as.end()            ? value(renamed->second)
                                                     : value(cell));
    }
    return v;
}

// A value as the database gives it back: as text.
std::string text_of(const value &v)
{
    return std::holds_alternative<int64_t>(v) ? std::to_string(std::get<int64_t>(v))
                                              : std::get<std::string>(v);
}

std::string shown(const carried &t, const row &r)
{
    std::string s;
    for (size_t c = 0; c < t.key; c++)
        s += (c ? ", \"" : "\"") + text_of(r[c]) + "\"";
    return s;
}

// Reads a table of `from` a piece at a time, in the order of its key, and gives each piece
// to `each`; false when `from` cannot be read, or `each` says to stop.
template <class each_t>
bool pieces(store &from, size_t table, const renaming &as, std::string &error, each_t each)
{
    const carried &t = tables[table];
    const sql &q = statements_of(table);
    // The next piece begins after the last key read, as the source has it.
    row last;
    for (;;) {
        std::vector<value> v(last.begin(), last.begin() + std::min(last.size(), t.key));
        v.push_back(piece);
        std::vector<result> r;
        if (!run(from, txn::read, {{last.empty() ? q.first.c_str() : q.next.c_str(), v}}, r)) {
            error = "the database copied from cannot be read";
            return false;
        }
        std::vector<row> rows;
        for (size_t i = 0; i < r[0].rows.size(); i++)
            rows.push_back(typed(t, r[0], i, as));
        if (rows.empty())
            return true;
        if (!each(rows))
            return false;
        if (rows.size() < size_t(piece))
            return true;
        last = typed(t, r[0], rows.size() - 1, {});
    }
}

// The statements that find, for each row, the column `same` of the row of its key in `to`;
// and whether each that is found holds it alike, else `error` names the first that does not.
void looks(size_t table, const std::vector<row> &rows, std::vector<statement> &st)
{
    const carried &t = tables[table];
    for (const row &r : rows)
        st.push_back({statements_of(table).there.c_str(), row(r.begin(), r.begin() + t.key)});
}

bool alike(size_t table, const std::vector<row> &rows, const result *found, std::string &error)
{
    const carried &t = tables[table];
    size_t same = 0;
    while (t.columns[same].name != std::string(t.same))
        same++;
    for (size_t i = 0; i < rows.size(); i++)
        if (!found[i].rows.empty() && found[i].rows[0][0] != text_of(rows[i][same])) {
            error = t.another;
            const std::string key = shown(t, rows[i]);
            for (size_t at = error.find("KEY"); at != std::string::npos;
                 at = error.find("KEY", at + key.size()))
                error.replace(at, 3, key);
            return false;
        }
    return true;
}

// Whether no row of the tables that have a column `same` is another's in `to`.
bool none_another(store &from, store &to, const renaming &as, std::string &error)
{
    // Nothing is written before every table is looked through.
    for (size_t k = 0; k < tables.size(); k++)
        if (tables[k].same && !pieces(from, k, as, error, [&](const std::vector<row> &rows) {
                std::vector<statement> st;
                looks(k, rows, st);
                std::vector<result> r;
                if (!run(to, txn::read, st, r)) {
                    error = "the database copied into cannot be read";
                    return false;
                }
                return alike(k, rows, r.data(), error);
            }))
            return false;
    return true;
}

// Adds the rows of a piece, or sets their columns; looks again, in the same transaction, that
// none is another's, in case one came meanwhile (then it is not written over).
bool write(store &to, size_t table, const std::vector<row> &rows, int64_t &added,
           std::string &error)
{
    const carried &t = tables[table];
    const sql &q = statements_of(table);
    std::vector<statement> st;
    for (const row &r : rows)
        st.push_back({t.by == how::rows ? q.add.c_str() : q.set.c_str(), r});
    if (t.same)
        looks(table, rows, st);
    std::vector<result> r;
    if (!run(to, txn::write, st, r)) {
        error = written;
        return false;
    }
    for (size_t i = 0; i < rows.size(); i++)
        added += r[i].changed;
    return !t.same || alike(table, rows, r.data() + rows.size(), error);
}

// The sittings' records, as the examiner's exports read them, stored as store_put stores
// them: a sitting there already gets only the answers and the end it lacks.
bool records(store &from, store &to, copied &sittings, copied &answers, std::string &error)
{
    place after;
    std::vector<sitting> batch;
    for (;;) {
        if (!store_records(from, reader{true, ""}, INT64_MIN, INT64_MAX, after, piece, batch)) {
            error = "the database copied from cannot be read";
            return false;
        }
        if (batch.empty())
            return true;
        counts added;
        if (!store_put(to, batch, added)) {
            error = written;
            return false;
        }
        sittings.read += int64_t(batch.size());
        sittings.added += added.sittings;
        answers.added += added.answers;
    }
}

// Whether each account renamed is one of `from`, and no new name is one of its accounts' or
// another's new name: two accounts are never copied as one.
bool renames_hold(store &from, const renaming &as, std::string &error)
{
    std::vector<account> all;
    if (!store_accounts(from, all)) {
        error = "the database copied from cannot be read";
        return false;
    }
    std::set<std::string> names, taken;
    for (const account &a : all)
        names.insert(a.name);
    for (const auto &[old, renamed] : as) {
        if (!names.count(old))
            error = "there is no account \"" + old + "\" to rename";
        else if (names.count(renamed) || !taken.insert(renamed).second)
            error = "the account \"" + old + "\" cannot be renamed \"" + renamed +
                    "\": another account has that name";
        if (!error.empty())
            return false;
    }
    return true;
}

}

bool store_copy(store &from, store &to, const renaming &as, std::vector<copied> &report,
                std::string &error)
{
    report.clear();
    if (!renames_hold(from, as, error) || !none_another(from, to, as, error)) {
        error += "; nothing was copied";
        return false;
    }
    for (size_t k = 0; k < tables.size(); k++) {
        const carried &t = tables[k];
        if (t.by == how::records) {
            report.push_back({"sittings"});
            report.push_back({"answers"});
            if (!records(from, to, report[report.size() - 2], report.back(), error))
                return false;
        }
        report.push_back({t.by == how::records ? std::string("owners of sittings") : t.table});
        copied &c = report.back();
        if (!pieces(from, k, as, error, [&](const std::vector<row> &rows) {
                c.read += int64_t(rows.size());
                return write(to, k, rows, c.added, error);
            }))
            return false;
    }
    return true;
}
