// The analysis of recorded sittings: the sample, item statistics, reliability, the Rasch
// calibration, differences between groups, response times, validity flags and local norms.
// Host code only, over records read by src/sitting; the system and QZ.COM never see it.
//
// Every figure carries the N it rests on, and a figure whose N is below its guard is not
// computed: its `ok` is false and `why` says, in Russian, what is missing.
#ifndef QZ_ANALYSIS_H
#define QZ_ANALYSIS_H

#include <stdint.h>

#include <string>
#include <vector>

#include "sitting/sitting.h"

// The guards: the least N each kind of figure is computed from.
const int guard_item = 30;          // p, correlations, distractors
const int guard_kr20 = 50;
const int guard_rasch = 150;
const int guard_rasch_warn = 300;   // below it the calibration is shown with a warning
const int guard_dif = 100;          // in each of the two groups
const int guard_band = 30;          // a norm band under it is not offered
const int guard_band_warn = 100;    // nor shown without a warning under this

// An answer's mark in the response matrix: wrong, keyed, or not reached.
const uint8_t mark_wrong = 0, mark_keyed = 1, mark_missing = 9;

// ---- The sample ----

struct sample_filter {
    std::string from, to;               // sitting days, "YYYY-MM-DD", inclusive; "" for open
    std::vector<std::string> groups;    // groups as recorded; empty for all
    int age_min = -1, age_max = -1;     // age at testing in months, inclusive; -1 for open
    bool unfinished = false;            // also take sittings that ended early (Rasch only)
};

// One sitting taken into the sample. `mark` scores the answers against the record's key;
// items not reached are mark_missing.
struct sample_row {
    std::string id, name, group, birth, day;    // day: the sitting's day, UTC, YYYY-MM-DD
    int64_t start = 0;
    int age = -1;                       // months at testing; -1 when the birth is not given
    bool done = false;
    int16_t answered = 0, total = 0;
    int16_t series[series_count] = {};
    int8_t option[item_count] = {};
    uint8_t mark[item_count] = {};
    int32_t ms[item_count] = {};        // response times, at most about 24 days
    uint64_t reached = 0, keyed = 0;    // the marks as bits, item i at bit i
};

struct sample {
    std::string items, key;             // the item set and key every row was scored with
    std::vector<sample_row> rows;
    int n_records = 0;                  // records offered
    int n_unfinished = 0, n_repeat = 0, n_other_items = 0, n_filtered = 0;  // left out
    std::string filters;                // the filter in words, for reports and norm tables
};

// The sample from records: sittings done to the end (or, with `unfinished`, any with an
// answer), the first such sitting of each examinee (name, group and date of birth as
// recorded) over all the records, then the filter. Records of an item set or key other than
// the most frequent are left out, since their items are not the same items.
sample select_sample(const std::vector<sitting> &records, const sample_filter &f);

// Whole months from a date of birth to a day ("YYYY-MM-DD" each); -1 when either is not so.
int age_months(const std::string &birth, const std::string &day);
// Months as "11 л. 4 мес."
std::string age_text(int months);

// ---- Items and reliability (complete sittings only) ----

struct option_stat {
    int n = 0;                          // how many chose it
    double share = 0, r_rest = 0;       // share, option-rest point-biserial
    double third[3] = {};               // share among the lower, middle, upper third
};

struct item_stat {
    int n = 0;
    bool ok = false;
    double p = 0, p_lo = 0, p_hi = 0;   // difficulty and its 95 % Wilson interval
    double r_rest = 0;                  // corrected item-total (item-rest) correlation
    double d27 = 0;                     // upper-lower index, 27 % groups
    double alpha_drop = 0;              // KR-20 with the item left out
    std::vector<option_stat> options;   // options 1 to 6 or 8
    // Flags: too hard or too easy, weak or negative discrimination, a distractor that
    // correlates positively with the rest, a distractor hardly chosen.
    bool hard = false, easy = false, weak = false, negative = false;
    bool rival = false, idle = false;
};

struct reliability {
    int n = 0, k = 0;
    bool ok = false;
    std::string why;
    double mean = 0, sd = 0;            // of the total, sd with N - 1
    double kr20 = 0, lo = 0, hi = 0;    // KR-20 and Feldt's 95 % interval
    double sem = 0;
    double series_kr20[series_count] = {};
    std::vector<double> csem;           // Lord's conditional SEM at raw scores 0 to k
};

struct item_analysis {
    int n = 0;
    bool ok = false;
    std::string why;
    std::vector<item_stat> items;
    reliability rel;
};

item_analysis analyse_items(const sample &s);

// Kelley's estimated true score of raw score x and its 95 % band.
void true_score(const reliability &r, int x, double &t, double &lo, double &hi);

// ---- The Rasch model ----

struct rasch_item {
    bool ok = false;                    // false for an item all or none answered rightly
    int n = 0;                          // persons with non-extreme scores who took it
    double b = 0, se = 0;               // difficulty (sum zero over the items calibrated)
    double outfit = 0, infit = 0, outfit_z = 0, infit_z = 0;
};

struct score_measure {
    int score = 0;
    double theta = 0, se = 0;           // Warm's weighted likelihood estimate
};

struct person_measure {
    double theta = 0, se = 0;           // Warm's estimate
    bool fit = false;                   // false at a score of 0 or all
    double outfit = 0, infit = 0, outfit_z = 0, infit_z = 0;
};

struct lr_test {
    bool ok = false;
    int n_low = 0, n_high = 0, df = 0;
    double lr = 0, p = 0;
};

