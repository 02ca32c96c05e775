/*
 * Judges how far each sitting can be relied on, from its times, runs of one option, Rasch fit and
 * pattern of series scores. check_validity first learns from the sample what is usual: times for
 * each item, the spread of log total times and a mean profile for each total. It then holds each
 * row against those norms, so the sittings judged also help to set them. Rows are matched by
 * index: v.rows follows s.rows, and rasch must come from the same sample in the same order.
 * flag_texts turns the flags into Russian sentences.
 */
#include "analysis.h"

#include <math.h>

#include <algorithm>

#include <boost/math/distributions/chi_squared.hpp>

namespace {

const double rapid_share = 0.10;    // a rapid guess: under this share of the item's mean time
const double rapid_cap_s = 10;      // and never a threshold above this
const int profile_least = 30;       // sittings behind an expected profile

// Reorders x. For {4, 1, 3, 2} the upper middle is 3 and the largest of the half before it is 2,
// giving 2.5. This works because nth_element leaves nothing larger in front of position h.
double median_of(std::vector<float> &x)
{
    if (x.empty())
        return 0;
    size_t h = x.size() / 2;
    std::nth_element(x.begin(), x.begin() + long(h), x.end());
    double upper = x[h];
    // The lower middle is the largest of the half below.
    if (x.size() % 2)
        return upper;
    return (*std::max_element(x.begin(), x.begin() + long(h)) + upper) / 2;
}

}  // namespace

