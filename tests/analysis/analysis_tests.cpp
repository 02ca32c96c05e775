// The analysis against the field's own tools: simulated Rasch data with fixed seeds, the
// same data given to R (eRm, psych, psychometric, stats), every figure compared; a
// simulation whose reliability is known; and small cases worked by hand.
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>

#include <fstream>
#include <sstream>

#include "analysis/analysis.h"
#include "simulate.h"
#include "support.h"

namespace {

// The numbers of a CSV file that R wrote, a row a line, after its header.
std::vector<std::vector<double>> numbers(const std::string &path)
{
    std::vector<std::vector<double>> rows;
    std::istringstream in(read_file(path));
    std::string line;
    // The header is read and dropped, so row 0 is the first line of figures.
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<double> row;
        std::istringstream cells(line);
        std::string cell;
        // NA becomes NAN, which fails any EXPECT_NEAR it meets, so a figure R could not give does
        // not pass as a match.
        while (std::getline(cells, cell, ','))
            row.push_back(cell == "NA" ? NAN : atof(cell.c_str()));
        rows.push_back(row);
    }
    return rows;
}

// Runs one R script with the test's folder as its only argument; input and output files are
// exchanged there. The ASSERT needs a void function and leaves only this helper: after a failure
// the calling test still goes on to read the output.
void run_r(const std::string &script, const temp_dir &dir, int seconds)
{
    run_options o;
    o.seconds = seconds;
    outcome r = run({"Rscript", std::string(QZ_ANALYSIS_TESTS) + "/" + script, dir.path}, o);
    ASSERT_EQ(r.status, 0) << r.err;
}

// The sample's response matrix as R reads it: 0, 1 or NA for an item not reached.
void write_matrix(const sample &s, const temp_dir &dir)
{
    std::string csv;
    // One line per examinee, in the sample's order, with no header line.
    for (const sample_row &row : s.rows) {
        for (int16_t i = 0; i < item_count; i++)
            csv += std::string(i ? "," : "") +
                   (row.mark[i] == mark_missing ? "NA" : row.mark[i] == mark_keyed ? "1" : "0");
        csv += "\n";
    }
    write_file(dir.path + "/x.csv", csv);
}

// Unfinished sittings are let into the sample only when the simulation makes some; otherwise the
// filter stays at its default.
sample simulated(const simulation &sim)
{
    sample_filter f;
    f.unfinished = sim.stop_share > 0;
    return select_sample(simulate(sim), f);
}

// One simulated data set: its size, its seed and the share passed on as stop_share. The name
// becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct rasch_case {
    const char *name;
    int n;
    uint32_t seed;
    double stop_share;
};

// The case by its name, so that the test's name is the same in every build.
void PrintTo(const rasch_case &c, std::ostream *os)
{
    *os << c.name;
}

class rasch_vs_erm : public testing::TestWithParam<rasch_case> {};

