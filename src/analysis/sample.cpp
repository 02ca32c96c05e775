/*
 * Turns the records of sittings into the one sample the analysis works on. select_sample first
 * finds the commonest pair of item set and key, then walks the records from the earliest start and
 * either drops each one under a single counter or scores it into a row. The helpers test a scored
 * row against the filter and put the filter into Russian words, and age_months supplies the ages
 * it compares. The order of the checks decides which counter a record falls under, so n_records
 * equals the four drop counters plus the rows kept.
 */
#include "analysis.h"

#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <unordered_set>

namespace {

bool date_parts(const std::string &d, int &y, int &m, int &day)
{
    // The length is tested because sscanf alone would also take 2020-1-5 or text after the day.
    return d.size() == 10 && sscanf(d.c_str(), "%4d-%2d-%2d", &y, &m, &day) == 3 && m >= 1 &&
           m <= 12 && day >= 1 && day <= 31;
}

bool passes(const sample_row &r, const sample_filter &f)
{
    // Days are year-month-day text, so comparing them as strings follows the calendar; both ends
    // are included.
    if (!f.from.empty() && r.day < f.from)
        return false;
    if (!f.to.empty() && r.day > f.to)
        return false;
    if (!f.groups.empty() && std::find(f.groups.begin(), f.groups.end(), r.group) ==
                                 f.groups.end())
        return false;
    // An unknown age is -1 and can meet neither bound, so setting either one drops the row.
    if ((f.age_min >= 0 || f.age_max >= 0) && r.age < 0)
        return false;
    if (f.age_min >= 0 && r.age < f.age_min)
        return false;
    return f.age_max < 0 || r.age <= f.age_max;
}

std::string filter_text(const sample_filter &f)
{
    std::string t;
    auto add = [&t](const std::string &part) { t += (t.empty() ? "" : "; ") + part; };
    if (!f.from.empty() || !f.to.empty())
        add("даты " + (f.from.empty() ? std::string("…") : f.from) + " – " +
            (f.to.empty() ? std::string("…") : f.to));
    if (!f.groups.empty()) {
        std::string g;
        for (const std::string &name : f.groups)
            g += (g.empty() ? "" : ", ") + name;
        add("группы " + g);
    }
    if (f.age_min >= 0 || f.age_max >= 0)
        add("возраст " + (f.age_min >= 0 ? age_text(f.age_min) : std::string("…")) + " – " +
            (f.age_max >= 0 ? age_text(f.age_max) : std::string("…")));
    if (f.unfinished)
        add("с незаконченными");
    return t.empty() ? "без отбора" : t;
}

}  // namespace

int age_months(const std::string &birth, const std::string &day)
{
    int y0, m0, d0, y1, m1, d1;
    if (!date_parts(birth, y0, m0, d0) || !date_parts(day, y1, m1, d1))
        return -1;
    // A month counts only once its day is reached: born 2010-05-20 and tested 2020-05-19 gives 120
    // + 0 - 1 = 119. A birth after the day gives -1, like an unreadable date.
    int months = (y1 - y0) * 12 + (m1 - m0) - (d1 < d0 ? 1 : 0);
    return months < 0 ? -1 : months;
}

std::string age_text(int months)
{
    return std::to_string(months / 12) + " л. " + std::to_string(months % 12) + " мес.";
}

sample select_sample(const std::vector<sitting> &records, const sample_filter &f)
{
    sample s;
    s.n_records = int(records.size());
    s.filters = filter_text(f);

    // The item sets and keys, counted: a record seldom brings a new one.
    std::vector<std::pair<const sitting *, int>> sets;
    for (const sitting &r : records) {
        size_t k = 0;
        while (k < sets.size() && (sets[k].first->items != r.items || sets[k].first->key != r.key))
            k++;
        if (k == sets.size())
            sets.push_back({&r, 0});
        sets[k].second++;
    }
    int most = 0;
    // The strict comparison leaves a tie to the set met first.
    for (const auto &set : sets)
        if (set.second > most) {
            most = set.second;
            s.items = set.first->items;
            s.key = set.first->key;
        }

    // Earliest first, so that the first sitting of each examinee is the one kept.
    std::vector<const sitting *> order;
    for (const sitting &r : records)
        order.push_back(&r);
    // Being stable, the sort leaves sittings with equal starts in the order of the records.
    std::stable_sort(order.begin(), order.end(),
                     [](const sitting *a, const sitting *b) { return a->start < b->start; });

    s.rows.reserve(records.size());
    std::unordered_set<std::string> seen;
    seen.reserve(records.size());
    for (const sitting *r : order) {
        if (r->items != s.items || r->key != s.key) {
            s.n_other_items++;
            continue;
        }
        bool done = r->how == sitting_outcome::done || r->how == sitting_outcome::no_result;
        // An unfinished sitting gets in only if the filter asks for it, it has at least one answer
        // and it is no longer running.
        if (!done && !(f.unfinished && r->answered > 0 && r->how != sitting_outcome::running)) {
            s.n_unfinished++;
            continue;
        }
        // Name and group are text without control characters, so a 0 byte parts them.
        if (!seen.insert(r->name + '\0' + r->group + '\0' + r->birth).second) {
            s.n_repeat++;
            continue;
        }
        sample_row row;
        row.id = r->id;
        row.name = r->name;
        row.group = r->group;
        row.birth = r->birth;
        row.start = r->start;
        row.day = iso_time(r->start).substr(0, 10);
        row.age = age_months(r->birth, row.day);
        row.done = done;
        row.answered = r->answered;
        for (int16_t i = 0; i < item_count; i++) {
            bool reached = i < r->answered;
            row.option[i] = reached ? r->option[i] : 0;
            row.ms[i] = reached ? int32_t(std::min<int64_t>(r->ms[i], INT32_MAX)) : 0;
            // The key holds a digit for each item, so '3' - '0' matches option 3. Items past the
            // last answer are missing, not wrong.
            row.mark[i] = !reached                                     ? mark_missing
                          : r->option[i] == r->key[size_t(i)] - '0' ? mark_keyed
                                                                       : mark_wrong;
            row.reached |= uint64_t(reached) << i;
            row.keyed |= uint64_t(row.mark[i] == mark_keyed) << i;
        }
        for (int16_t q = 0; q < series_count; q++) {
            // A mask of series_items ones moved up to series q: with 12 items in a series, q = 1
            // would cover bits 12 to 23. The popcount is then that series' score.
            uint64_t series = ((uint64_t(1) << series_items) - 1) << (q * series_items);
            row.series[q] = int16_t(__builtin_popcountll(row.keyed & series));
            row.total = int16_t(row.total + row.series[q]);
        }
        // The filter comes after the repeat check, so a first sitting outside the dates still uses
        // up its examinee, and a later one inside them counts as a repeat.
        if (!passes(row, f)) {
            s.n_filtered++;
            continue;
        }
        s.rows.push_back(std::move(row));
    }
    return s;
}