validity check_validity(const sample &s, const rasch_result &rasch)
{
    validity v;
    v.items.resize(size_t(item_count));
    std::vector<std::vector<float>> times(static_cast<size_t>(item_count));
    for (auto &t : times)
        t.reserve(s.rows.size());
    // Only answered items add a time, so the zeros stored for items not reached do not pull the
    // means down.
    for (const sample_row &row : s.rows)
        for (int16_t i = 0; i < row.answered; i++)
            times[size_t(i)].push_back(float(row.ms[i] / 1000.0));
    for (int16_t i = 0; i < item_count; i++) {
        std::vector<float> &t = times[size_t(i)];
        item_time &it = v.items[size_t(i)];
        it.n = int(t.size());
        for (double x : t)
            it.mean_s += x / double(t.size());
        it.median_s = median_of(t);
        // A mean of 40 s gives a threshold of 4 s, while a mean of 150 s would give 15 s and is
        // held to 10 s. An item without times gets 0, which no answer can fall under.
        it.threshold_s = std::min(rapid_cap_s, rapid_share * it.mean_s);
    }

    // The expected profile at each total, from the complete sittings at that total, widened
    // a point at a time either side until it rests on enough of them.
    std::vector<int> at(size_t(item_count) + 1, 0);
    std::vector<std::vector<double>> sums(size_t(item_count) + 1,
                                          std::vector<double>(size_t(series_count), 0));
    std::vector<std::vector<double>> squares = sums;
    double lsum = 0, lsum2 = 0;
    int ln = 0;
    for (const sample_row &row : s.rows) {
        // Unfinished sittings would distort both the total times and the profiles, so they are
        // left out of these norms.
        if (!row.done)
            continue;
        v.n++;
        at[size_t(row.total)]++;
        for (int16_t q = 0; q < series_count; q++) {
            sums[size_t(row.total)][size_t(q)] += row.series[q];
            squares[size_t(row.total)][size_t(q)] += double(row.series[q]) * row.series[q];
        }
        double total = 0;
        for (int16_t i = 0; i < item_count; i++)
            total += row.ms[i] / 1000.0;
        // A total of zero has no logarithm.
        if (total > 0) {
            lsum += log(total);
            lsum2 += log(total) * log(total);
            ln++;
        }
    }
    if (ln > 1) {
        v.log_time_mean = lsum / ln;
        // Rounding can bring the difference slightly below zero when the times are nearly equal,
        // and sqrt would then give NaN.
        v.log_time_sd = sqrt(std::max(0.0, (lsum2 - lsum * lsum / ln) / (ln - 1)));
    }
    v.profile.assign(size_t(item_count) + 1, std::vector<double>(size_t(series_count), 0));
    v.profile_var = v.profile;
    v.profile_n.assign(size_t(item_count) + 1, 0);
    for (int t = 0; t <= item_count; t++) {
        int n = 0;
        std::vector<double> sum(size_t(series_count), 0), sum2 = sum;
        auto add = [&](int u) {
            if (u < 0 || u > item_count)
                return;
            n += at[size_t(u)];
            for (int16_t q = 0; q < series_count; q++) {
                sum[size_t(q)] += sums[size_t(u)][size_t(q)];
                sum2[size_t(q)] += squares[size_t(u)][size_t(q)];
            }
        };
        add(t);
        // Both sides are added before the count is tested again, which keeps the window symmetric
        // except at the ends of the scale. With 12 sittings at total t and 9 at each neighbour,
        // one step reaches 30 and stops. If the whole scale holds fewer than 30, the loop ends
        // with all of them.
        for (int w = 1; n < profile_least && w <= item_count; w++) {
            add(t - w);
            add(t + w);
        }
        v.profile_n[size_t(t)] = n;
        for (int16_t q = 0; q < series_count; q++) {
            double mean = n ? sum[size_t(q)] / n : 0;
            v.profile[size_t(t)][size_t(q)] = mean;
            // Sample variance from the sum of squares, again held at zero against rounding.
            v.profile_var[size_t(t)][size_t(q)] =
                n > 1 ? std::max(0.0, (sum2[size_t(q)] - n * mean * mean) / (n - 1)) : 0;
        }
    }
    // The profile's distance is a sum of squared standard scores over the series, which the
    // constraint of one total leaves four degrees of freedom.
    const double profile_limit = boost::math::quantile(
        boost::math::complement(boost::math::chi_squared(series_count - 1), profile_p));

    v.rows.resize(s.rows.size());
    for (size_t r = 0; r < s.rows.size(); r++) {
        const sample_row &row = s.rows[r];
        sitting_flags &f = v.rows[r];
        int slow = 0, run = 0;
        for (int16_t i = 0; i < row.answered; i++) {
            f.total_s += row.ms[i] / 1000.0;
            // Counts the answers that took at least the item's threshold, that is, those not taken
            // for rapid guesses.
            slow += row.ms[i] / 1000.0 >= v.items[size_t(i)].threshold_s;
            // Options 3, 3, 3, 5 give runs of 1, 2, 3, 1. The strict test below keeps the first of
            // several equally long runs for run_option.
            run = i > 0 && row.option[i] == row.option[i - 1] ? run + 1 : 1;
            if (run > f.longest_run) {
                f.longest_run = run;
                f.run_option = row.option[i];
            }
        }
        // A row with no answers gets full effort, which avoids a division by zero.
        f.effort = row.answered ? double(slow) / row.answered : 1;
        f.low_effort = f.effort < effort_guard;
        f.run = f.longest_run >= run_guard;
        // The norm describes whole tests, so the time of an unfinished sitting cannot be compared
        // with it.
        if (row.done && v.log_time_sd > 0 && f.total_s > 0) {
            f.slow_known = true;
            f.time_z = (log(f.total_s) - v.log_time_mean) / v.log_time_sd;
            f.rushed = f.time_z < rushed_z;
        }
        if (rasch.ok && r < rasch.persons.size() && rasch.persons[r].fit)
            f.misfit = rasch.persons[r].outfit_z > misfit_z;
        // Below profile_least sittings the expected scores are too uncertain, so the row is left
        // without a profile verdict.
        if (row.done && v.profile_n[size_t(row.total)] >= profile_least) {
            f.profile_known = true;
            for (int16_t q = 0; q < series_count; q++) {
                f.expected[q] = v.profile[size_t(row.total)][size_t(q)];
                double gap = row.series[q] - f.expected[q],
                       var = v.profile_var[size_t(row.total)][size_t(q)];
                f.profile_gap = std::max(f.profile_gap, fabs(gap));
                // A series without variance adds nothing here, since dividing by it is impossible,
                // but its gap still counts in profile_gap.
                f.profile_chi2 += var > 0 ? gap * gap / var : 0;
            }
            // Both tests must hold: the pattern has to be improbable and at least one series has
            // to be off by profile_guard points, so a tiny gap with a tiny variance raises no
            // flag.
            f.profile = f.profile_chi2 > profile_limit && f.profile_gap >= profile_guard;
        }
    }
    return v;
}

// Gives one sentence for each flag raised, and an empty list when there are none.
std::vector<std::string> flag_texts(const sitting_flags &f)
{
    std::vector<std::string> t;
    // The 90 % in this sentence is fixed text and does not follow effort_guard, so the two have to
    // be changed together.
    if (f.low_effort)
        t.push_back("Слишком много поспешных ответов: лишь " + ru_number(100 * f.effort, 0) +
                    " % ответов даны дольше порога случайного угадывания (нужно не меньше 90 %).");
    if (f.run)
        t.push_back("Подряд " + std::to_string(f.longest_run) + " ответов выбраны на одном и " +
                    "том же месте (вариант " + std::to_string(f.run_option) +
                    "): возможно, ответы давались не глядя.");
    if (f.rushed)
        t.push_back("Весь тест пройден намного быстрее, чем обычно в выборке (" +
                    ru_number(f.total_s / 60, 1) + " мин.).");
    if (f.misfit)
        t.push_back("Ответы плохо согласуются с трудностью заданий: решены трудные при " +
                    std::string("ошибках в лёгких."));
    if (f.profile)
        t.push_back("Баллы по сериям необычно далеки от ожидаемых при такой сумме (в одной из "
                    "серий на " + ru_number(f.profile_gap, 1) + " балла).");
    return t;
}