TEST_P(rasch_vs_erm, items_fit_and_lr_test)
{
    simulation sim;
    sim.n = GetParam().n;
    sim.seed = GetParam().seed;
    sim.stop_share = GetParam().stop_share;
    sample s = simulated(sim);
    // No simulated examinee may be lost in selection, the unfinished ones of the third case
    // included.
    ASSERT_EQ(int(s.rows.size()), sim.n);
    rasch_result r = calibrate(s);
    ASSERT_TRUE(r.ok) << r.why;
    temp_dir dir;
    write_matrix(s, dir);
    run_r("rasch.R", dir, 280);
    auto items = numbers(dir.path + "/rasch_items.csv");
    ASSERT_EQ(items.size(), size_t(item_count));
    for (int16_t i = 0; i < item_count; i++) {
        const rasch_item &it = r.items[size_t(i)];
        SCOPED_TRACE(item_name(i));
        ASSERT_TRUE(it.ok);
        // Columns are matched by position, so the order in which the script writes them is part of
        // this test. The tolerance widens from the difficulties (1e-4) to the standard errors and
        // mean squares (1e-3) and then to the z values (1e-2).
        EXPECT_NEAR(it.b, items[size_t(i)][0], 1e-4);
        EXPECT_NEAR(it.se, items[size_t(i)][1], 1e-3);
        EXPECT_NEAR(it.outfit, items[size_t(i)][2], 1e-3);
        EXPECT_NEAR(it.infit, items[size_t(i)][3], 1e-3);
        EXPECT_NEAR(it.outfit_z, items[size_t(i)][4], 1e-2);
        EXPECT_NEAR(it.infit_z, items[size_t(i)][5], 1e-2);
    }
    auto lr = numbers(dir.path + "/rasch_lr.csv");
    ASSERT_EQ(lr.size(), 1u);
    EXPECT_NEAR(r.loglik, lr[0][0], 1e-3);
    ASSERT_TRUE(r.lr.ok);
    EXPECT_NEAR(r.lr.lr, lr[0][1], 1e-3);
    // Degrees of freedom are a whole number and must agree exactly, unlike the figures around
    // them.
    EXPECT_EQ(r.lr.df, int(lr[0][2]));
    EXPECT_NEAR(r.lr.p, lr[0][3], 1e-4);
    // The data are Rasch's: the difficulties come back, and the model holds.
    std::vector<double> b = simulated_difficulties();
    // The largest miss, in units of each item's own standard error. Nothing is shifted before
    // subtracting, so both sets of difficulties must share one origin. For a normal error, 4 is
    // passed by chance about 6 times in 100,000, or under 0.4 % over sixty items.
    double worst = 0;
    for (int16_t i = 0; i < item_count; i++)
        worst = std::max(worst, fabs(r.items[size_t(i)].b - b[size_t(i)]) / r.items[size_t(i)].se);
    EXPECT_LT(worst, 4.0);
}

// Only the third case has a stop_share above zero, so it is the one that admits unfinished
// sittings, whose missing marks go to R as NA.
INSTANTIATE_TEST_SUITE_P(simulated, rasch_vs_erm,
                         testing::Values(rasch_case{"n500", 500, 11, 0},
                                         rasch_case{"n2000", 2000, 12, 0},
                                         rasch_case{"not_reached", 500, 13, 0.3}),
                         [](const testing::TestParamInfo<rasch_case> &c) {
                             return std::string(c.param.name);
                         });

// The parameter is the number of examinees, from which the seed is also made: 500 gives seed 520,
// and 2000 gives 2020.
class classical_vs_psych : public testing::TestWithParam<int> {};

TEST_P(classical_vs_psych, items_and_reliability)
{
    simulation sim;
    sim.n = GetParam();
    sim.seed = 20 + uint32_t(sim.n);
    sample s = simulated(sim);
    item_analysis a = analyse_items(s);
    ASSERT_TRUE(a.ok && a.rel.ok);
    temp_dir dir;
    write_matrix(s, dir);
    run_r("classical.R", dir, 120);
    auto items = numbers(dir.path + "/classical_items.csv");
    ASSERT_EQ(items.size(), size_t(item_count));
    for (int16_t i = 0; i < item_count; i++) {
        SCOPED_TRACE(item_name(i));
        const item_stat &it = a.items[size_t(i)];
        // These figures follow from the marks by direct formulas, so 1e-9 leaves room for little
        // more than rounding.
        EXPECT_NEAR(it.p, items[size_t(i)][0], 1e-9);
        EXPECT_NEAR(it.r_rest, items[size_t(i)][1], 1e-9);
        EXPECT_NEAR(it.alpha_drop, items[size_t(i)][2], 1e-9);
    }
    // auto copies the row out; a reference into the temporary table would dangle after this
    // statement.
    auto rel = numbers(dir.path + "/classical.csv")[0];
    EXPECT_NEAR(a.rel.kr20, rel[0], 1e-9);
    EXPECT_NEAR(a.rel.lo, rel[1], 1e-9);
    EXPECT_NEAR(a.rel.hi, rel[2], 1e-9);
    EXPECT_NEAR(a.rel.sem, rel[3], 1e-9);
    double t, lo, hi;
    // The script must use the same raw score, 41, for its columns 4 to 6.
    true_score(a.rel, 41, t, lo, hi);
    EXPECT_NEAR(t, rel[4], 1e-9);
    EXPECT_NEAR(lo, rel[5], 1e-9);
    EXPECT_NEAR(hi, rel[6], 1e-9);
}

