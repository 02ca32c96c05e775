/*
 * Turns a sample of test sittings into ready report files: an HTML page with inline SVG figures,
 * and the CSV tables behind it. Control enters through analyse, which runs item statistics, Rasch
 * calibration and validity checks, and then through asked_report, which builds norms if asked and
 * picks the items, group or examinee report. Those reports share one plan: fill the CSV files,
 * build the page body as a string, then wrap it with page and put it first in the list. Rows of
 * the sample, of the validity results and of the Rasch persons are matched by index, so none of
 * them may be reordered or filtered alone.
 */
#include "report.h"

#include <cmath>
#include <stdio.h>

#include <algorithm>

namespace {

// Embedded in the head of the page, so a saved report keeps its look without a separate
// stylesheet. The print rules set A4, hide the list of data files, whose links are no use on
// paper, and keep figures and table rows from being split between pages.
const char style[] = R"(
body { font-family: "DejaVu Sans", "Liberation Sans", Arial, sans-serif; font-size: 10.5pt;
       color: #111; margin: 1.5em auto; max-width: 60em; padding: 0 1em; }
h1 { font-size: 16pt; margin: 0 0 .3em; } h2 { font-size: 12.5pt; margin: 1.2em 0 .4em; }
table { border-collapse: collapse; margin: .4em 0; }
th, td { border: 1px solid #999; padding: .15em .4em; text-align: right; }
th { background: #eee; } td { white-space: nowrap; } td.t, th.t { text-align: left; }
td.t { white-space: normal; }
.flag { color: #a00; } .warn { background: #fff4d6; border: 1px solid #d9b44a;
  padding: .3em .6em; margin: .5em 0; } .n { color: #555; font-size: 9pt; }
.files { font-size: 9pt; color: #333; } svg { display: block; margin: .3em 0; }
section.fig { break-inside: avoid; }
@media print {
  @page { size: A4; margin: 14mm; }
  body { margin: 0; max-width: none; font-size: 9.5pt; }
  .files { display: none; }
  h2 { break-after: avoid; } tr, svg, .warn { break-inside: avoid; }
}
)";

// For figures that a person reads. SVG coordinates and CSV cells go through dot_number instead,
// because programs parse them and need a decimal point.
std::string num(double x, int digits)
{
    return ru_number(x, digits);
}

// The title is escaped here, but body is inserted as it is, so callers must escape any free text
// before they add it. links is a prefix put before each file name in the href; the visible link
// text is the bare name.
std::string page(const std::string &title, const std::string &body,
                 const std::vector<report_file> &files, const std::string &links)
{
    std::string list;
    // With no files the list stays empty, and the test below then drops the whole paragraph rather
    // than leaving a heading with nothing after it.
    for (const report_file &f : files)
        list += (list.empty() ? "" : ", ") + std::string("<a href=\"") +
                html_text(links + f.name) + "\">" + f.name + "</a>";
    return "<!DOCTYPE html>\n<html lang=\"ru\"><head><meta charset=\"utf-8\"><title>" +
           html_text(title) + "</title><style>" + style + "</style></head><body>\n<h1>" +
           html_text(title) + "</h1>\n" + body +
           (list.empty() ? "" : "<p class=\"files\">Данные рисунков и таблиц: " + list + "</p>") +
           "\n</body></html>\n";
}

// Returns markup, so it must be appended outside html_text; escaped, the tags would show up as
// text on the page.
std::string n_of(int n)
{
    return " <span class=\"n\">(N = " + std::to_string(n) + ")</span>";
}

// Takes plain text and escapes it here. Callers must not pass markup or text that is already
// escaped.
std::string warn(const std::string &text)
{
    return "<p class=\"warn\">" + html_text(text) + "</p>\n";
}

// ---- Figures, as inline SVG ----

std::string svg_head(int w, int h, const std::string &label)
{
    // The viewBox equals the pixel size, so coordinates in the figures are plain pixels with y
    // growing downwards. The element is left open: each figure appends its own closing tag.
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(w) +
           "\" height=\"" + std::to_string(h) + "\" viewBox=\"0 0 " + std::to_string(w) + " " +
           std::to_string(h) + "\" font-family=\"DejaVu Sans, sans-serif\" font-size=\"10\" " +
           "role=\"img\" aria-label=\"" + html_text(label) + "\">";
}

std::string line(double x1, double y1, double x2, double y2, const char *colour,
                 double width = 1)
{
    return "<line x1=\"" + dot_number(x1, 1) + "\" y1=\"" + dot_number(y1, 1) + "\" x2=\"" + dot_number(x2, 1) +
           "\" y2=\"" + dot_number(y2, 1) + "\" stroke=\"" + colour + "\" stroke-width=\"" +
           dot_number(width, 1) + "\"/>";
}

std::string rect(double x, double y, double w, double h, const char *colour)
{
    // SVG does not allow a negative height, so a height that falls below zero is drawn as zero.
    // The width is not limited, and callers must keep it from going negative.
    return "<rect x=\"" + dot_number(x, 1) + "\" y=\"" + dot_number(y, 1) + "\" width=\"" + dot_number(w, 1) +
           "\" height=\"" + dot_number(std::max(0.0, h), 1) + "\" fill=\"" + colour + "\"/>";
}

// y is the text baseline, not the middle of the letters. That is why axis labels are placed at the
// line's y plus 3: with the 10 px font this centres them on the gridline.
std::string label(double x, double y, const std::string &t, const char *anchor = "middle")
{
    return "<text x=\"" + dot_number(x, 1) + "\" y=\"" + dot_number(y, 1) + "\" text-anchor=\"" + anchor +
           "\">" + html_text(t) + "</text>";
}

// Bars, one a value, with an optional mark on each (the item's threshold), on an axis from 0.
std::string bars(const std::vector<double> &v, const std::vector<std::string> &names,
                 const std::vector<double> &marks, const std::string &unit,
                 const std::string &title)
{
    const int w = 680, h = 190, left = 40, bottom = 30, top = 10;
    // The tiny start value keeps log10 and the divisions by top_v finite when v is empty or holds
    // only zeros.
    double top_v = 1e-9;
    for (double x : v)
        top_v = std::max(top_v, x);
    // Picks a round grid step from the power of ten below the maximum, then rounds the axis up to
    // a whole number of steps. A maximum of 37 gives 10, and as 3.7 is under 5 the step becomes 5
    // and the axis ends at 40. A maximum of 130 gives 100, then 20, and an axis to 140. A maximum
    // of 80 keeps the step of 10.
    double step = pow(10, floor(log10(top_v)));
    if (top_v / step < 2)
        step /= 5;
    else if (top_v / step < 5)
        step /= 2;
    top_v = ceil(top_v / step) * step;
    double plot_h = h - bottom - top, bw = (w - left - 10.0) / double(v.size());
    std::string s = svg_head(w, h, title);
    // y is a running sum of steps and can end slightly above top_v through rounding; the small
    // allowance keeps the top gridline from being lost.
    for (double y = 0; y <= top_v + 1e-9; y += step) {
        double py = top + plot_h * (1 - y / top_v);
        s += line(left, py, w - 10, py, "#ddd") +
             label(left - 4, py + 3, num(y, step < 1 ? 1 : 0), "end");
    }
    for (size_t i = 0; i < v.size(); i++) {
        double x = left + bw * double(i);
        // The top edge and the height come from the same ratio, so the foot of the bar always
        // lands on the axis. One pixel is left free on either side to separate neighbours.
        s += rect(x + 1, top + plot_h * (1 - v[i] / top_v), bw - 2, plot_h * v[i] / top_v,
                  "#4a78b0");
        // marks may be shorter than v or empty: the group report passes none, and its bars are
        // drawn without threshold lines.
        if (i < marks.size())
            s += line(x + 1, top + plot_h * (1 - marks[i] / top_v), x + bw - 1,
                      top + plot_h * (1 - marks[i] / top_v), "#c03020", 1.5);
        // Up to 20 bars are all named. Beyond that the names would run into each other, so only
        // every twelfth and the last are written: 61 values get names at indexes 0, 12, 24, 36, 48
        // and 60. Names are dropped altogether if their number differs from that of the values.
        if (names.size() == v.size() && (v.size() <= 20 || i % 12 == 0 || i + 1 == v.size()))
            s += label(x + bw / 2, h - bottom + 12, names[i]);
    }
    s += line(left, top + plot_h, w - 10, top + plot_h, "#333");
    s += label(6, top + 8, unit, "start");
    return s + "</svg>\n";
}

// The series profile: observed and expected scores of A to E.
std::string profile_svg(const int16_t *observed, const double *expected, bool known)
{
    // expected is read only when known is true, so the caller may pass an unfilled array along
    // with false.
    const int w = 360, h = 190, left = 30, top = 10, bottom = 40;
    double plot_h = h - top - bottom, dx = (w - left - 20.0) / (series_count - 1);
    std::string s = svg_head(w, h, "профиль по сериям");
    for (int y = 0; y <= series_items; y += 3) {
        // The cast matters: y and series_items are integers, and without it each gridline below
        // the top one would be computed as 0 and fall on the axis.
        double py = top + plot_h * (1 - y / double(series_items));
        s += line(left, py, w - 10, py, "#ddd") + label(left - 4, py + 3, std::to_string(y), "end");
    }
    // Builds one polyline, with M for the first point and L for the rest. value is a callable so
    // that the int16_t and the double arrays share this code; an empty dash string gives a solid
    // line.
    auto path = [&](auto value, const char *colour, const char *dash) {
        std::string d;
        for (int q = 0; q < series_count; q++)
            d += (q ? " L" : "M") + dot_number(left + 10 + dx * q, 1) + " " +
                 dot_number(top + plot_h * (1 - value(q) / series_items), 1);
        return "<path d=\"" + d + "\" fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"2\"" +
               (dash[0] ? std::string(" stroke-dasharray=\"") + dash + "\"" : "") + "/>";
    };
    // Drawn before the observed profile, so that where the two coincide the examinee's own line
    // stays on top.
    if (known)
        s += path([&](int q) { return expected[q]; }, "#888", "5 3");
    // The conversion to double is needed because path divides the value by the integer
    // series_items; integer division would flatten the profile to 0 or 1.
    s += path([&](int q) { return double(observed[q]); }, "#4a78b0", "");
    for (int q = 0; q < series_count; q++)
        s += label(left + 10 + dx * q, h - bottom + 14, std::string(1, series_letters[q]));
    s += line(left + 10, h - 12, left + 30, h - 12, "#4a78b0", 2) +
         label(left + 34, h - 9, "испытуемый", "start");
    // Written out by hand because line() has no way to set a dash pattern, and the legend must
    // match the dashed curve.
    if (known)
        s += "<line x1=\"160\" y1=\"" + std::to_string(h - 12) + "\" x2=\"180\" y2=\"" +
             std::to_string(h - 12) + "\" stroke=\"#888\" stroke-width=\"2\" " +
             "stroke-dasharray=\"5 3\"/>" + label(184, h - 9, "ожидаемый при этой сумме", "start");
    return s + "</svg>\n";
}

// Persons and items on one logit axis: persons as a histogram to the left, items named to
// the right.
std::string logit_map(const analysis_set &a)
{
    // Meant for a successful calibration; items_report calls it only when a.rasch.ok is set.
    const int w = 520, h = 430, mid = 250, top = 12, bottom = 12;
    double lo = -4, hi = 4;
    // A standard error of 0 or less marks a person without a usable measure. The same test guards
    // the histogram below, logit_map.csv and the examinee's page, and should stay the same in all
    // of them.
    for (const person_measure &p : a.rasch.persons)
        if (p.se > 0) {
            // The scale covers at least -4 to 4 and widens in whole logits, but never past -8 to
            // 8. A measure of 4.3 moves the top to 5, and one of -9.2 asks for -10 and gets -8.
            // Whole limits also make the ticks, one logit apart, end exactly on the edge.
            lo = std::min(lo, floor(p.theta));
            hi = std::max(hi, ceil(p.theta));
        }
    lo = std::max(lo, -8.0);
    hi = std::min(hi, 8.0);
    double plot_h = h - top - bottom;
    // Higher measures are drawn higher up, hence hi - t. On the default range a measure of 0 gives
    // 12 + 406 * 4 / 8 = 215, the middle of the figure.
    auto y_of = [&](double t) { return top + plot_h * (hi - t) / (hi - lo); };
    const int bins = 48;
    std::vector<int> count(bins, 0);
    // Starts at 1 rather than 0 because bar lengths are divided by it, and there may be no
    // measured persons.
    int most = 1;
    for (const person_measure &p : a.rasch.persons)
        if (p.se > 0) {
            // On the range -4 to 4 a bin is 1/6 logit wide, and a measure of 0.5 falls into bin
            // 4.5 / 8 * 48 = 27. A measure equal to hi would give 48, one past the end, so the
            // index is clamped; persons beyond the 8-logit limits are counted in the outermost
            // bins in the same way.
            int b = std::min(bins - 1, std::max(0, int((p.theta - lo) / (hi - lo) * bins)));
            most = std::max(most, ++count[size_t(b)]);
        }
    std::string s = svg_head(w, h, "карта логитов");
    for (double t = lo; t <= hi + 1e-9; t += 1)
        s += line(40, y_of(t), w - 10, y_of(t), "#eee") +
             line(mid - 6, y_of(t), mid + 6, y_of(t), "#333") +
             label(34, y_of(t) + 3, num(t, 0), "end");
    s += line(mid, top, mid, h - bottom, "#333");
    double bh = plot_h / bins;
    for (int b = 0; b < bins; b++) {
        // The fullest bin gets 190 pixels and the others are scaled to it. Bars grow leftwards
        // from just beside the axis, so the longest ends at x = 50, clear of the tick labels.
        double len = (mid - 60.0) * count[size_t(b)] / most;
        // A rectangle starts at its upper edge, which is the bin's higher limit, so the position
        // uses b + 1.
        s += rect(mid - 10 - len, y_of(lo + (b + 1) * (hi - lo) / bins), len, bh - 0.5, "#4a78b0");
    }
    // Items: names in columns to the right, placed at their difficulty, nudged apart.
    std::vector<std::pair<double, int>> items;
    for (int16_t i = 0; i < item_count; i++)
        if (a.rasch.items[size_t(i)].ok)
            items.push_back({a.rasch.items[size_t(i)].b, i});
    // Sorted by difficulty, with ties in item order. The placing below depends on this: y can then
    // only decrease, so the last name put in a column is also the nearest one to compare with.
    std::sort(items.begin(), items.end());
    // Holds the y of the last name in each of the six columns. The huge negative start value means
    // an empty column, which accepts any position.
    std::vector<double> col_y(6, -1e9);
    for (const auto &it : items) {
        double y = y_of(std::max(lo, std::min(hi, it.first)));
        size_t col = 0;
        // Takes the first column whose last name is at least 11 pixels away, about one line of
        // text. The last column is taken without this test, so when seven items share one
        // difficulty the seventh is written over the sixth.
        while (col + 1 < col_y.size() && fabs(y - col_y[col]) < 11)
            col++;
        col_y[col] = y;
        s += line(mid, y, mid + 12, y, "#c03020") +
             label(mid + 16 + 40.0 * double(col), y + 3, item_name(int16_t(it.second)), "start");
    }
    s += label(mid - 20, h - 1, "испытуемые", "end") + label(mid + 20, h - 1, "задания", "start");
    return s + "</svg>\n";
}

// Returns plain text that contains a "less than" sign, so it must be escaped before it goes into
// HTML. A negative correlation is also below 0.20, and the else keeps such an item from being
// reported as weak as well.
std::string flags_of(const item_stat &it)
{
    std::vector<std::string> f;
    if (it.hard)
        f.push_back("трудное (p < 0,10)");
    if (it.easy)
        f.push_back("лёгкое (p > 0,95)");
    if (it.negative)
        f.push_back("отрицательная связь с остальными");
    else if (it.weak)
        f.push_back("слабая связь (r < 0,20)");
    if (it.rival)
        f.push_back("дистрактор связан с успехом: второй верный ответ или ошибка ключа?");
    if (it.idle)
        f.push_back("дистрактор выбран реже 5 %");
    std::string t;
    for (const std::string &x : f)
        t += (t.empty() ? "" : "; ") + x;
    return t;
}

std::string item_table(const analysis_set &a)
{
    std::string t = "<table><tr><th class=\"t\">Задание</th><th>p</th><th>95 % ДИ</th>"
                    "<th>r ост.</th><th>D 27 %</th><th>KR-20 без</th><th>b (логит)</th>"
                    "<th>ош.</th><th>infit</th><th>outfit</th>"
                    "<th class=\"t\">Замечания</th></tr>\n";
    for (int16_t i = 0; i < item_count; i++) {
        const item_stat &it = a.items.items[size_t(i)];
        const rasch_item &r = a.rasch.items[size_t(i)];
        std::string f = it.ok ? flags_of(it) : "";
        // Misfit is added here and not in flags_of, because it comes from the calibration and not
        // from the item statistics. The flags column of items.csv therefore does not include it;
        // there the infit_z and outfit_z columns carry the numbers.
        if (a.rasch.ok && r.ok && (fabs(r.outfit_z) > 2 || fabs(r.infit_z) > 2))
            f += std::string(f.empty() ? "" : "; ") + "плохое согласие с моделью";
        t += "<tr><td class=\"t\">" + item_name(i) + "</td>";
        // These branches must produce five cells, matching the colspan of 5 in the else; the Rasch
        // part below must likewise match its colspan of 4. A changed number of columns has to be
        // changed in the header, the cells and the colspan together.
        if (it.ok)
            t += "<td>" + num(it.p, 2) + "</td><td>" + num(it.p_lo, 2) + "–" + num(it.p_hi, 2) +
                 "</td><td>" + num(it.r_rest, 2) + "</td><td>" + num(it.d27, 2) + "</td><td>" +
                 (a.items.rel.ok ? num(it.alpha_drop, 3) : "—") + "</td>";
        else
            t += "<td colspan=\"5\">—</td>";
        if (a.rasch.ok && r.ok)
            t += "<td>" + num(r.b, 2) + "</td><td>" + num(r.se, 2) + "</td><td>" +
                 num(r.infit, 2) + "</td><td>" + num(r.outfit, 2) + "</td>";
        else
            t += "<td colspan=\"4\">—</td>";
        t += "<td class=\"t" + std::string(f.empty() ? "" : " flag") + "\">" + html_text(f) +
             "</td></tr>\n";
    }
    return t + "</table>\n";
}

std::string reliability_block(const reliability &r)
{
    // Without a usable estimate the block becomes a warning with the reason and the present N, and
    // none of the other fields of r are read.
    if (!r.ok)
        return warn(r.why + " (сейчас N = " + std::to_string(r.n) + ")");
    std::string t = "<table><tr><th class=\"t\">Показатель</th><th>Значение</th></tr>";
    // The name is escaped but the value is not, so values must be numbers or finished markup.
    auto row = [&t](const std::string &name, const std::string &value) {
        t += "<tr><td class=\"t\">" + html_text(name) + "</td><td>" + value + "</td></tr>";
    };
    row("KR-20 (95 % ДИ Фельдта)", num(r.kr20, 3) + " (" + num(r.lo, 3) + "–" + num(r.hi, 3) + ")");
    row("Среднее и стандартное отклонение суммы", num(r.mean, 1) + " ± " + num(r.sd, 1));
    row("Стандартная ошибка измерения", num(r.sem, 2) + " балла");
    for (int16_t q = 0; q < series_count; q++)
        row(std::string("KR-20 серии ") + series_letters[q], num(r.series_kr20[q], 3));
    return t + "</table>\n";
}

// The analysis data set: no names and no record ids, only what the figures need.
std::string data_set(const sample &s)
{
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> head = {"row", "group", "age_months", "day", "done", "total"};
    for (int16_t q = 0; q < series_count; q++)
        head.push_back(std::string(1, series_letters[q]));
    // All x_ columns come first, then all o_, then all ms_. The three item loops below must keep
    // the same order, or cells would land under the wrong headings. reproduce.R finds the marks by
    // the x_ prefix.
    for (const char *prefix : {"x_", "o_", "ms_"})
        for (int16_t i = 0; i < item_count; i++)
            head.push_back(prefix + item_name(i));
    rows.push_back(head);
    for (size_t v = 0; v < s.rows.size(); v++) {
        const sample_row &r = s.rows[v];
        // Rows are numbered from 1 by their place in the sample. Persons in logit_map.csv carry
        // the same number, which is what joins the two files.
        std::vector<std::string> row = {std::to_string(v + 1), csv_text(r.group),
                                        r.age < 0 ? "NA" : std::to_string(r.age), r.day,
                                        r.done ? "1" : "0", std::to_string(r.total)};
        for (int16_t q = 0; q < series_count; q++)
            row.push_back(std::to_string(r.series[q]));
        for (int16_t i = 0; i < item_count; i++)
            row.push_back(r.mark[i] == mark_missing ? "NA" : std::to_string(r.mark[i]));
        // Whether an option or a time is missing is decided by the mark, not by the value itself,
        // so an unanswered item is NA in all three blocks and cannot pass for a real 0.
        for (int16_t i = 0; i < item_count; i++)
            row.push_back(r.mark[i] == mark_missing ? "NA" : std::to_string(r.option[i]));
        for (int16_t i = 0; i < item_count; i++)
            row.push_back(r.mark[i] == mark_missing ? "NA" : std::to_string(r.ms[i]));
        rows.push_back(row);
    }
    return csv_table(rows);
}

// Depends on the headings that data_set writes: the x_ prefix, done and total. eRm reports item
// easiness, so the sign of betapar is turned to get difficulty, and sum0 = TRUE puts the
// difficulties on the scale where they sum to zero, as the items page states.
const char reproduce_r[] = R"(# Reproduces the figures of the item analysis from data.csv with Debian's
# r-cran-psych and r-cran-erm:  Rscript reproduce.R  (in this folder). It writes
# reproduced_items.csv and reproduced_figures.pdf.
suppressMessages({library(psych); library(eRm)})
d <- read.csv("data.csv", fileEncoding = "UTF-8-BOM", check.names = FALSE)
x <- d[, grep("^x_", names(d))]
names(x) <- sub("^x_", "", names(x))
done <- d$done == 1
a <- psych::alpha(x[done, ], check.keys = FALSE, warnings = FALSE)
cat(sprintf("N = %d, KR-20 = %.3f\n", sum(done), a$total$raw_alpha))
m <- RM(x, sum0 = TRUE)
fit <- itemfit(person.parameter(m))
items <- data.frame(item = names(x), p = a$item.stats$mean, r_rest = a$item.stats$r.drop,
                    alpha_drop = a$alpha.drop$raw_alpha, b = -m$betapar, se = m$se.beta,
                    infit = fit$i.infitMSQ, outfit = fit$i.outfitMSQ)
write.csv(items, "reproduced_items.csv", row.names = FALSE)
pdf("reproduced_figures.pdf", width = 8, height = 10)
plotPImap(m, sorted = FALSE, main = "Persons and items")
hist(d$total[done], breaks = seq(-0.5, 60.5, 1), main = "Totals", xlab = "total")
dev.off()
print(LRtest(m, splitcr = "median", se = FALSE))
)";

// Gives bare cells without a row around them. The order is that of series_head, and both reports
// that print series scores rely on the pair to keep headings and values aligned.
std::string series_text(const int16_t *series)
{
    std::string t;
    for (int16_t q = 0; q < series_count; q++)
        t += "<td>" + std::to_string(series[q]) + "</td>";
    return t;
}

std::string series_head()
{
    std::string t;
    for (int16_t q = 0; q < series_count; q++)
        t += std::string("<th>") + series_letters[q] + "</th>";
    return t;
}

// The norms of a score in words: PR with its intervals, standard score, T, stanine.
struct norm_reading {
    // When this is false, why holds the reason, row stays null and the two PR limits mean nothing.
    // band may still be set, so that a page can name the age band even though its norms were
    // refused.
    bool ok = false;
    std::string why;
    // band and row are borrowed pointers, not copies, so the norm table must outlive the reading.
    const norm_band *band = nullptr;
    const norm_row *row = nullptr;
    double band_pr_lo = 0, band_pr_hi = 0;
};

// The checks run from the broadest to the most particular, and the first that fails supplies the
// reason shown. Each later step needs the earlier ones: a band can be looked up only with a table
// and a known age.
norm_reading read_norms(const norm_table *t, const sample_row &r)
{
    norm_reading n;
    if (!t) {
        n.why = "таблица норм не выбрана";
        return n;
    }
    // A negative age stands for an unknown one throughout these reports; pages show it as a dash
    // and CSV files as NA.
    if (r.age < 0) {
        n.why = "дата рождения не указана: возрастную норму выбрать нельзя";
        return n;
    }
    const norm_band *b = band_of(*t, r.age);
    if (!b) {
        n.why = "в таблице норм нет полосы для возраста " + age_text(r.age);
        return n;
    }
    // Set before the last two checks on purpose, so that the caller can tell which band was
    // refused.
    n.band = b;
    if (!b->offered) {
        n.why = "полоса " + b->age.label + " таблицы норм собрана по " + std::to_string(b->n) +
                " испытуемым, меньше " + std::to_string(guard_band) + ": нормы не даются";
        return n;
    }
    if (!r.done) {
        n.why = "тест не закончен: нормы не применимы";
        return n;
    }
    // Rows are indexed by raw total, and band_lo and band_hi are raw totals as well. If the row
    // for 45 has limits 42 and 48, the percentile band is read from the pr of rows 42 and 48.
    n.row = &b->rows[size_t(r.total)];
    n.band_pr_lo = b->rows[size_t(n.row->band_lo)].pr;
    n.band_pr_hi = b->rows[size_t(n.row->band_hi)].pr;
    n.ok = true;
    return n;
}

// Returns plain text; both callers pass it through html_text before use.
std::string norm_name(const norm_table &t)
{
    return "«" + t.version + "» (собрана " + t.from + " – " + t.to + "; " + t.filters + ")";
}

}  // namespace

std::string html_text(const std::string &t)
{
    std::string h;
    // Quotes are escaped too, so the result also fits inside a quoted attribute, as in page and
    // svg_head. Going byte by byte does not harm Cyrillic, since UTF-8 uses no ASCII bytes inside
    // longer characters. Text must pass through here once only: a second pass would escape the
    // ampersands of the first.
    for (char c : t)
        switch (c) {
        case '<': h += "&lt;"; break;
        case '>': h += "&gt;"; break;
        case '&': h += "&amp;"; break;
        case '"': h += "&quot;"; break;
        case '\'': h += "&#39;"; break;
        default: h += c;
        }
    return h;
}

// The sample is moved into the result first and the three steps then work on that stored copy.
// check_validity takes the calibration as input, so calibrate has to run before it.
analysis_set analyse(sample s)
{
    analysis_set a;
    a.s = std::move(s);
    a.items = analyse_items(a.s);
    a.rasch = calibrate(a.s);
    a.valid = check_validity(a.s, a.rasch);
    return a;
}

// Gives null both when no band covers the age and when the band is not offered, so a caller that
// needs to tell the two apart should use band_of.
const norm_band *offered_band(const norm_table &t, int months)
{
    const norm_band *b = band_of(t, months);
    return b && b->offered ? b : nullptr;
}

std::vector<report_file> items_report(const analysis_set &a, const std::string &links)
{
    std::vector<report_file> files;
    // Cells below are matched to these headings by position only; a new column has to be added at
    // the same place in both.
    std::vector<std::vector<std::string>> items = {
        {"item", "n", "p", "p_low", "p_high", "r_rest", "d27", "alpha_drop", "rasch_n", "b",
         "se", "infit", "outfit", "infit_z", "outfit_z", "flags"}};
    std::vector<std::vector<std::string>> options = {
        {"item", "option", "keyed", "n", "share", "r_rest", "lower", "middle", "upper"}};
    for (int16_t i = 0; i < item_count; i++) {
        const item_stat &it = a.items.items[size_t(i)];
        const rasch_item &r = a.rasch.items[size_t(i)];
        // rok needs the calibration as a whole and this item to have succeeded; otherwise the
        // Rasch cells are NA while the classical ones may still be filled.
        bool ok = it.ok, rok = a.rasch.ok && r.ok;
        items.push_back({item_name(i), std::to_string(it.n), ok ? dot_number(it.p) : "NA",
                         ok ? dot_number(it.p_lo) : "NA", ok ? dot_number(it.p_hi) : "NA",
                         ok ? dot_number(it.r_rest) : "NA", ok ? dot_number(it.d27) : "NA",
                         ok && a.items.rel.ok ? dot_number(it.alpha_drop) : "NA",
                         std::to_string(r.n), rok ? dot_number(r.b) : "NA", rok ? dot_number(r.se) : "NA",
                         rok ? dot_number(r.infit) : "NA", rok ? dot_number(r.outfit) : "NA",
                         rok ? dot_number(r.infit_z) : "NA", rok ? dot_number(r.outfit_z) : "NA",
                         csv_text(ok ? flags_of(it) : "")});
        // The key is a string of digits and options are counted from 1: for key character '4' the
        // option at index 3 is the keyed one. The cells lower, middle and upper are the three
        // entries of third, in that order.
        for (size_t o = 0; o < it.options.size(); o++) {
            const option_stat &op = it.options[o];
            options.push_back({item_name(i), std::to_string(o + 1),
                               a.s.key[size_t(i)] - '0' == int(o + 1) ? "1" : "0",
                               std::to_string(op.n), dot_number(op.share), dot_number(op.r_rest),
                               dot_number(op.third[0]), dot_number(op.third[1]), dot_number(op.third[2])});
        }
    }
    files.push_back({"items.csv", csv_table(items)});
    files.push_back({"distractors.csv", csv_table(options)});
    const reliability &rel = a.items.rel;
    std::vector<std::vector<std::string>> relrows = {{"n", "k", "kr20", "feldt_low", "feldt_high",
                                                      "sem", "mean", "sd", "kr20_A", "kr20_B",
                                                      "kr20_C", "kr20_D", "kr20_E"}};
    // Without an estimate the file still exists but holds the heading alone, so readers of the CSV
    // must cope with zero rows. The eight values here are followed by the five series, as in the
    // heading.
    if (rel.ok) {
        std::vector<std::string> row = {std::to_string(rel.n), std::to_string(rel.k),
                                        dot_number(rel.kr20), dot_number(rel.lo), dot_number(rel.hi), dot_number(rel.sem),
                                        dot_number(rel.mean), dot_number(rel.sd)};
        for (double k : rel.series_kr20)
            row.push_back(dot_number(k));
        relrows.push_back(row);
    }
    files.push_back({"reliability.csv", csv_table(relrows)});
    std::vector<std::vector<std::string>> table = {{"score", "csem", "true_score", "true_low",
                                                    "true_high", "theta", "theta_se"}};
    // Runs to item_count inclusive because both a total of 0 and a full score are possible, one
    // more value than there are items.
    for (int x = 0; x <= item_count; x++) {
        double t = 0, lo = 0, hi = 0;
        if (rel.ok)
            true_score(rel, x, t, lo, hi);
        // The size test protects the table lookup when the calibration gives fewer rows than there
        // are totals; such scores get NA.
        bool m = a.rasch.ok && size_t(x) < a.rasch.table.size();
        table.push_back({std::to_string(x), rel.ok ? dot_number(rel.csem[size_t(x)]) : "NA",
                         rel.ok ? dot_number(t) : "NA", rel.ok ? dot_number(lo) : "NA",
                         rel.ok ? dot_number(hi) : "NA", m ? dot_number(a.rasch.table[size_t(x)].theta) : "NA",
                         m ? dot_number(a.rasch.table[size_t(x)].se) : "NA"});
    }
    files.push_back({"scores.csv", csv_table(table)});
    std::vector<std::vector<std::string>> map = {{"kind", "name", "measure", "se"}};
    if (a.rasch.ok) {
        for (int16_t i = 0; i < item_count; i++)
            if (a.rasch.items[size_t(i)].ok)
                map.push_back({"item", item_name(i), dot_number(a.rasch.items[size_t(i)].b),
                               dot_number(a.rasch.items[size_t(i)].se)});
        for (size_t v = 0; v < a.rasch.persons.size(); v++)
            if (a.rasch.persons[v].se > 0)
                map.push_back({"person", std::to_string(v + 1), dot_number(a.rasch.persons[v].theta),
                               dot_number(a.rasch.persons[v].se)});
    }
    files.push_back({"logit_map.csv", csv_table(map)});
    files.push_back({"data.csv", data_set(a.s)});
    files.push_back({"reproduce.R", reproduce_r});

    std::string b;
    b += "<p>Выборка: " + html_text(a.s.filters) + "; законченных тестирований" +
         n_of(a.items.n) + ". Из " + std::to_string(a.s.n_records) + " записей не вошли: " +
         std::to_string(a.s.n_unfinished) + " незаконченных, " + std::to_string(a.s.n_repeat) +
         " повторных, " + std::to_string(a.s.n_other_items) +
         " другого набора заданий или ключа, " +
         std::to_string(a.s.n_filtered) + " вне отбора.</p>\n";
    b += "<h2>Надёжность" + n_of(rel.n) + "</h2>\n" + reliability_block(rel);
    b += "<h2>Калибровка по Рашу" + n_of(a.rasch.n) + "</h2>\n";
    if (!a.rasch.ok) {
        b += warn(a.rasch.why + " (сейчас N = " + std::to_string(a.rasch.n) + ")");
    } else {
        // Reached only when the calibration succeeded. This warns that it rests on a small sample,
        // while the branch above replaces the results with the reason for their absence.
        if (a.rasch.warn)
            b += warn("Калибровка по выборке меньше " + std::to_string(guard_rasch_warn) +
                      " испытуемых: трудности заданий неточны.");
        b += "<p>Трудности заданий по условному методу максимального правдоподобия (сумма "
             "трудностей равна нулю); " + std::to_string(a.rasch.n_extreme) +
             " испытуемых с суммой 0 или полной в оценку не входят. Надёжность разделения "
             "испытуемых: " + num(a.rasch.separation, 3) + n_of(a.rasch.n_separation) + ".</p>\n";
        if (a.rasch.lr.ok)
            b += "<p>Тест отношения правдоподобия Андерсена (суммы ниже и выше медианы, N = " +
                 std::to_string(a.rasch.lr.n_low) + " и " + std::to_string(a.rasch.lr.n_high) +
                 "): χ² = " + num(a.rasch.lr.lr, 1) + ", df = " + std::to_string(a.rasch.lr.df) +
                 ", p = " + num(a.rasch.lr.p, 3) +
                 (a.rasch.lr.p < 0.05 ? " — трудности заданий у сильных и слабых различаются."
                                      : " — модель не отвергается.") + "</p>\n";
        b += logit_map(a);
    }
    b += "<h2>Задания" + n_of(a.items.n) + "</h2>\n";
    // The table follows even after this warning. Items without statistics show dashes there, so
    // the list of items stays complete.
    if (!a.items.ok)
        b += warn(a.items.why);
    b += item_table(a);
    std::vector<double> median, threshold;
    std::vector<std::string> names;
    for (int16_t i = 0; i < item_count; i++) {
        median.push_back(a.valid.items[size_t(i)].median_s);
        threshold.push_back(a.valid.items[size_t(i)].threshold_s);
        names.push_back(item_name(i));
    }
    b += "<section class=\"fig\"><h2>Время ответа" + n_of(a.valid.n) +
         "</h2>\n<p>Медиана времени по заданиям (с); красная черта — порог поспешного ответа "
         "(10 % среднего времени, не больше 10 с).</p>\n" +
         bars(median, names, threshold, "с", "медиана времени по заданиям") + "</section>";
    // The page is built before the insertion takes place, so its list of links names the data
    // files and not the page itself. Inserting at the front makes report.html the first file in
    // every report.
    files.insert(files.begin(), {"report.html", page("Анализ заданий", b, files, links)});
    return files;
}

// An empty group means the whole sample, and a null norms pointer leaves the norm columns as
// dashes on the page and NA in the CSV.
std::vector<report_file> group_report(const analysis_set &a, const std::string &group,
                                      const norm_table *norms, const std::string &links)
{
    std::vector<report_file> files;
    std::vector<std::vector<std::string>> rows = {{"name", "group", "age_months", "day", "done",
                                                   "total", "A", "B", "C", "D", "E", "pr",
                                                   "standard", "stanine", "flags"}};
    // One counter for each total from 0 to item_count. The counts are kept as double because bars
    // takes them in that form.
    std::vector<double> dist(size_t(item_count) + 1, 0);
    std::string t = "<table><tr><th class=\"t\">Испытуемый</th><th>Возраст</th><th>Дата</th>"
                    "<th>Сумма</th>" + series_head() + "<th>ПР (полоса)</th><th>Станд.</th>"
                    "<th class=\"t\">Признаки недостоверности</th></tr>\n";
    int n = 0;
    for (size_t v = 0; v < a.s.rows.size(); v++) {
        const sample_row &r = a.s.rows[v];
        // Rows of other groups are skipped inside the loop instead of being copied out beforehand,
        // because v must remain the index in the full sample for a.valid.rows.
        if (!group.empty() && r.group != group)
            continue;
        n++;
        // Only finished tests enter the distribution, since a partial total would look like a low
        // score. Unfinished ones still appear in the table, marked with an asterisk.
        if (r.done)
            dist[size_t(r.total)]++;
        norm_reading nr = read_norms(norms, r);
        std::vector<std::string> flags = flag_texts(a.valid.rows[v]);
        std::string f;
        for (const std::string &x : flags)
            f += (f.empty() ? "" : " ") + x;
        t += "<tr><td class=\"t\">" + html_text(r.name) + "</td><td>" +
             (r.age < 0 ? "—" : age_text(r.age)) + "</td><td>" + r.day + "</td><td>" +
             std::to_string(r.total) + (r.done ? "" : "*") + "</td>" + series_text(r.series) +
             "<td>" + (nr.ok ? num(nr.row->pr, 0) + " (" + num(nr.band_pr_lo, 0) + "–" +
                                   num(nr.band_pr_hi, 0) + ")"
                             : "—") +
             "</td><td>" + (nr.ok ? num(nr.row->standard, 0) : "—") + "</td><td class=\"t flag\">" +
             html_text(f) + "</td></tr>\n";
        std::vector<std::string> row = {csv_text(r.name), csv_text(r.group),
                                        r.age < 0 ? "NA" : std::to_string(r.age), r.day,
                                        r.done ? "1" : "0", std::to_string(r.total)};
        for (int16_t q = 0; q < series_count; q++)
            row.push_back(std::to_string(r.series[q]));
        // The CSV keeps one decimal where the page rounds to whole numbers.
        row.push_back(nr.ok ? dot_number(nr.row->pr, 1) : "NA");
        row.push_back(nr.ok ? dot_number(nr.row->standard, 1) : "NA");
        row.push_back(nr.ok ? std::to_string(nr.row->stanine) : "NA");
        row.push_back(csv_text(f));
        rows.push_back(row);
    }
    t += "</table>\n";
    files.push_back({"group.csv", csv_table(rows)});
    std::vector<std::vector<std::string>> drows = {{"total", "n"}};
    std::vector<std::string> names;
    int done = 0;
    for (int x = 0; x <= item_count; x++) {
        drows.push_back({std::to_string(x), dot_number(dist[size_t(x)], 0)});
        names.push_back(std::to_string(x));
        // Adds up to the number of finished tests, so the N of the figure can be smaller than the
        // N at the head of the page, which counts unfinished ones too.
        done += int(dist[size_t(x)]);
    }
    files.push_back({"distribution.csv", csv_table(drows)});
    std::string b = "<p>Группа: " + html_text(group.empty() ? "все" : group) + n_of(n) + ". " +
                    (norms ? "Нормы: таблица " + html_text(norm_name(*norms)) + "."
                           : std::string("Таблица норм не выбрана.")) +
                    " ПР — процентильный ранг, в скобках — полоса ошибки измерения; "
                    "* — тест не закончен.</p>\n" + t;
    b += "<section class=\"fig\"><h2>Распределение сумм" + n_of(done) + "</h2>\n" +
         bars(dist, names, {}, "чел.", "распределение сумм") + "</section>";
    files.insert(files.begin(), {"report.html", page("Отчёт по группе", b, files, links)});
    return files;
}

// v is not checked: it must be a valid row of the sample. asked_report makes sure of this by
// returning early when nobody is found.
std::vector<report_file> examinee_report(const analysis_set &a, size_t v,
                                         const norm_table *norms, const std::string &links)
{
    std::vector<report_file> files;
    const sample_row &r = a.s.rows[v];
    const sitting_flags &f = a.valid.rows[v];
    std::string b = "<table>";
    // As in reliability_block, only the name is escaped; free text such as the examinee's name and
    // group must be escaped where the row is added.
    auto row = [&b](const std::string &name, const std::string &value) {
        b += "<tr><td class=\"t\">" + html_text(name) + "</td><td class=\"t\">" + value +
             "</td></tr>";
    };
    row("Испытуемый", html_text(r.name));
    row("Группа", html_text(r.group.empty() ? "—" : r.group));
    row("Дата рождения", r.birth.empty() ? "—" : r.birth);
    row("Возраст при тестировании", r.age < 0 ? "—" : age_text(r.age));
    row("Дата тестирования", r.day);
    row("Тест", r.done ? "закончен" : "не закончен: ответов " + std::to_string(r.answered));
    b += "</table>\n<h2>Баллы</h2>\n<table><tr><th>Сумма</th>" + series_head() + "</tr><tr><td>" +
         std::to_string(r.total) + "</td>" + series_text(r.series) + "</tr></table>\n";

    norm_reading nr = read_norms(norms, r);
    b += "<h2>Нормы</h2>\n";
    // The table and, if one was found, the band are named even when norms are refused, so that the
    // reason printed next can be understood.
    if (norms)
        b += "<p>Таблица норм " + html_text(norm_name(*norms)) +
             (nr.band ? ", возрастная полоса " + html_text(nr.band->age.label) +
                            n_of(nr.band->n)
                      : std::string()) + ".</p>\n";
    if (!nr.ok) {
        b += warn(nr.why);
    } else {
        // Here the band is large enough to be offered but still below the higher limit
        // guard_band_warn, so the scores are given together with a caution.
        if (nr.band->warn)
            b += warn("Полоса собрана меньше чем по " + std::to_string(guard_band_warn) +
                      " испытуемым: нормы приблизительны.");
        const norm_row &n = *nr.row;
        b += "<table><tr><th class=\"t\">Показатель</th><th>Значение</th></tr>"
             "<tr><td class=\"t\">Процентильный ранг</td><td>" + num(n.pr, 0) +
             "</td></tr><tr><td class=\"t\">Полоса ошибки измерения (суммы " +
             std::to_string(n.band_lo) + "–" + std::to_string(n.band_hi) + ")</td><td>" +
             num(nr.band_pr_lo, 0) + "–" + num(nr.band_pr_hi, 0) +
             "</td></tr><tr><td class=\"t\">Интервал выборки нормы (95 %)</td><td>" +
             num(n.pr_lo, 0) + "–" + num(n.pr_hi, 0) +
             "</td></tr><tr><td class=\"t\">Стандартный балл (100 ± 15)</td><td>" +
             num(n.standard, 0) + "</td></tr><tr><td class=\"t\">T-балл</td><td>" + num(n.t, 0) +
             "</td></tr><tr><td class=\"t\">Стэн</td><td>" + std::to_string(n.stanine) +
             "</td></tr></table>\n";
    }
    // The test of a.rasch.ok comes first so that persons is not indexed when there was no
    // calibration.
    if (a.rasch.ok && a.rasch.persons[v].se > 0)
        b += "<p>Мера по модели Раша (оценка Уорма): " + num(a.rasch.persons[v].theta, 2) +
             " ± " + num(a.rasch.persons[v].se, 2) + " логита" + n_of(a.rasch.n) + ".</p>\n";

    b += "<h2>Достоверность протокола</h2>\n";
    std::vector<std::string> flags = flag_texts(f);
    if (flags.empty())
        b += "<p>Признаков недостоверности не найдено.</p>\n";
    for (const std::string &x : flags)
        b += "<p class=\"flag\">" + html_text(x) + "</p>\n";
    b += "<p class=\"n\">Эффективность по времени ответа " + num(f.effort, 2) +
         "; самая длинная серия ответов на одном месте: " + std::to_string(f.longest_run) +
         "; всё время " + num(f.total_s / 60, 1) + " мин.</p>\n";

    std::vector<double> secs, thresholds;
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> trows = {{"item", "option", "keyed", "seconds",
                                                    "threshold"}};
    // Stops at the number of answers, so an unfinished test gives shorter lists and no empty bars.
    // The three lists grow together, which bars needs to match names and thresholds to the times.
    for (int16_t i = 0; i < r.answered; i++) {
        secs.push_back(r.ms[i] / 1000.0);
        thresholds.push_back(a.valid.items[size_t(i)].threshold_s);
        names.push_back(item_name(i));
        // The comparison is turned into 1 or 0 by to_string. Times are stored in milliseconds and
        // written in seconds with three decimals, so nothing is lost.
        trows.push_back({item_name(i), std::to_string(r.option[i]),
                         std::to_string(r.mark[i] == mark_keyed), dot_number(r.ms[i] / 1000.0, 3),
                         dot_number(a.valid.items[size_t(i)].threshold_s, 3)});
    }
    files.push_back({"times.csv", csv_table(trows)});
    std::vector<std::vector<std::string>> prows = {{"series", "observed", "expected",
                                                    "expected_n"}};
    // expected_n is written even when the profile is NA, which lets a reader see how few people in
    // the sample had this total.
    for (int16_t q = 0; q < series_count; q++)
        prows.push_back({std::string(1, series_letters[q]), std::to_string(r.series[q]),
                         f.profile_known ? dot_number(f.expected[q], 3) : "NA",
                         std::to_string(a.valid.profile_n[size_t(r.total)])});
    files.push_back({"profile.csv", csv_table(prows)});
    b += "<section class=\"fig\"><h2>Время ответа по заданиям</h2>\n<p>Секунды; красная черта "
         "— порог поспешного ответа по выборке" + n_of(a.valid.n) + ".</p>\n" +
         bars(secs, names, thresholds, "с", "время ответа") + "</section>";
    b += "<section class=\"fig\"><h2>Профиль по сериям</h2>\n<p>" +
         std::string(f.profile_known ? "Ожидаемый профиль — средние баллы серий у испытуемых "
                                       "выборки с той же суммой" +
                                           n_of(a.valid.profile_n[size_t(r.total)]) + "."
                                     : "Ожидаемый профиль не построен: в выборке мало "
                                       "испытуемых с такой суммой.") +
         "</p>\n" + profile_svg(r.series, f.expected, f.profile_known) + "</section>";
    files.insert(files.begin(),
                 {"report.html", page("Результат тестирования: " + r.name, b, files, links)});
    return files;
}

// Returns an empty string on success and otherwise a message for the user. files is assigned only
// on success, so after an error it holds whatever the caller had in it.
std::string asked_report(const analysis_set &a, const std::string &kind, const std::string &who,
                         const std::string &version, const std::vector<age_band> &bands,
                         const std::string &links, std::vector<report_file> &files)
{
    norm_table norms;
    // An empty version means that no norms were asked for, and the reports then get a null
    // pointer. Otherwise the table is built from the analysed sample itself. It lives until this
    // function returns, which covers the borrowed pointers used inside the reports.
    bool have = !version.empty();
    if (have)
        norms = build_norms(a.s, bands, version);
    if (kind == "items") {
        files = items_report(a, links);
        return "";
    }
    if (kind == "group") {
        files = group_report(a, who, have ? &norms : nullptr, links);
        return "";
    }
    if (kind != "examinee")
        return "нет такого отчёта";
    size_t found = a.s.rows.size(), named = 0;
    // who may be a record id or a name. A match on id settles the search at once and sets named
    // back to 1, even if several rows with that name came before it. Without an id match, two rows
    // with the same name give named = 2 and a request for the record number, rather than a report
    // on the wrong person.
    for (size_t v = 0; v < a.s.rows.size(); v++)
        if (a.s.rows[v].id == who) {
            found = v;
            named = 1;
            break;
        } else if (a.s.rows[v].name == who) {
            found = v;
            named++;
        }
    if (named > 1)
        return "в выборке несколько испытуемых с этим именем: укажите номер записи";
    if (named == 0)
        return "испытуемого нет в выборке (отбор, незаконченный тест или повторное "
               "тестирование)";
    files = examinee_report(a, found, have ? &norms : nullptr, links);
    return "";
}
