#include "analysis.h"

#include <math.h>

#include <algorithm>
#include <map>

#include <Eigen/Dense>

namespace {

using mask_t = uint64_t;

// Persons who took the same items, by their raw score on them.
struct group {
    mask_t mask = 0;
    std::vector<int> items;             // the items taken, as indices into the item list
    std::vector<double> n_r;            // persons at each raw score 0 to items.size()
};

// What conditional estimation needs of the data: the groups, and each item's score over
// the persons with a score that is neither 0 nor all.
struct cml_data {
    std::vector<int> items;             // the items calibrated, as item numbers
    std::vector<group> groups;
    std::vector<double> s;
    std::vector<int> n_item;
    int n = 0, n_extreme = 0;
};

mask_t taken(const sample_row &row, mask_t items)
{
    return row.reached & items;
}

int raw_score(const sample_row &row, mask_t m)
{
    return __builtin_popcountll(row.keyed & m);
}

int lowest(mask_t m)
{
    return __builtin_ctzll(m);
}

cml_data gather(const sample &s, const std::vector<uint8_t> &use, mask_t items)
{
    cml_data d;
    std::vector<int> index(size_t(item_count), -1);
    for (int16_t i = 0; i < item_count; i++)
        if (items >> i & 1) {
            index[size_t(i)] = int(d.items.size());
            d.items.push_back(i);
        }
    d.s.assign(d.items.size(), 0);
    d.n_item.assign(d.items.size(), 0);
    std::map<mask_t, size_t> where;
    for (size_t v = 0; v < s.rows.size(); v++) {
        if (!use[v])
            continue;
        const sample_row &row = s.rows[v];
        mask_t m = taken(row, items);
        int k = __builtin_popcountll(m), r = raw_score(row, m);
        if (k == 0)
            continue;
        if (r == 0 || r == k) {
            d.n_extreme++;
            continue;
        }
        auto at = where.find(m);
        if (at == where.end()) {
            group g;
            g.mask = m;
            for (int16_t i = 0; i < item_count; i++)
                if (m >> i & 1)
                    g.items.push_back(index[size_t(i)]);
            g.n_r.assign(size_t(k) + 1, 0);
            at = where.emplace(m, d.groups.size()).first;
            d.groups.push_back(std::move(g));
        }
        d.groups[at->second].n_r[size_t(r)]++;
        d.n++;
        for (mask_t b = m; b; b &= b - 1)
            d.n_item[size_t(index[size_t(lowest(b))])]++;
        for (mask_t b = m & row.keyed; b; b &= b - 1)
            d.s[size_t(index[size_t(lowest(b))])]++;
    }
    return d;
}

// The elementary symmetric functions of eps over `items` but `skip1` and `skip2`, by the
// summation recursion: g[r] is the sum over the sets of r items of their eps's product.
void esf(const std::vector<double> &eps, const std::vector<int> &items, int skip1, int skip2,
         std::vector<double> &g)
{
    g.assign(items.size() + 1, 0);
    g[0] = 1;
    size_t top = 0;
    for (int i : items) {
        if (i == skip1 || i == skip2)
            continue;
        top++;
        for (size_t r = top; r >= 1; r--)
            g[r] += eps[size_t(i)] * g[r - 1];
    }
}

struct cml_fit {
    bool ok = false;
    std::vector<double> b, se;
    double loglik = 0;
    int iterations = 0;
};

// Conditional maximum likelihood by Newton-Raphson, the difficulties summing to zero: the
// last is minus the sum of the others, and the covariance is that of the others carried
// through to it.
cml_fit cml(const cml_data &d)
{
    cml_fit f;
    size_t m = d.items.size();
    if (m < 2 || d.n == 0)
        return f;
    std::vector<double> b(m), eps(m);
    for (size_t i = 0; i < m; i++) {
        double p = d.s[i] / d.n_item[i];
        b[i] = log((1 - p) / p);
    }
    double mean = 0;
    for (double x : b)
        mean += x / double(m);
    for (double &x : b)
        x -= mean;
    const Eigen::Index em = Eigen::Index(m);
    Eigen::MatrixXd w = Eigen::MatrixXd::Zero(em, em - 1);
    for (size_t j = 0; j + 1 < m; j++) {
        w(Eigen::Index(j), Eigen::Index(j)) = 1;
        w(em - 1, Eigen::Index(j)) = -1;
    }
    Eigen::MatrixXd info(em, em), reduced;
    Eigen::VectorXd grad(em);
    std::vector<double> g, gij;
    std::vector<std::vector<double>> without;    // the functions without each item
    for (int iter = 1; iter <= 100; iter++) {
        for (size_t i = 0; i < m; i++)
            eps[i] = exp(-b[i]);
        info.setZero();
        for (size_t i = 0; i < m; i++)
            grad(Eigen::Index(i)) = -d.s[i];
        double loglik = 0;
        for (size_t i = 0; i < m; i++)
            loglik -= d.s[i] * b[i];
        for (const group &gr : d.groups) {
            esf(eps, gr.items, -1, -1, g);
            size_t k = gr.items.size();
            // pi[r][a]: the chance of item a at raw score r.
            std::vector<double> pi((k + 1) * k, 0);
            without.resize(k);
            for (size_t a = 0; a < k; a++) {
                int i = gr.items[a];
                esf(eps, gr.items, i, -1, without[a]);
                for (size_t r = 1; r < k; r++)
                    pi[r * k + a] = eps[size_t(i)] * without[a][r - 1] / g[r];
            }
            for (size_t r = 1; r < k; r++) {
                double n = gr.n_r[r];
                if (n == 0)
                    continue;
                loglik -= n * log(g[r]);
                for (size_t a = 0; a < k; a++) {
                    double p = pi[r * k + a];
                    grad(gr.items[a]) += n * p;
                    info(gr.items[a], gr.items[a]) += n * p * (1 - p);
                }
            }
            // The functions without two items, i and j, follow from those without each:
            // g(j)[r] - g(i)[r] = (eps i - eps j) g(ij)[r - 1]. Where the two are too near for
            // the difference to keep its precision, they are summed afresh.
            for (size_t a = 0; a < k; a++)
                for (size_t c = a + 1; c < k; c++) {
                    int i = gr.items[a], j = gr.items[c];
                    double ei = eps[size_t(i)], ej = eps[size_t(j)];
                    bool apart = fabs(ei - ej) > 0.05 * std::max(ei, ej);
                    if (!apart)
                        esf(eps, gr.items, i, j, gij);
                    double sum = 0;
                    for (size_t r = 2; r < k; r++) {
                        if (gr.n_r[r] == 0)
                            continue;
                        double two = apart ? (without[c][r - 1] - without[a][r - 1]) / (ei - ej)
                                           : gij[r - 2];
                        sum += gr.n_r[r] * (ei * ej * two / g[r] - pi[r * k + a] * pi[r * k + c]);
                    }
                    info(i, j) += sum;
                    info(j, i) += sum;
                }
        }
        f.loglik = loglik;
        f.iterations = iter;
        reduced = w.transpose() * info * w;
        Eigen::LDLT<Eigen::MatrixXd> solve(reduced);
        if (solve.info() != Eigen::Success)
            return f;
        Eigen::VectorXd step = w * solve.solve(w.transpose() * grad);
        double largest = 0;
        for (size_t i = 0; i < m; i++) {
            double st = std::max(-1.0, std::min(1.0, step(Eigen::Index(i))));
            b[i] += st;
            largest = std::max(largest, fabs(st));
        }
        if (!std::isfinite(largest))
            return f;
        if (largest < 1e-10)
            break;
    }
    Eigen::MatrixXd cov =
        w * reduced.ldlt().solve(Eigen::MatrixXd::Identity(em - 1, em - 1)) * w.transpose();
    f.se.resize(m);
    for (size_t i = 0; i < m; i++)
        f.se[i] = sqrt(cov(Eigen::Index(i), Eigen::Index(i)));
    f.b = b;
    f.ok = true;
    return f;
}

double chance(double theta, double b)
{
    return 1 / (1 + exp(b - theta));
}

// The maximum likelihood measure of raw score r (0 < r < items), for the fit statistics.
double ml_theta(const std::vector<double> &b, int r)
{
    size_t k = b.size();
    double theta = log(double(r) / double(int(k) - r));
    for (int iter = 0; iter < 100; iter++) {
        double e = 0, v = 0;
        for (double bi : b) {
            double p = chance(theta, bi);
            e += p;
            v += p * (1 - p);
        }
        double step = std::max(-2.0, std::min(2.0, (r - e) / v));
        theta += step;
        if (fabs(step) < 1e-12)
            break;
    }
    return theta;
}

// Outfit and infit mean squares and their standardised values (the cube-root transform)
// from sums over the residuals.
struct fit_sums {
    double n = 0, z2 = 0, sq = 0, w = 0, c_w2 = 0, c_minus_w2 = 0;
    void add(double x, double p)
    {
        double q = 1 - p, w1 = p * q, c = w1 * (q * q * q + p * p * p);
        n++;
        z2 += (x - p) * (x - p) / w1;
        sq += (x - p) * (x - p);
        w += w1;
        c_w2 += c / (w1 * w1);
        c_minus_w2 += c - w1 * w1;
    }
    void add_many(double count, double x, double p)
    {
        if (count == 0)
            return;
        fit_sums one;
        one.add(x, p);
        n += count;
        z2 += count * one.z2;
        sq += count * one.sq;
        w += count * one.w;
        c_w2 += count * one.c_w2;
        c_minus_w2 += count * one.c_minus_w2;
    }
    void give(double &outfit, double &infit, double &outfit_z, double &infit_z) const
    {
        outfit = z2 / n;
        infit = sq / w;
        double q_out = sqrt(std::max(1e-12, c_w2 / (n * n) - 1 / n));
        double q_in = sqrt(std::max(1e-12, c_minus_w2 / (w * w)));
        outfit_z = (cbrt(outfit) - 1) * (3 / q_out) + q_out / 3;
        infit_z = (cbrt(infit) - 1) * (3 / q_in) + q_in / 3;
    }
};

mask_t all_items()
{
    return (mask_t(1) << item_count) - 1;
}

// Calibrates on the items of `items` that are neither all right nor all wrong among the
// persons with a score that is neither 0 nor all, dropping such items until none is.
cml_data usable(const sample &s, const std::vector<uint8_t> &use, mask_t &items)
{
    for (;;) {
        cml_data d = gather(s, use, items);
        mask_t drop = 0;
        for (size_t i = 0; i < d.items.size(); i++)
            if (d.n_item[i] == 0 || d.s[i] == 0 || d.s[i] == d.n_item[i])
                drop |= mask_t(1) << d.items[i];
        if (!drop)
            return d;
        items &= ~drop;
    }
}

// Items all right or all wrong among the rows `use` picks, counting every row.
mask_t constant_items(const sample &s, const std::vector<uint8_t> &use, mask_t items)
{
    mask_t some_right = 0, some_wrong = 0;
    for (size_t v = 0; v < s.rows.size(); v++)
        if (use[v]) {
            some_right |= s.rows[v].keyed;
            some_wrong |= s.rows[v].reached & ~s.rows[v].keyed;
        }
    return items & ~(some_right & some_wrong);
}

lr_test andersen(const sample &s, const std::vector<uint8_t> &use, mask_t items)
{
    lr_test t;
    // Low scorers are those at or below the median of the persons who took the same items.
    std::map<mask_t, std::vector<int>> scores;
    for (size_t v = 0; v < s.rows.size(); v++)
        if (use[v]) {
            mask_t m = taken(s.rows[v], items);
            scores[m].push_back(raw_score(s.rows[v], m));
        }
    std::map<mask_t, double> median;
    for (auto &e : scores) {
        std::vector<int> &r = e.second;
        std::sort(r.begin(), r.end());
        size_t h = r.size() / 2;
        median[e.first] = r.size() % 2 ? r[h] : (r[h - 1] + r[h]) / 2.0;
    }
    std::vector<uint8_t> low(s.rows.size(), 0), high(s.rows.size(), 0);
    for (size_t v = 0; v < s.rows.size(); v++)
        if (use[v]) {
            mask_t m = taken(s.rows[v], items);
            bool is_low = raw_score(s.rows[v], m) <= median[m];
            low[v] = is_low;
            high[v] = !is_low;
            t.n_low += is_low;
            t.n_high += !is_low;
        }
    items &= ~(constant_items(s, low, items) | constant_items(s, high, items));
    if (__builtin_popcountll(items) < 2)
        return t;
    cml_fit all = cml(gather(s, use, items)), lo = cml(gather(s, low, items)),
            hi = cml(gather(s, high, items));
    if (!all.ok || !lo.ok || !hi.ok)
        return t;
    t.lr = 2 * fabs(lo.loglik + hi.loglik - all.loglik);
    t.df = int(lo.b.size() - 1 + hi.b.size() - 1 - (all.b.size() - 1));
    t.p = chi2_p(t.lr, t.df);
    t.ok = true;
    return t;
}

}  // namespace