INSTANTIATE_TEST_SUITE_P(simulated, classical_vs_psych, testing::Values(500, 2000));

TEST(dif, agrees_with_mantelhaen_and_finds_the_shifted_item)
{
    simulation sim;
    sim.n = 1200;
    sim.seed = 31;
    // Items count from 0 in series of twelve, so 17 is B6.
    sim.dif_item = 17;
    sim.dif_shift = 1.2;
    sample s = simulated(sim);
    // Two membership flags per examinee, in step with s.rows; the counting below reads them by the
    // same index.
    std::vector<uint8_t> ref, focal;
    for (const sample_row &row : s.rows) {
        ref.push_back(row.group == "7А");
        focal.push_back(row.group == "7Б");
    }
    dif_result d = screen_dif(s, ref, focal);
    ASSERT_TRUE(d.ok) << d.why;
    // The tables as R takes them: strata where both groups are present.
    std::string csv = "item,a,b,c,d\n";
    // One 2 by 2 table per item and total score: a and b are the reference group's keyed and other
    // answers, c and d the focal group's. Whoever is not focal counts as reference, which holds
    // only because the sample has just these two groups.
    for (int16_t i = 0; i < item_count; i++)
        for (int t = 0; t <= item_count; t++) {
            int n[4] = {};
            for (size_t v = 0; v < s.rows.size(); v++)
                if (s.rows[v].total == t)
                    n[(focal[v] ? 2 : 0) + (s.rows[v].mark[i] == mark_keyed ? 0 : 1)]++;
            // A score reached by one group alone compares nothing and adds nothing to the
            // Mantel-Haenszel sums. Having both groups also means at least two examinees, so the
            // variance's division by the number less one is defined.
            if (n[0] + n[1] > 0 && n[2] + n[3] > 0)
                csv += std::to_string(i) + "," + std::to_string(n[0]) + "," +
                       std::to_string(n[1]) + "," + std::to_string(n[2]) + "," +
                       std::to_string(n[3]) + "\n";
        }
    temp_dir dir;
    write_file(dir.path + "/mh.csv", csv);
    run_r("mh.R", dir, 60);
    auto out = numbers(dir.path + "/mh_out.csv");
    ASSERT_EQ(out.size(), size_t(item_count));
    int flagged = 0;
    for (const auto &row : out) {
        // The row's first cell names the item, so the order of R's rows does not matter.
        const dif_item &it = d.items[size_t(row[0])];
        SCOPED_TRACE(item_name(int16_t(row[0])));
        EXPECT_NEAR(it.chi2, row[1], 1e-9);
        EXPECT_NEAR(it.p, row[2], 1e-9);
        EXPECT_NEAR(it.alpha, row[3], 1e-9);
        // The d scale is -2.35 times the log of the odds ratio, so its standard error is divided
        // by 2.35 to compare with R's on the log scale. An odds ratio of 2 in the reference
        // group's favour gives d = -2.35 * 0.693 = -1.63.
        EXPECT_NEAR(it.se / 2.35, row[4], 1e-9);
        flagged += it.category != 'A';
    }
    EXPECT_NE(d.items[17].category, 'A');
    EXPECT_LT(d.items[17].d, -1.0);     // harder for the focal group
    // The shifted item is one of these, so at most two others may be flagged by chance.
    EXPECT_LE(flagged, 3);
}

