/*
 * Turns a sample's finished sittings into score norms by age band, and carries such a table to CSV
 * and back. Bands come from default_bands or parse_bands; build_norms counts the total scores per
 * band, then derive fills every other column from those frequencies alone. Because of that,
 * norms_from_csv can run derive again on the frequencies it reads and refuse a table whose printed
 * columns differ. A change to derive or row_text therefore also changes which saved tables are
 * accepted. Band limits are in months, the upper one exclusive, and a negative upper limit means
 * open-ended.
 */
#include "analysis.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <map>

#include <boost/math/distributions/beta.hpp>

namespace {

// Written by norms_csv and compared exactly on reading, so changing it refuses every table saved
// before.
const char norms_format[] = "qz-norms-1";
const size_t max_bands = 64;
// Percentile ranks beyond these are taken as these for the normalised scores, which would
// otherwise run to infinity at a score no one of the band fell below or above.
const double pr_floor = 0.1, pr_ceiling = 99.9;
// The percentile ranks that divide the stanines 1 to 9.
const double stanine_cuts[] = {4, 11, 23, 40, 60, 77, 89, 96};

std::string years(int months)
{
    return std::to_string(months / 12) + (months % 12 ? ";" + std::to_string(months % 12) : "");
}

// The upper limit is exclusive, so the label names the last month inside: 72 to 78 gives 6;0–6;5,
// and 204 to 240 gives 17–19.
std::string band_label(const age_band &b)
{
    if (b.to < 0)
        return years(b.from) + " лет и старше";
    int last = b.to - 1;
    // A band of exactly one year keeps its months, since 72 to 84 would otherwise read 6–6.
    if (b.from % 12 == 0 && b.to % 12 == 0 && b.to - b.from > 12)
        return std::to_string(b.from / 12) + "–" + std::to_string(last / 12) + " лет";
    return std::to_string(b.from / 12) + ";" + std::to_string(b.from % 12) + "–" +
           std::to_string(last / 12) + ";" + std::to_string(last % 12);
}

age_band band(int from, int to)
{
    age_band b;
    b.from = from;
    b.to = to;
    b.label = band_label(b);
    return b;
}

// Both a and b must be above zero; derive handles a count of 0 or n itself before calling.
double beta_quantile(double a, double b, double p)
{
    return boost::math::quantile(boost::math::beta_distribution<double>(a, b), p);
}

// Every column of a band from its frequencies.
void derive(norm_band &nb)
{
    // N is summed afresh rather than kept, which lets norms_from_csv compare it with the N a file
    // states.
    nb.n = 0;
    for (const norm_row &r : nb.rows)
        nb.n += r.f;
    nb.offered = nb.n >= guard_band;
    nb.warn = nb.n < guard_band_warn;
    // An empty band stops here, before the divisions by n; its rows keep their default columns.
    if (nb.n == 0)
        return;
    double n = nb.n, below = 0;
    for (size_t x = 0; x < nb.rows.size(); x++) {
        norm_row &r = nb.rows[x];
        // The distribution-free interval of the percentile: the binomial's (Clopper and
        // Pearson's), at the mid-point count.
        double k = below + r.f / 2.0;
        // Half of those at the score count as below it: with n 200, 10 below and 4 at the score, k
        // is 12 and the rank 6.
        r.pr = 100 * k / n;
        r.pr_lo = k <= 0 ? 0 : 100 * beta_quantile(k, n - k + 1, 0.025);
        r.pr_hi = k >= n ? 100 : 100 * beta_quantile(k + 1, n - k, 0.975);
        double z = normal_quantile(std::min(pr_ceiling, std::max(pr_floor, r.pr)) / 100);
        r.t = 50 + 10 * z;
        r.standard = 100 + 15 * z;
        // One more than the number of cuts at or below the rank: a rank of 50 passes 4, 11, 23 and
        // 40 and gives 5, and a rank of exactly 4 gives 2.
        r.stanine = 1;
        for (double cut : stanine_cuts)
            r.stanine += r.pr >= cut;
        // The measurement band: Lord's binomial error at this score, either side.
        int k_items = int(nb.rows.size()) - 1;
        // With 61 rows, score 30 has an error of sqrt(900 / 59), about 3.91, so half is about 7.66
        // and the band runs from 22 to 38. At the lowest and highest scores the error is 0 and the
        // band is the score itself.
        double csem = sqrt(double(x) * (k_items - int(x)) / (k_items - 1));
        double half = normal_quantile(0.975) * csem;
        r.band_lo = std::max(0, int(floor(x - half + 0.5)));
        r.band_hi = std::min(k_items, int(floor(x + half + 0.5)));
        // Added only after the row is done, as k must count the row's own frequency by half.
        below += r.f;
    }
}

// The printed columns of a row after its score and frequency.
std::string row_text(const norm_row &r)
{
    // The order must follow the headings in norms_csv from pr onwards, since norms_from_csv
    // compares this text with the file's fields from the seventh on.
    return dot_number(r.pr, 1) + "," + dot_number(r.pr_lo, 1) + "," + dot_number(r.pr_hi, 1) + "," +
           dot_number(r.t, 1) + "," + dot_number(r.standard, 1) + "," + std::to_string(r.stanine) + "," +
           std::to_string(r.band_lo) + "," + std::to_string(r.band_hi);
}

// Splits one CSV line into fields; false when a quote is left open.
bool fields(const std::string &line, std::vector<std::string> &out)
{
    out.clear();
    std::string f;
    bool in = false, was_quoted = false;
    for (size_t i = 0; i < line.size(); i++) {
        char c = line[i];
        if (in) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"')
                f += '"', i++;
            else if (c == '"')
                in = false;
            else
                f += c;
        } else if (c == '"') {
            in = was_quoted = true;
        } else if (c == ',') {
            // Only a quoted field loses an apostrophe standing before one of these characters: a
            // quoted '=A is read as =A, while an unquoted one stays as it is.
            if (was_quoted && f.size() > 1 && f[0] == '\'' &&
                std::string("=+-@\t\r").find(f[1]) != std::string::npos)
                f.erase(0, 1);
            out.push_back(f);
            f.clear();
            was_quoted = false;
        } else {
            f += c;
        }
    }
    // The last field has no comma after it, so the same step is repeated here.
    if (was_quoted && f.size() > 1 && f[0] == '\'' &&
        std::string("=+-@\t\r").find(f[1]) != std::string::npos)
        f.erase(0, 1);
    out.push_back(f);
    return !in;
}

