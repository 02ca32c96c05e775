/*
 * Turns the complete sittings of a sample into reliability for the test and its series, then
 * difficulty, discrimination and option figures for the items. analyse_items gathers the rows once
 * and uses the same list for reliability_of and its own passes, so both rest on one N. Their
 * guards differ: from 30 to 49 sittings the items are computed but the reliability is not.
 * true_score needs only the finished reliability.
 */
#include "analysis.h"

#include <math.h>

#include <algorithm>

#include <boost/math/distributions/fisher_f.hpp>

namespace {

// Pearson's r from sums over n pairs.
double correlation(double n, double sx, double sy, double sxx, double syy, double sxy)
{
    // These are sums of squares about the mean, left undivided because the divisor cancels in the
    // ratio. A side that does not vary, such as an option nobody chose, gives 0 instead of a
    // division by zero.
    double vx = sxx - sx * sx / n, vy = syy - sy * sy / n;
    return vx > 0 && vy > 0 ? (sxy - sx * sy / n) / sqrt(vx * vy) : 0;
}

// KR-20 (alpha) from the items' variances and the total's, all with the same denominator.
double kr20(int k, double sum_item_var, double total_var)
{
    return k > 1 && total_var > 0 ? k / (k - 1.0) * (1 - sum_item_var / total_var) : 0;
}

reliability reliability_of(const std::vector<const sample_row *> &rows)
{
    reliability r;
    r.n = int(rows.size());
    r.k = item_count;
    if (r.n < guard_kr20) {
        r.why = "надёжность считается от " + std::to_string(guard_kr20) + " испытуемых";
        return r;
    }
    double n = r.n;
    double sum = 0, sum2 = 0, item_var = 0;
    double ssum[series_count] = {}, ssum2[series_count] = {}, svar[series_count] = {};
    std::vector<int> right(item_count, 0);
    for (const sample_row *row : rows) {
        sum += row->total;
        sum2 += double(row->total) * row->total;
        for (int16_t q = 0; q < series_count; q++) {
            ssum[q] += row->series[q];
            ssum2[q] += double(row->series[q]) * row->series[q];
        }
        for (int16_t i = 0; i < item_count; i++)
            right[size_t(i)] += row->mark[i] == mark_keyed;
    }
    for (int16_t i = 0; i < item_count; i++) {
        // A 0/1 item has variance p(1 - p); n / (n - 1) brings it to the denominator used for the
        // total, as kr20 requires. With 25 of 50 right it is 0.25 * 50 / 49 = 0.2551.
        double p = right[size_t(i)] / n, v = p * (1 - p) * n / (n - 1);
        item_var += v;
        svar[i / series_items] += v;
    }
    double var = (sum2 - sum * sum / n) / (n - 1);
    r.mean = sum / n;
    r.sd = sqrt(var);
    r.kr20 = kr20(item_count, item_var, var);
    for (int16_t q = 0; q < series_count; q++)
        r.series_kr20[q] = kr20(series_items, svar[q], (ssum2[q] - ssum[q] * ssum[q] / n) /
                                                           (n - 1));
    // The upper F quantile gives the lower bound and the lower quantile the upper one, because
    // each multiplies 1 - KR-20 before being taken from 1.
    boost::math::fisher_f f(n - 1, (n - 1) * (item_count - 1));
    r.lo = 1 - (1 - r.kr20) * boost::math::quantile(f, 0.975);
    r.hi = 1 - (1 - r.kr20) * boost::math::quantile(f, 0.025);
    r.sem = r.sd * sqrt(std::max(0.0, 1 - r.kr20));
    for (int x = 0; x <= item_count; x++)
        r.csem.push_back(sqrt(double(x) * (item_count - x) / (item_count - 1)));
    r.ok = true;
    return r;
}

}  // namespace