TEST(warm, root_of_its_equation)
{
    std::vector<double> b = simulated_difficulties();
    temp_dir dir;
    std::string csv;
    for (double x : b)
        csv += std::to_string(x) + "\n";
    write_file(dir.path + "/b.csv", csv);
    run_r("warm.R", dir, 60);
    auto out = numbers(dir.path + "/warm_out.csv");
    // One row for each raw score from 0 to 60. Both ends are included because Warm's estimate
    // stays finite there, where maximum likelihood has none.
    ASSERT_EQ(out.size(), size_t(item_count) + 1);
    // R reads the difficulties as printed.
    std::vector<double> read_b;
    // std::to_string keeps six decimals, an error of up to 5e-7, which is more than the 1e-7
    // allowed below. Both sides must therefore start from the same rounded numbers.
    for (double x : b)
        read_b.push_back(atof(std::to_string(x).c_str()));
    for (int r = 0; r <= item_count; r++) {
        double theta, se;
        warm(read_b, r, theta, se);
        EXPECT_NEAR(theta, out[size_t(r)][1], 1e-7) << "score " << r;
    }
    // One item of difficulty 0, by hand: the equation is 1/2 - 2P = 0 at a score of 0 and
    // 3/2 - 2P = 0 at 1, so P is 1/4 and 3/4, the measure -ln 3 and ln 3, each with an
    // information of 3/16.
    double theta, se;
    warm({0.0}, 0, theta, se);
    EXPECT_NEAR(theta, -log(3.0), 1e-9);
    // The standard error is one over the root of the information: 1 / sqrt(3/16) = 4 / sqrt(3),
    // about 2.309.
    EXPECT_NEAR(se, 4 / sqrt(3.0), 1e-9);
    warm({0.0}, 1, theta, se);
    EXPECT_NEAR(theta, log(3.0), 1e-9);
}

// The reliability of the raw score that the model implies for abilities N(0, sd²): the
// variance of the expected score over the variance of the score, by quadrature.
double model_reliability(double sd)
{
    std::vector<double> b = simulated_difficulties();
    double w_sum = 0, m1 = 0, m2 = 0, err = 0;
    // z runs from -8 to 8 in steps of 0.002. The weights leave out the normal density's constant
    // and the step, since dividing by w_sum cancels both.
    for (int q = -4000; q <= 4000; q++) {
        double z = q / 500.0, w = exp(-z * z / 2), t = 0, v = 0;
        for (double bi : b) {
            // The ability is sd * z. t collects the expected score at that ability, and v the
            // score's variance around it.
            double p = 1 / (1 + exp(bi - sd * z));
            t += p;
            v += p * (1 - p);
        }
        w_sum += w;
        m1 += w * t;
        m2 += w * t * t;
        err += w * v;
    }
    // The variance of the expected score is its mean square less its squared mean. Adding the mean
    // of v gives the variance of the observed score.
    double var_true = m2 / w_sum - (m1 / w_sum) * (m1 / w_sum);
    return var_true / (var_true + err / w_sum);
}

TEST(reliability, recovered_from_a_simulation)
{
    for (double sd : {0.6, 1.0, 1.6}) {
        simulation sim;
        sim.n = 3000;
        sim.seed = 41;
        sim.sd = sd;
        sample s = simulated(sim);
        // Computed from the model alone, without the simulated answers, so it is an independent
        // target for both estimates.
        double known = model_reliability(sd);
        item_analysis a = analyse_items(s);
        rasch_result r = calibrate(s);
        ASSERT_TRUE(a.rel.ok && r.ok);
        EXPECT_NEAR(a.rel.kr20, known, 0.015) << "sd " << sd;
        // The separation is judged against the raw score's reliability though it comes from the
        // calibration, and is allowed twice the distance given to kr20.
        EXPECT_NEAR(r.separation, known, 0.03) << "sd " << sd;
    }
}