// The limit of 9 characters keeps strtol within a 32-bit long. A lone or misplaced minus passes
// the character check but leaves strtol short of the end, and is refused.
bool whole(const std::string &t, long lo, long hi, long &v)
{
    if (t.empty() || t.size() > 9 || t.find_first_not_of("-0123456789") != std::string::npos)
        return false;
    char *end;
    v = strtol(t.c_str(), &end, 10);
    return *end == 0 && v >= lo && v <= hi;
}

// Accepts a day if its age in months counted from itself is 0; empty is allowed, as a table that
// counted nobody has no days.
bool is_day(const std::string &d)
{
    return d.empty() || age_months(d, d) == 0;
}

}  // namespace

std::vector<age_band> default_bands()
{
    std::vector<age_band> b;
    for (int m = 6 * 12; m < 17 * 12; m += 6)
        b.push_back(band(m, m + 6));
    b.push_back(band(17 * 12, 20 * 12));
    b.push_back(band(20 * 12, 30 * 12));
    b.push_back(band(30 * 12, 45 * 12));
    b.push_back(band(45 * 12, 60 * 12));
    b.push_back(band(60 * 12, -1));
    return b;
}

bool parse_bands(const std::string &text, std::vector<age_band> &bands)
{
    bands.clear();
    std::vector<std::string> parts;
    size_t at = 0;
    // The test includes the end of the text, so an empty text or a trailing comma yields an empty
    // part, which is refused below for having no dash.
    while (at <= text.size()) {
        size_t comma = text.find(',', at);
        if (comma == std::string::npos)
            comma = text.size();
        parts.push_back(text.substr(at, comma - at));
        at = comma + 1;
    }
    // Years must come to whole months: 6.5 gives 78, while 6.3 gives 75.6 and is refused. The
    // tolerance absorbs the rounding of decimal fractions.
    auto months = [](const std::string &t, int &m) {
        if (t.empty() || t.size() > 6 || t.find_first_not_of("0123456789.") != std::string::npos)
            return false;
        double y = atof(t.c_str());
        m = int(lround(y * 12));
        return y >= 0 && y <= 150 && fabs(y * 12 - m) < 1e-6;
    };
    for (const std::string &p : parts) {
        size_t dash = p.find('-');
        int from, to = -1;
        if (dash == std::string::npos || !months(p.substr(0, dash), from))
            return false;
        std::string upper = p.substr(dash + 1);
        if (!upper.empty() && (!months(upper, to) || to <= from))
            return false;
        // Nothing may follow an open-ended band. Gaps between bands are allowed, and one may start
        // where the last ended.
        if (bands.size() >= max_bands || (!bands.empty() && bands.back().to < 0))
            return false;
        if (!bands.empty() && from < bands.back().to)
            return false;
        bands.push_back(band(from, to));
    }
    return !bands.empty();
}