void warm(const std::vector<double> &b, int r, double &theta, double &se)
{
    // r - sum P + J / 2I = 0, which falls from +1/2 + r far below to r - k - 1/2 far above:
    // bisection finds its one root.
    auto at = [&b](double t, double &info) {
        double e = 0, j = 0;
        info = 0;
        for (double bi : b) {
            double p = chance(t, bi), w = p * (1 - p);
            e += p;
            info += w;
            j += w * (1 - 2 * p);
        }
        return std::make_pair(e, j);
    };
    double lo = -30, hi = 30, info = 0;
    for (int iter = 0; iter < 200 && hi - lo > 1e-13; iter++) {
        double mid = (lo + hi) / 2;
        auto ej = at(mid, info);
        (r - ej.first + ej.second / (2 * info) > 0 ? lo : hi) = mid;
    }
    theta = (lo + hi) / 2;
    at(theta, info);
    se = 1 / sqrt(info);
}

rasch_result calibrate(const sample &s)
{
    rasch_result res;
    std::vector<uint8_t> use(s.rows.size(), 1);
    mask_t items = all_items();
    cml_data d = usable(s, use, items);
    res.n = d.n;
    res.n_extreme = d.n_extreme;
    res.items.resize(size_t(item_count));
    res.persons.resize(s.rows.size());
    if (d.n < guard_rasch) {
        res.why = "модель Раша оценивается от " + std::to_string(guard_rasch) +
                  " испытуемых с неполными и ненулевыми суммами";
        return res;
    }
    res.warn = d.n < guard_rasch_warn;
    cml_fit f = cml(d);
    if (!f.ok) {
        res.why = "оценки заданий не сходятся";
        return res;
    }
    res.iterations = f.iterations;
    res.loglik = f.loglik;
    for (size_t a = 0; a < d.items.size(); a++) {
        rasch_item &it = res.items[size_t(d.items[a])];
        it.ok = true;
        it.n = d.n_item[a];
        it.b = f.b[a];
        it.se = f.se[a];
    }

    // The fit statistics rest on maximum likelihood measures at each raw score of each
    // group; the persons' own measures are Warm's. Both, and the chances at each, are worked
    // out once for each group and score.
    struct at_score {
        double wle = 0, wle_se = 0, ml = 0, count = 0;
        std::vector<double> p, right;   // by item number
    };
    std::map<std::pair<mask_t, int>, at_score> scores;
    auto b_of = [&](mask_t m) {
        std::vector<double> b;
        for (mask_t bits = m; bits; bits &= bits - 1)
            b.push_back(res.items[size_t(lowest(bits))].b);
        return b;
    };
    for (size_t v = 0; v < s.rows.size(); v++) {
        const sample_row &row = s.rows[v];
        mask_t m = taken(row, items);
        int k = __builtin_popcountll(m), r = raw_score(row, m);
        if (k == 0)
            continue;
        auto key = std::make_pair(m, r);
        auto at = scores.find(key);
        if (at == scores.end()) {
            at_score a;
            std::vector<double> b = b_of(m);
            warm(b, r, a.wle, a.wle_se);
            if (r > 0 && r < k) {
                a.ml = ml_theta(b, r);
                a.p.assign(size_t(item_count), 0);
                a.right.assign(size_t(item_count), 0);
                for (mask_t bits = m; bits; bits &= bits - 1) {
                    int i = lowest(bits);
                    a.p[size_t(i)] = chance(a.ml, res.items[size_t(i)].b);
                }
            }
            at = scores.emplace(key, std::move(a)).first;
        }
        person_measure &pm = res.persons[v];
        at_score &a = at->second;
        pm.theta = a.wle;
        pm.se = a.wle_se;
        if (r == 0 || r == k)
            continue;
        a.count++;
        fit_sums own;
        for (mask_t bits = m; bits; bits &= bits - 1) {
            int i = lowest(bits);
            double x = double(row.keyed >> i & 1);
            a.right[size_t(i)] += x;
            own.add(x, a.p[size_t(i)]);
        }
        pm.fit = true;
        own.give(pm.outfit, pm.infit, pm.outfit_z, pm.infit_z);
    }
    std::vector<fit_sums> item_fit(static_cast<size_t>(item_count));
    for (const auto &sc : scores) {
        const at_score &a = sc.second;
        if (a.count == 0)
            continue;
        for (mask_t bits = sc.first.first; bits; bits &= bits - 1) {
            int i = lowest(bits);
            item_fit[size_t(i)].add_many(a.right[size_t(i)], 1, a.p[size_t(i)]);
            item_fit[size_t(i)].add_many(a.count - a.right[size_t(i)], 0, a.p[size_t(i)]);
        }
    }
    for (int16_t i = 0; i < item_count; i++) {
        rasch_item &it = res.items[size_t(i)];
        if (it.ok)
            item_fit[size_t(i)].give(it.outfit, it.infit, it.outfit_z, it.infit_z);
    }

    std::vector<double> b = b_of(items);
    for (int r = 0; r <= int(b.size()); r++) {
        score_measure sm;
        sm.score = r;
        warm(b, r, sm.theta, sm.se);
        res.table.push_back(sm);
    }

    double sum = 0, sum2 = 0, err = 0;
    for (size_t v = 0; v < s.rows.size(); v++)
        if (res.persons[v].se > 0) {
            const person_measure &pm = res.persons[v];
            res.n_separation++;
            sum += pm.theta;
            sum2 += pm.theta * pm.theta;
            err += pm.se * pm.se;
        }
    if (res.n_separation > 1) {
        double n = res.n_separation, var = (sum2 - sum * sum / n) / (n - 1);
        res.separation = var > 0 ? (var - err / n) / var : 0;
    }
    res.lr = andersen(s, use, items);
    res.ok = true;
    return res;
}