TEST(small_cases, worked_by_hand)
{
    double lo, hi;
    // At p = 1/2 the interval's centre stays at 1/2, so the two limits add up to 1.
    wilson(5, 10, lo, hi);      // p = 1/2, z = 1.96: 0.5 ± 0.2634
    EXPECT_NEAR(lo, 0.236593, 1e-6);
    EXPECT_NEAR(hi, 0.763407, 1e-6);
    // Whole months completed: a month counts once its day is reached. From 2015-12-31 to
    // 2026-01-01 is 121 calendar months less the unfinished one, 120; from 29 February to 28
    // February ten years later is 119. A birth after the day, or none, gives -1.
    struct {
        const char *birth, *day;
        int months;
    } ages[] = {
        {"2015-04-02", "2026-04-02", 132}, {"2015-04-02", "2026-04-01", 131},
        {"2015-12-31", "2026-01-01", 120}, {"2016-02-29", "2026-02-28", 119},
        {"2026-05-01", "2026-04-01", -1},  {"", "2026-04-01", -1},
    };
    for (const auto &a : ages)
        EXPECT_EQ(age_months(a.birth, a.day), a.months) << a.birth << " " << a.day;
}

std::vector<sitting> fixture_records()
{
    std::vector<sitting> r;
    // An option of 0 means the keyed answer to every item, read from the record's own key; any
    // other number is given to all items alike. The build must therefore carry a key.
    auto add = [&r](const char *name, const char *group, int64_t start, sitting_outcome how,
                    int16_t answered, int option) {
        sitting s = begin_sitting("qz_web", start);
        s.name = name;
        s.group = group;
        s.birth = "2014-09-01";
        for (int16_t i = 0; i < answered; i++)
            record_answer(s, i, int16_t(option ? option : s.key[size_t(i)] - '0'), 5000);
        end_sitting(s, how, start + 1000);
        r.push_back(s);
    };
    const int64_t day = 86400000, t0 = 1772323200000;    // 2026-03-01
    // The retest stands before the first sitting, so a selection that went by position instead of
    // start time would pick the wrong one.
    add("Аня", "7А", t0 + 3 * day, sitting_outcome::done, 60, 0);       // a retest
    add("Аня", "7А", t0, sitting_outcome::done, 60, 1);
    add("Боря", "7Б", t0 + day, sitting_outcome::abandoned, 20, 0);
    add("Вера", "7Б", t0 + 2 * day, sitting_outcome::done, 60, 2);
    add("Аня", "7Б", t0 + 2 * day, sitting_outcome::done, 60, 0);       // another Аня
    // Changed after the answers are recorded, so that only the key sets this record apart.
    r.back().key[0] = r.back().key[0] == '1' ? '2' : '1';              // of another key
    return r;
}

TEST(sample, first_complete_sitting_of_each_examinee_then_filters)
{
    std::vector<sitting> records = fixture_records();
    // The five records are all accounted for: two rows (Аня of 7А and Вера), one repeat, one
    // unfinished (Боря) and one with another key.
    sample all = select_sample(records, {});
    ASSERT_EQ(all.rows.size(), 2u);
    EXPECT_EQ(all.rows[0].name, "Аня");
    EXPECT_EQ(all.rows[0].day, "2026-03-01");   // the first sitting, not the retest
    // From 2014-09-01 to 2026-03-01 is 11 years and 6 months, 138 months.
    EXPECT_EQ(all.rows[0].age, 11 * 12 + 6);
    EXPECT_EQ(all.n_repeat, 1);
    EXPECT_EQ(all.n_unfinished, 1);
    EXPECT_EQ(all.n_other_items, 1);

    sample_filter f;
    f.from = "2026-03-02";
    EXPECT_EQ(select_sample(records, f).rows.size(), 1u);   // the retest never stands in
    f = {};
    // Three records are of 7Б, but Боря's is unfinished and this group's Аня has another key,
    // which leaves Вера.
    f.groups = {"7Б"};
    EXPECT_EQ(select_sample(records, f).rows.size(), 1u);
    f = {};
    // One month above the age of 138 months that both examinees have, so nobody is left.
    f.age_min = 11 * 12 + 7;
    EXPECT_EQ(select_sample(records, f).rows.size(), 0u);
    f = {};
    // Боря joins the two complete sittings.
    f.unfinished = true;
    EXPECT_EQ(select_sample(records, f).rows.size(), 3u);
}