item_analysis analyse_items(const sample &s)
{
    item_analysis a;
    std::vector<const sample_row *> rows;
    for (const sample_row &row : s.rows)
        if (row.done)
            rows.push_back(&row);
    a.n = int(rows.size());
    a.rel = reliability_of(rows);
    a.items.resize(size_t(item_count));
    if (a.n < guard_item) {
        a.why = "показатели заданий считаются от " + std::to_string(guard_item) +
                " законченных тестирований";
        return a;
    }
    a.ok = true;
    double n = a.n;

    // Ranks by total, lowest first: the 27 % groups and the thirds.
    std::vector<const sample_row *> ranked = rows;
    // The sort is stable, so equal totals keep the sample's order and a tie at a group's border is
    // split the same way on every run.
    std::stable_sort(ranked.begin(), ranked.end(), [](const sample_row *x,
                                                      const sample_row *y) {
        return x->total < y->total;
    });
    // With 32 sittings the end groups hold lround(8.64) = 9 each, and the thirds are 10, 12 and
    // 10: the middle takes the remainder.
    size_t n27 = std::max<size_t>(1, size_t(lround(0.27 * n))), third = rows.size() / 3;
    auto part = [&](size_t rank) { return rank < third ? 0 : rank >= rows.size() - third ? 2 : 1; };
    size_t part_n[3] = {third, rows.size() - 2 * third, third};

    double item_var_sum = 0;
    std::vector<double> var(static_cast<size_t>(item_count));
    // The answers item by item in the order of the ranks, so that each item's pass reads
    // memory in line.
    size_t n_rows = ranked.size();
    std::vector<int16_t> total(n_rows);
    std::vector<uint8_t> chosen(n_rows * size_t(item_count));
    for (size_t rank = 0; rank < n_rows; rank++) {
        total[rank] = ranked[rank]->total;
        for (int16_t i = 0; i < item_count; i++)
            chosen[size_t(i) * n_rows + rank] = uint8_t(ranked[rank]->option[i]);
    }

    for (int16_t i = 0; i < item_count; i++) {
        item_stat &it = a.items[size_t(i)];
        it.n = a.n;
        it.ok = true;
        int options = option_count(i), key = s.key[size_t(i)] - '0';
        it.options.resize(size_t(options));
        std::vector<double> sxy(size_t(options) + 1, 0), sx(size_t(options) + 1, 0);
        double rest_sum = 0, rest_sum2 = 0;
        int hi = 0, lo = 0, right = 0;
        std::vector<double> in_part((size_t(options) + 1) * 3, 0);
        const uint8_t *opt = &chosen[size_t(i) * n_rows];
        for (size_t rank = 0; rank < n_rows; rank++) {
            // A value outside 1 to options counts as not keyed and enters no option, yet the
            // shares still divide by all n, so they can add up to less than 1.
            int o = opt[rank];
            bool keyed = o == key;
            // The item's own point is taken off, since an item left in its total would correlate
            // partly with itself.
            double rest = total[rank] - keyed;
            rest_sum += rest;
            rest_sum2 += rest * rest;
            right += keyed;
            if (rank < n27)
                lo += keyed;
            if (rank >= n_rows - n27)
                hi += keyed;
            if (o >= 1 && o <= options) {
                sx[size_t(o)]++;
                sxy[size_t(o)] += rest;
                in_part[size_t(o) * 3 + size_t(part(rank))]++;
            }
        }
        it.p = right / n;
        wilson(right, a.n, it.p_lo, it.p_hi);
        it.d27 = double(hi - lo) / double(n27);
        for (int o = 1; o <= options; o++) {
            option_stat &op = it.options[size_t(o - 1)];
            op.n = int(sx[size_t(o)]);
            op.share = sx[size_t(o)] / n;
            // Choosing an option is 0 or 1 and equals its own square, so the count serves as both
            // the sum and the sum of squares.
            op.r_rest = correlation(n, sx[size_t(o)], rest_sum, sx[size_t(o)], rest_sum2,
                                    sxy[size_t(o)]);
            for (int t = 0; t < 3; t++)
                op.third[t] = part_n[t] ? in_part[size_t(o) * 3 + size_t(t)] / double(part_n[t])
                                        : 0;
            if (o != key) {
                it.rival = it.rival || op.r_rest > 0;
                it.idle = it.idle || op.share < 0.05;
            }
        }
        it.r_rest = it.options[size_t(key - 1)].r_rest;
        var[size_t(i)] = it.p * (1 - it.p) * n / (n - 1);
        item_var_sum += var[size_t(i)];
        // The rest score's variance, until the sum of the items' variances is known below.
        it.alpha_drop = (rest_sum2 - rest_sum * rest_sum / n) / (n - 1);
        it.hard = it.p < 0.10;
        it.easy = it.p > 0.95;
        it.weak = it.r_rest < 0.20;
        it.negative = it.r_rest < 0;
    }
    for (int16_t i = 0; i < item_count; i++) {
        item_stat &it = a.items[size_t(i)];
        // This needs a second pass because the variance sum is complete only after the first.
        // alpha_drop goes in as the rest score's variance and is then overwritten with the
        // coefficient.
        it.alpha_drop = kr20(item_count - 1, item_var_sum - var[size_t(i)], it.alpha_drop);
    }
    return a;
}

void true_score(const reliability &r, int x, double &t, double &lo, double &hi)
{
    // The score is pulled towards the mean, more so the lower the reliability. With KR-20 0.9,
    // mean 40 and SD 10, a raw 50 gives 45 + 4 = 49, an error of 3 and a band of about 43.1 to
    // 54.9. A reliability that is not ok yields zeros, so ok has to be checked first.
    t = r.kr20 * x + (1 - r.kr20) * r.mean;
    double see = r.sd * sqrt(std::max(0.0, r.kr20 * (1 - r.kr20)));
    double z = normal_quantile(0.975);
    lo = t - z * see;
    hi = t + z * see;
}
