/*
 * Numeric and text helpers for the analysis and its output. The statistics rest on Boost's normal
 * and chi-squared distributions, with wilson taking its z from normal_quantile. ru_number writes a
 * decimal comma and a dash for what is not finite, while dot_number writes a point and NA.
 * csv_table joins cells as they come, so text has to go through csv_text first.
 */
#include "analysis.h"

#include <cmath>
#include <stdio.h>

#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/normal.hpp>

void wilson(int k, int n, double &lo, double &hi)
{
    lo = hi = 0;
    if (n <= 0)
        return;
    // The 95 % interval stays informative at the ends: 0 of 10 gives about 0 to 0.28.
    double z = normal_quantile(0.975), p = double(k) / n, z2n = z * z / n;
    double mid = (p + z2n / 2) / (1 + z2n);
    double half = z / (1 + z2n) * sqrt(p * (1 - p) / n + z2n / (4 * n));
    lo = mid - half;
    hi = mid + half;
}

double chi2_p(double x, int df)
{
    // Written as a negation so that a NaN also gives 1.
    if (df <= 0 || !(x >= 0))
        return 1;
    return boost::math::cdf(boost::math::complement(boost::math::chi_squared(df), x));
}

double normal_quantile(double p)
{
    return boost::math::quantile(boost::math::normal(), p);
}

std::string ru_number(double x, int digits)
{
    if (!std::isfinite(x))
        return "—";
    char text[64];
    snprintf(text, sizeof text, "%.*f", digits, x);
    std::string t = text;
    // A value rounded to zero loses its minus: -0.04 to one digit becomes 0,0.
    if (t == "-0" || t.find_first_not_of("-0.") == std::string::npos)
        t = t[0] == '-' ? t.substr(1) : t;
    for (char &c : t)
        if (c == '.')
            c = ',';
    return t;
}

std::string dot_number(double x, int digits)
{
    if (!std::isfinite(x))
        return "NA";
    char t[64];
    snprintf(t, sizeof t, "%.*f", digits, x);
    return t;
}

std::string csv_text(const std::string &t)
{
    std::string q = "\"";
    // The apostrophe keeps a spreadsheet from reading such text as a formula.
    if (!t.empty() && std::string("=+-@\t\r").find(t[0]) != std::string::npos)
        q += '\'';
    for (char c : t)
        q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

std::string csv_table(const std::vector<std::vector<std::string>> &rows)
{
    // The UTF-8 byte order mark, by which Excel recognises the encoding.
    std::string c = "\xEF\xBB\xBF";
    for (const auto &row : rows) {
        for (size_t i = 0; i < row.size(); i++)
            c += (i ? "," : "") + row[i];
        c += "\r\n";
    }
    return c;
}

std::vector<std::string> split_list(const std::string &text)
{
    std::vector<std::string> out;
    for (size_t at = 0; at < text.size();) {
        size_t comma = text.find(',', at);
        if (comma == std::string::npos)
            comma = text.size();
        std::string one = text.substr(at, comma - at);
        // For a piece of blanks this erases everything, and the piece is then skipped.
        one.erase(0, one.find_first_not_of(' '));
        one.erase(one.find_last_not_of(' ') + 1);
        if (!one.empty())
            out.push_back(one);
        at = comma + 1;
    }
    return out;
}