TEST(guards, below_their_n_no_figure)
{
    simulation sim;
    // Forty are enough for the item figures, but not for a reliability or a calibration; a refused
    // reliability must also say why.
    sim.n = 40;
    sample s = simulated(sim);
    item_analysis a = analyse_items(s);
    EXPECT_TRUE(a.ok);
    EXPECT_FALSE(a.rel.ok);
    EXPECT_FALSE(a.rel.why.empty());
    EXPECT_FALSE(calibrate(s).ok);
    sim.n = 29;
    EXPECT_FALSE(analyse_items(simulated(sim)).ok);
    sim.n = 199;
    sample t = simulated(sim);
    std::vector<uint8_t> ref, focal;
    for (const sample_row &row : t.rows) {
        ref.push_back(row.group == "7А");
        focal.push_back(row.group == "7Б");
    }
    // One group short of 100 is enough for the screening to be refused.
    EXPECT_FALSE(screen_dif(t, ref, focal).ok);     // 100 and 99
}

TEST(validity, flags_of_a_careless_sitting)
{
    simulation sim;
    sim.n = 300;
    std::vector<sitting> records = simulate(sim);
    // A reference into records, so the edits below change the data before the sample is selected.
    sitting &bad = records[5];
    // Items 10 to 21 are A11 to B10, so the run of equal options must be counted across the border
    // of two series.
    for (int16_t i = 10; i < 22; i++) {
        bad.option[i] = 1;      // twelve answers in one place, each in 0.4 s
        bad.ms[i] = 400;
    }
    sample s = select_sample(records, {});
    validity v = check_validity(s, calibrate(s));
    // The sample need not keep the order of records, so the sitting is found by its id. The loop
    // has no bound and relies on the sitting having been selected.
    size_t at = 0;
    while (s.rows[at].id != bad.id)
        at++;
    const sitting_flags &f = v.rows[at];
    EXPECT_GE(f.longest_run, 12);
    EXPECT_TRUE(f.run);
    // Twelve of the sixty answers are too quick to count as effort: 48 / 60 = 0.8.
    EXPECT_NEAR(f.effort, 48.0 / 60, 1e-9);
    EXPECT_TRUE(f.low_effort);
    EXPECT_GE(flag_texts(f).size(), 2u);
    int flagged = 0;
    for (const sitting_flags &g : v.rows)
        flagged += g.run || g.low_effort;
    // The other 299 simulated sittings must raise neither flag, so the limits are tested from both
    // sides.
    EXPECT_EQ(flagged, 1);
}