norm_table build_norms(const sample &s, const std::vector<age_band> &bands,
                       const std::string &version)
{
    norm_table t;
    t.version = version;
    t.items = s.items;
    t.key = s.key;
    t.filters = s.filters;
    for (const age_band &b : bands) {
        norm_band nb;
        nb.age = b;
        // One row for each total from 0 to item_count, so a total is its own index.
        nb.rows.resize(size_t(item_count) + 1);
        t.bands.push_back(nb);
    }
    for (const sample_row &row : s.rows) {
        if (!row.done || row.age < 0)
            continue;
        for (norm_band &nb : t.bands)
            if (row.age >= nb.age.from && (nb.age.to < 0 || row.age < nb.age.to)) {
                nb.rows[size_t(row.total)].f++;
                // The span covers only the rows counted in a band.
                if (t.from.empty() || row.day < t.from)
                    t.from = row.day;
                if (t.to.empty() || row.day > t.to)
                    t.to = row.day;
                // A person counts in the first band that fits and in no other.
                break;
            }
    }
    for (norm_band &nb : t.bands)
        derive(nb);
    return t;
}

// The pointer is into t and lasts only as long as its bands do; an age that is negative or falls
// in a gap gives null.
const norm_band *band_of(const norm_table &t, int months)
{
    if (months < 0)
        return nullptr;
    for (const norm_band &b : t.bands)
        if (months >= b.age.from && (b.age.to < 0 || months < b.age.to))
            return &b;
    return nullptr;
}

std::string norms_csv(const norm_table &t)
{
    std::string c = "\xEF\xBB\xBF";
    c += std::string("format,") + norms_format + "\r\n";
    c += "version," + csv_text(t.version) + "\r\n";
    c += "items," + t.items + "\r\nkey," + t.key + "\r\n";
    c += "from," + t.from + "\r\nto," + t.to + "\r\n";
    c += "filters," + csv_text(t.filters) + "\r\n";
    c += "band_from_months,band_to_months,band,n,score,f,pr,pr_low,pr_high,t,standard,"
         "stanine,band_low,band_high\r\n";
    for (const norm_band &b : t.bands)
        for (size_t x = 0; x < b.rows.size(); x++)
            c += std::to_string(b.age.from) + "," + (b.age.to < 0 ? "" : std::to_string(b.age.to)) +
                 "," + csv_text(b.age.label) + "," + std::to_string(b.n) + "," + std::to_string(x) +
                 "," + std::to_string(b.rows[x].f) + "," + row_text(b.rows[x]) + "\r\n";
    return c;
}

