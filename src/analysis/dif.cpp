#include "analysis.h"

#include <math.h>

#include <algorithm>

dif_result screen_dif(const sample &s, const std::vector<uint8_t> &in_ref,
                      const std::vector<uint8_t> &in_focal)
{
    dif_result res;
    for (size_t v = 0; v < s.rows.size(); v++)
        if (s.rows[v].done) {
            res.n_ref += in_ref[v] != 0;
            res.n_focal += in_focal[v] != 0;
        }
    res.items.resize(size_t(item_count));
    if (res.n_ref < guard_dif || res.n_focal < guard_dif) {
        res.why = "различия групп считаются от " + std::to_string(guard_dif) +
                  " законченных тестирований в каждой группе";
        return res;
    }
    res.ok = true;
    for (int16_t i = 0; i < item_count; i++) {
        // a, b: the reference group right and wrong at each total; c, d the focal group's.
        double a[item_count + 1] = {}, b[item_count + 1] = {}, c[item_count + 1] = {},
               d[item_count + 1] = {};
        for (size_t v = 0; v < s.rows.size(); v++) {
            const sample_row &row = s.rows[v];
            if (!row.done || (!in_ref[v] && !in_focal[v]))
                continue;
            bool right = row.mark[i] == mark_keyed;
            (in_ref[v] ? (right ? a : b) : (right ? c : d))[row.total]++;
        }
        dif_item &it = res.items[size_t(i)];
        it.n_ref = res.n_ref;
        it.n_focal = res.n_focal;
        double num = 0, den = 0, sum_a = 0, sum_e = 0, sum_v = 0;
        double rr = 0, ss = 0, pr = 0, ps_qr = 0, qs = 0;
        for (int k = 0; k <= item_count; k++) {
            double nr = a[k] + b[k], nf = c[k] + d[k], n = nr + nf;
            if (nr == 0 || nf == 0)
                continue;
            it.strata++;
            double m1 = a[k] + c[k], m0 = b[k] + d[k];
            num += a[k] * d[k] / n;
            den += b[k] * c[k] / n;
            sum_a += a[k];
            sum_e += nr * m1 / n;
            sum_v += nr * nf * m1 * m0 / (n * n * (n - 1));
            // Robins, Breslow and Greenland's variance of the log odds ratio.
            double p = (a[k] + d[k]) / n, q = (b[k] + c[k]) / n, r = a[k] * d[k] / n,
                   s2 = b[k] * c[k] / n;
            rr += r;
            ss += s2;
            pr += p * r;
            ps_qr += p * s2 + q * r;
            qs += q * s2;
        }
        if (num == 0 || den == 0 || sum_v == 0)
            continue;
        it.ok = true;
        it.alpha = num / den;
        // The continuity correction, where the difference is at least the half it takes off.
        double dev = fabs(sum_a - sum_e);
        dev -= dev >= 0.5 ? 0.5 : 0;
        it.chi2 = dev * dev / sum_v;
        it.p = chi2_p(it.chi2, 1);
        double var = pr / (2 * rr * rr) + ps_qr / (2 * rr * ss) + qs / (2 * ss * ss);
        it.d = -2.35 * log(it.alpha);
        it.se = 2.35 * sqrt(var);
        double big = fabs(it.d);
        // Large: at least 1.5 and beyond 1 by more than chance (one-sided 5 %); negligible:
        // under 1 or not beyond chance.
        if (big >= 1.5 && (big - 1) / it.se > normal_quantile(0.95))
            it.category = 'C';
        else if (big >= 1 && it.p < 0.05)
            it.category = 'B';
    }
    return res;
}