TEST(norms, table_by_hand_and_its_csv)
{
    // Forty examinees of 11;6 to 11;11: ten each at 20, 30, 40 and 50.
    std::vector<sitting> records;
    // Each examinee has a name and a start of his own, so none is taken for a repeat.
    for (int v = 0; v < 40; v++) {
        sitting s = begin_sitting("qz_web", 1772323200000 + v);
        s.name = "n" + std::to_string(v);
        s.birth = "2014-09-01";
        // Whole division makes the four groups: v of 0 to 9 gives 20 right, 10 to 19 gives 30, up
        // to 50.
        int right = 20 + 10 * (v / 10);
        for (int16_t i = 0; i < item_count; i++) {
            int key = s.key[size_t(i)] - '0';
            // A wrong answer is the option after the keyed one, going round to 1: with six
            // options, 5 gives 6 and 6 gives 1. It stays in range and differs from the key.
            record_answer(s, i, int16_t(i < right ? key : key % option_count(i) + 1), 3000);
        }
        end_sitting(s, sitting_outcome::done, s.start + 180000);
        records.push_back(s);
    }
    sample s = select_sample(records, {});
    norm_table t = build_norms(s, default_bands(), "город-2026");
    const norm_band *b = band_of(t, 11 * 12 + 8);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->age.label, "11;6–11;11");
    EXPECT_EQ(b->n, 40);
    EXPECT_TRUE(b->offered);
    EXPECT_TRUE(b->warn);
    // A month below the filled band lies in an empty one, which is found but not offered; five
    // years lies in no band, and the result is null.
    EXPECT_EQ(band_of(t, 11 * 12 + 5)->n, 0);
    EXPECT_FALSE(band_of(t, 11 * 12 + 5)->offered);
    EXPECT_EQ(band_of(t, 5 * 12), nullptr);
    // At 30: ten below and ten at it, (10 + 5) / 40 = 37.5 %; z = -0.3186, T 46.8, stanine 4.
    const norm_row &r = b->rows[30];
    EXPECT_NEAR(r.pr, 37.5, 1e-9);
    EXPECT_NEAR(r.t, 46.81, 0.01);
    // The same z on the other scale: 100 - 15 * 0.3186 = 95.22.
    EXPECT_NEAR(r.standard, 95.22, 0.01);
    EXPECT_EQ(r.stanine, 4);
    EXPECT_TRUE(r.pr_lo < 37.5 && 37.5 < r.pr_hi);
    // At 20 nobody is below and ten are at it, (0 + 5) / 40 = 12.5 %. At 51 all forty are below,
    // which gives 100 % and the top stanine, though z has no finite value there.
    EXPECT_EQ(b->rows[20].pr, 12.5);
    EXPECT_EQ(b->rows[51].pr, 100);
    EXPECT_EQ(b->rows[51].stanine, 9);

    std::string csv = norms_csv(t);
    norm_table back;
    ASSERT_EQ(norms_from_csv(csv, back), "");
    // Writing what was read must give the same text, so nothing the file holds is lost or rounded
    // on the way.
    EXPECT_EQ(norms_csv(back), csv);
    EXPECT_EQ(back.version, "город-2026");

    // Each edit makes the file disagree with itself or with the format's name. In the first, ten
    // examinees at a score of 30 become eleven while the band's n stays 40.
    struct {
        const char *what, *from, *to;
    } edits[] = {
        {"a frequency", "\r\n138,144,\"11;6–11;11\",40,30,10,", "\r\n138,144,\"11;6–11;11\",40,30,11,"},
        {"a percentile", ",30,10,37.5,", ",30,10,57.5,"},
        {"the format", "qz-norms-1", "qz-norms-2"},
        {"a row cut", "\r\n138,144,\"11;6–11;11\",40,60,0,", "\r\n"},
    };
    for (const auto &e : edits) {
        std::string bad = csv;
        size_t at = bad.find(e.from);
        // An edit whose text is no longer in the table must fail here, or it would change nothing
        // and test nothing.
        ASSERT_NE(at, std::string::npos) << e.what;
        bad.replace(at, strlen(e.from), e.to);
        EXPECT_NE(norms_from_csv(bad, back), "") << e.what;
    }
    std::vector<age_band> bands;
    // Bounds are in years: half years, gaps between bands and an open last band are accepted.
    EXPECT_TRUE(parse_bands("6-6.5,6.5-7,17-20,60-", bands));
    EXPECT_EQ(bands.size(), 4u);
    // Refused in turn: nothing at all, bounds reversed, an overlap, a band after an open one,
    // letters, and 6.1 years, which is 73.2 months and so no whole number.
    for (const char *bad : {"", "7-6", "6-7,6.5-8", "60-,70-80", "a-b", "6.1-7"})
        EXPECT_FALSE(parse_bands(bad, bands)) << bad;
}

}  // namespace