// Returns an empty string on success and otherwise the reason; out is assigned only at the very
// end, so a refused file leaves it untouched.
std::string norms_from_csv(const std::string &csv, norm_table &out)
{
    norm_table t;
    std::string text = csv.compare(0, 3, "\xEF\xBB\xBF") == 0 ? csv.substr(3) : csv;
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        at = end + 1;
    }
    const size_t meta = 8;
    if (lines.size() < meta || lines.size() > meta + max_bands * (item_count + 1))
        return "not a norm table of qz: too short or too long";
    std::vector<std::string> f;
    const char *const names[] = {"format", "version", "items", "key", "from", "to", "filters"};
    std::string value[7];
    for (size_t i = 0; i < 7; i++) {
        if (!fields(lines[i], f) || f.size() != 2 || f[0] != names[i])
            return std::string("line ") + std::to_string(i + 1) + ": expected " + names[i];
        value[i] = f[1];
    }
    if (value[0] != norms_format)
        return "not a norm table of this version";
    t.version = value[1];
    t.items = value[2];
    t.key = value[3];
    t.from = value[4];
    t.to = value[5];
    t.filters = value[6];
    if (t.version.size() > 200 || t.filters.size() > 2000)
        return "version or filters too long";
    if ((!t.items.empty() && (t.items.size() != 64 ||
                              t.items.find_first_not_of("0123456789abcdef") != std::string::npos)) ||
        t.key.size() != size_t(item_count) ||
        t.key.find_first_not_of("12345678") != std::string::npos)
        return "items or key: not an item set's identity and key";
    if (!is_day(t.from) || !is_day(t.to))
        return "from or to: not a day";
    std::map<std::pair<long, long>, size_t> seen;
    for (size_t i = meta; i < lines.size(); i++) {
        std::string where = "line " + std::to_string(i + 1) + ": ";
        if (lines[i].empty() && i + 1 == lines.size())
            break;
        // The checks run left to right, and the upper limit's depends on from having been read
        // already. An empty second field leaves to at -1, an open-ended band.
        long from, to = -1, n, score, freq;
        if (!fields(lines[i], f) || f.size() != 14 || !whole(f[0], 0, 1800, from) ||
            (!f[1].empty() && !whole(f[1], from + 1, 1800, to)) ||
            !whole(f[3], 0, 100000000, n) || !whole(f[4], 0, item_count, score) ||
            !whole(f[5], 0, 100000000, freq))
            return where + "not a row of a norm table";
        auto key = std::make_pair(from, to);
        auto b = seen.find(key);
        if (b == seen.end()) {
            if (!t.bands.empty() && (t.bands.back().age.to < 0 || from < t.bands.back().age.to))
                return where + "bands overlap or are out of order";
            norm_band nb;
            nb.age = band(int(from), int(to));
            b = seen.emplace(key, t.bands.size()).first;
            t.bands.push_back(nb);
        }
        norm_band &nb = t.bands[b->second];
        // A row must belong to the newest band and carry its next score, so a band cannot resume
        // after another has begun. The second pass relies on this to match rows to lines.
        if (b->second + 1 != t.bands.size() || score != long(nb.rows.size()))
            return where + "scores of a band must run from 0 to 60 in order";
        norm_row r;
        r.f = int(freq);
        nb.rows.push_back(r);
        // Holds the N the file states until derive overwrites it; the next loop saves it first.
        nb.n = int(n);
    }
    // Runs after all rows are read, because a rank needs the frequencies of its whole band.
    for (size_t i = 0, line = meta + 1; i < t.bands.size(); i++) {
        norm_band &nb = t.bands[i];
        if (nb.rows.size() != size_t(item_count) + 1)
            return "a band without all its scores";
        int stated = nb.n;
        derive(nb);
        if (stated != nb.n)
            return "band " + nb.age.label + ": N is not the sum of its frequencies";
        for (size_t x = 0; x < nb.rows.size(); x++, line++) {
            fields(lines[line - 1], f);
            std::string printed;
            for (size_t c = 6; c < f.size(); c++)
                printed += (c > 6 ? "," : "") + f[c];
            if (printed != row_text(nb.rows[x]))
                return "line " + std::to_string(line) +
                       ": the columns do not follow from the frequencies (edited?)";
        }
    }
    if (t.bands.empty())
        return "a norm table without bands";
    out = t;
    return "";
}