struct rasch_result {
    bool ok = false, warn = false;
    std::string why;
    int n = 0, n_extreme = 0;           // persons calibrated, and those at 0 or all
    int iterations = 0;
    double loglik = 0;                  // the conditional log likelihood
    std::vector<rasch_item> items;
    std::vector<score_measure> table;   // raw score 0 to 60, complete sittings
    std::vector<person_measure> persons;    // a row of the sample each
    double separation = 0;              // person separation reliability
    int n_separation = 0;
    lr_test lr;
};

rasch_result calibrate(const sample &s);

// Warm's estimate for raw score r on items of difficulties b, and its standard error.
void warm(const std::vector<double> &b, int r, double &theta, double &se);

// ---- Differences between two groups ----

struct dif_item {
    bool ok = false;
    int n_ref = 0, n_focal = 0, strata = 0;
    double alpha = 0, chi2 = 0, p = 0;  // MH common odds ratio, chi-square (continuity), p
    double d = 0, se = 0;               // D-DIF = -2.35 ln alpha and its standard error
    char category = 'A';                // A negligible, B moderate, C large
};

struct dif_result {
    bool ok = false;
    std::string why;
    int n_ref = 0, n_focal = 0;
    std::vector<dif_item> items;
};

// Mantel-Haenszel screening of every item between the complete sittings of the rows that
// `in_ref` and `in_focal` pick (a 0 or 1 a row), matched on the total score.
dif_result screen_dif(const sample &s, const std::vector<uint8_t> &in_ref,
                      const std::vector<uint8_t> &in_focal);

// ---- Response times and validity ----

struct item_time {
    int n = 0;
    double median_s = 0, mean_s = 0, threshold_s = 0;   // rapid-guess threshold
};

struct sitting_flags {
    double effort = 1;                  // response-time effort: the share of answers slower
                                        // than their item's threshold
    int longest_run = 0, run_option = 0;    // the longest run of answers in one place
    double total_s = 0, time_z = 0;     // total time, and its z among the sample's log times
    bool slow_known = false;
    double expected[series_count] = {}; // the expected series profile for this total
    bool profile_known = false;
    double profile_gap = 0;             // the largest |observed - expected| of a series
    double profile_chi2 = 0;            // the sum of squared gaps over their variances
    bool low_effort = false, run = false, rushed = false, misfit = false, profile = false;
};

const double effort_guard = 0.90;
const int run_guard = 8;
const double rushed_z = -2.0;           // total time this many SDs below the sample's log time
const double misfit_z = 2.0;            // person outfit, standardised
// A profile is far when its distance passes the chi-square's 1 % point and a series is at
// least profile_guard points from the expected.
const double profile_p = 0.01;
const double profile_guard = 2.0;

struct validity {
    int n = 0;
    std::vector<item_time> items;
    std::vector<sitting_flags> rows;    // a row of the sample each
    double log_time_mean = 0, log_time_sd = 0;
    // The mean series scores of the sample's complete sittings at each total, with their N.
    std::vector<std::vector<double>> profile, profile_var;
    std::vector<int> profile_n;
};

// `rasch` may be one that is not ok: then no sitting is flagged as misfitting.
validity check_validity(const sample &s, const rasch_result &rasch);

// The flags of a sitting in plain Russian, one sentence each.
std::vector<std::string> flag_texts(const sitting_flags &f);

// ---- Local norms ----

struct age_band {
    std::string label;
    int from = 0, to = -1;              // months, from inclusive, to exclusive; -1 open
};

// Half years from 6 to 16, then 17-19, 20-29, 30-44, 45-59, 60 and over.
std::vector<age_band> default_bands();
// Bands from a text "6-6.5,6.5-7,17-20,60-" (years, upper bound exclusive); false when not so.
bool parse_bands(const std::string &text, std::vector<age_band> &bands);

struct norm_row {
    int f = 0;                          // how many of the band scored it
    double pr = 0, pr_lo = 0, pr_hi = 0;    // mid-point percentile rank, its 95 % interval
    double t = 0, standard = 0;         // T score, 100/15 score (normalised)
    int stanine = 0;
    int band_lo = 0, band_hi = 0;       // the raw scores of the 95 % measurement band
};

struct norm_band {
    age_band age;
    int n = 0;
    bool offered = false, warn = false;
    std::vector<norm_row> rows;         // raw scores 0 to 60
};

struct norm_table {
    std::string version, items, key, from, to, filters;
    std::vector<norm_band> bands;
};

// A norm table by age bands from the sample's complete sittings. `from` and `to` (the
// collection period) are the first and last day in the sample.
norm_table build_norms(const sample &s, const std::vector<age_band> &bands,
                       const std::string &version);

// The band of a norm table that holds an age, or nullptr.
const norm_band *band_of(const norm_table &t, int months);

// A norm table as CSV (UTF-8, comma-separated, CRLF), and back: import reads the version,
// the period, the filters, the bands and the frequencies, derives every other column from
// them and refuses a table whose printed columns disagree. "" or what is wrong.
std::string norms_csv(const norm_table &t);
std::string norms_from_csv(const std::string &csv, norm_table &t);

// ---- Small statistics shared by the parts ----

void wilson(int k, int n, double &lo, double &hi);
double chi2_p(double x, int df);
double normal_quantile(double p);

// A number with `digits` decimals and a decimal comma, as the Russian reports print it; and
// with a decimal point, as CSV, R and SVG read it ("NA" when it is not finite).
std::string ru_number(double x, int digits);
std::string dot_number(double x, int digits = 6);

// CSV as the tables are written: a text cell quoted, quotes doubled, and one a spreadsheet
// would take for a formula led by an apostrophe; rows after a byte order mark, CRLF ends.
std::string csv_text(const std::string &t);
std::string csv_table(const std::vector<std::vector<std::string>> &rows);

// The items of a comma-separated list, blanks around them trimmed, empty ones dropped.
std::vector<std::string> split_list(const std::string &text);

#endif
