// Checks on the generated item set against its descriptions: the pictures as drawn, the
// empty zones and margins, the options, the rules, the option-only shortcuts, the answer key
// and the rising difficulty within each series.
#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "answers/answers.h"
#include "decode.h"
#include "driver/driver.h"
#include "figures.h"
#include "item.h"
#include "pictures/pictures.h"
#include "series.h"

namespace {

// The build supplies this path through a macro. path_of adds the slash itself.
const std::string folder = QZ_ITEMS;

// The set is built on the first call and kept for the whole run, so references and pointers into
// it stay valid between tests. Several tests reach an item by its number, so the item at position
// i must be the one whose index is i.
const std::vector<item> &items()
{
    static const std::vector<item> all = build_items();
    return all;
}

std::string path_of(int index)
{
    // Nine characters and the terminator must hold the whole name. The buffer lives until the
    // returned string has copied it.
    char name[10];
    return folder + "/" + item_file_name(int16_t(index), name);
}

// The string ends at the pointer strchr finds, so the file name must contain a dot. The extension
// is dropped because this name serves as a label in traces and printed tables.
std::string name_of(int index)
{
    char name[10];
    item_file_name(int16_t(index), name);
    return std::string(name, strchr(name, '.'));
}

// The pictures as the program decodes them.
const canvas &decoded(int index)
{
    // Most tests ask for the same pictures, so each file is decoded once. References into a
    // std::map survive later insertions, which lets a caller keep one picture while it asks for
    // others.
    static std::map<int, canvas> cache;
    auto found = cache.find(index);
    if (found != cache.end())
        return found->second;
    canvas c;
    // ADD_FAILURE does not end the test. The canvas is cached even after a failed decode, so the
    // message comes once per item, and later callers get the canvas as the failed call left it.
    if (!program_decode(path_of(index), c))
        ADD_FAILURE() << "cannot open " << path_of(index);
    return cache[index] = c;
}

TEST(item_files, show_in_the_program_what_the_generator_drew)
{
    // The item is drawn afresh here and compared with its decoded file, pixel for pixel. A change
    // to the drawing code therefore fails until the files are generated again.
    for (const item &it : items()) {
        SCOPED_TRACE(name_of(it.index));
        EXPECT_EQ(decoded(it.index).pixels, draw_item(it).pixels);
    }
}

// Sums the pixels, so it counts ink because an ink pixel is 1 and paper is 0. The box's right and
// bottom edges are exclusive, and a box without width or height gives 0.
int ink_in(const canvas &c, box b)
{
    int n = 0;
    for (int y = b.y; y < b.y + b.h; y++)
        for (int x = b.x; x < b.x + b.w; x++)
            n += c.at(x, y);
    return n;
}

TEST(item_pictures, leave_the_label_hint_and_marker_zones_empty)
{
    // The size in pixels of the marker that the program draws beside an option. It must be kept in
    // step with the marker drawn there.
    const int marker_w = 9, marker_h = 5;
    for (const item &it : items()) {
        SCOPED_TRACE(name_of(it.index));
        const canvas &c = decoded(it.index);
        // Rows 0 to 8 must be blank, and below, rows 184 to 199.
        EXPECT_EQ(ink_in(c, {0, 0, picture_width, 9}), 0) << "label rows";
        EXPECT_EQ(ink_in(c, {0, 184, picture_width, 16}), 0) << "hint rows";
        for (int option = 1; option <= option_count(int16_t(it.index)); option++) {
            int16_t x, y;
            marker_position(int16_t(it.index), int16_t(option), x, y);
            // The zone is grown by one pixel on each side, so 11 by 7 pixels are checked and no
            // ink may even touch the marker.
            EXPECT_EQ(ink_in(c, {x - 1, y - 1, marker_w + 2, marker_h + 2}), 0)
                << "marker " << option;
        }
    }
}

TEST(item_pictures, keep_the_problem_in_its_band_and_the_options_in_their_boxes)
{
    for (const item &it : items()) {
        SCOPED_TRACE(name_of(it.index));
        const canvas &c = decoded(it.index);
        bool wide = it.layout == wide_layout;
        int n = int(it.options.size());
        // Six options stand three to a row and may be 58 wide. Eight stand four to a row and may
        // be 64 wide in the wide layout, 54 otherwise.
        int max_width = n == 6 ? 58 : wide ? 64 : 54;
        // A working copy from which each permitted area is erased in turn. Whatever ink survives
        // lies where none belongs.
        canvas outside = c;
        for (int o = 1; o <= n; o++) {
            box f = option_frame(it, o);
            EXPECT_LE(f.w, max_width) << "option " << o;
            // The first half of the options forms the upper row: 1 to 3 of six, 1 to 4 of eight.
            bool upper = o <= n / 2;
            // The first and last picture rows that an option's frame may cover, both inclusive. In
            // the ordinary layouts that is 86 to 114 for the upper row and 120 to 148 for the
            // lower one.
            int top = wide ? (upper ? 87 : 127) : (upper ? 86 : 120);
            int bottom = wide ? (upper ? 120 : 160) : (upper ? 114 : 148);
            EXPECT_GE(f.y, top) << "option " << o;
            // The box's bottom edge is exclusive, so its last row is one less: a frame at y 86
            // with height 29 ends on row 114.
            EXPECT_LE(f.y + f.h - 1, bottom) << "option " << o;
            fill_rect(outside, f, 0);
        }
        // The problem's band is rows 10 to 77 over the full width. With it and the option frames
        // erased, the whole picture must be blank.
        fill_rect(outside, {0, 10, picture_width, 68}, 0);
        EXPECT_EQ(ink_in(outside, {0, 0, picture_width, picture_height}), 0)
            << "ink outside the problem's band and the option boxes";
    }
}

TEST(item_pictures, keep_their_options_apart)
{
    for (const item &it : items()) {
        SCOPED_TRACE(name_of(it.index));
        const canvas &c = decoded(it.index);
        int n = int(it.options.size());
        // Ties the generator's number of options to the number the program assumes for the same
        // index.
        EXPECT_EQ(n, option_count(int16_t(it.index)));
        // Starting b after a takes each pair once and never compares an option with itself.
        for (int a = 1; a <= n; a++)
            for (int b = a + 1; b <= n; b++)
                EXPECT_GE(difference(c, option_content(it, a), c, option_content(it, b)),
                          least_difference)
                    << "options " << a << " and " << b;
    }
}

// Tells whether an option satisfies the item's rules, leaving out the one numbered dropped. Rules
// count from 0, so -1 leaves none out.
bool fits(const item &it, const cell &option, int dropped)
{
    for (size_t r = 0; r < it.rules.size(); r++)
        if (int(r) != dropped && !rule_holds(it, it.rules[r], option))
            return false;
    return true;
}

TEST(item_rules, let_exactly_the_keyed_option_fit_and_each_rule_matter)
{
    for (const item &it : items()) {
        SCOPED_TRACE(name_of(it.index));
        // The key holds one digit character per item, and answers count from 1: '3' gives 3, which
        // is options[2].
        EXPECT_EQ(it.answer, answer_key[it.index] - '0');
        // The last problem cell holds the solution that the picture leaves open, so the keyed
        // option must equal it in every field.
        EXPECT_EQ(it.options[size_t(it.answer - 1)].v, it.problem.back().v);
        std::vector<int> fitting;
        for (size_t o = 0; o < it.options.size(); o++)
            if (fits(it, it.options[o], -1))
                fitting.push_back(int(o) + 1);
        // Comparing the whole list catches both a second fitting option and a keyed option that
        // breaks a rule.
        EXPECT_EQ(fitting, std::vector<int>{it.answer});
        for (size_t r = 0; r < it.rules.size(); r++) {
            int n = 0;
            for (const cell &o : it.options)
                n += fits(it, o, int(r));
            // The answer still fits when a rule is left out, so a count of 2 means that this rule
            // alone rejects some distractor. A count of 1 would make the rule redundant.
            EXPECT_GE(n, 2) << "without rule " << r;
        }
        // The copy check below compares the cells of a grid, so items that show one panel are left
        // out of it.
        if (it.layout == panel_layout)
            continue;
        // Writing the bound as k + 1 leaves out the last cell, which is the answer itself, and
        // cannot wrap around if the problem has no cells.
        for (size_t k = 0; k + 1 < it.problem.size(); k++)
            EXPECT_NE(it.problem[k].v, it.problem.back().v) << "the answer copies cell " << k;
    }
}

// Every combination; or, for three attributes of two values in six options, six of the
// eight in which each attribute has a distractor wrong in it alone and the first two have
// their right value in half the options, so that the answer is not the one option sharing
// most values with the others.
TEST(item_options, are_every_combination_of_right_and_alternative_values_or_a_balanced_six)
{
    for (const item &it : items()) {
        SCOPED_TRACE(name_of(it.index));
        // The product of the numbers of values per attribute: two attributes with 2 and 3 values
        // make 6, three with 2 values each make 8.
        size_t combinations = 1;
        for (const auto &l : it.levels)
            combinations *= l.size();
        if (it.options.size() != combinations) {
            // An ASSERT leaves the whole test at once. It is needed here because the checks that
            // follow read rules 0, 1 and 2.
            ASSERT_EQ(combinations, 8u);
            ASSERT_EQ(it.options.size(), 6u);
            const cell &right = it.problem.back();
            for (size_t r = 0; r < 3; r++) {
                // Write 1 for a wrong value in each of the three attributes. The six options 000,
                // 100, 010, 001, 110 and 111 then meet the counts: the attributes are right in 3,
                // 3 and 4 of them, and 100, 010 and 001 are wrong in a single one.
                int at_right = 0, alone = 0;
                for (const cell &o : it.options) {
                    int wrong = 0;
                    for (const rule &q : it.rules)
                        wrong += value_of(o, q.attr) != value_of(right, q.attr);
                    bool here = value_of(o, it.rules[r].attr) == value_of(right, it.rules[r].attr);
                    at_right += here;
                    // Counts an option that has this attribute wrong and the others right.
                    alone += !here && wrong == 1;
                }
                EXPECT_EQ(alone, 1) << "attribute " << r;
                EXPECT_EQ(at_right, r < 2 ? 3 : 4) << "attribute " << r;
            }
        }
        std::vector<std::vector<int>> seen;
        for (const cell &o : it.options) {
            // Each governed attribute of this copy is set back to the answer's value. What still
            // differs from the answer afterwards is a difference that no rule explains.
            cell rest = o;
            std::vector<int> values;
            for (size_t r = 0; r < it.rules.size(); r++) {
                int v = value_of(o, it.rules[r].attr);
                // Each value must be one that the item declares for that attribute. levels runs
                // parallel to rules, so r indexes both.
                EXPECT_NE(std::find(it.levels[r].begin(), it.levels[r].end(), v),
                          it.levels[r].end());
                values.push_back(v);
                set_value(rest, it.rules[r].attr, value_of(it.problem.back(), it.rules[r].attr));
            }
            EXPECT_EQ(rest.v, it.problem.back().v)
                << "an option differs in an attribute no rule governs";
            // No combination may occur twice. When the number of options equals the product of the
            // levels, distinct and declared values together mean that each combination is present.
            EXPECT_EQ(std::count(seen.begin(), seen.end(), values), 0);
            seen.push_back(values);
        }
    }
}

TEST(item_rules, make_the_keyed_crop_of_series_a_continue_its_panel)
{
    for (const item &it : items()) {
        if (it.layout != panel_layout)
            continue;
        SCOPED_TRACE(name_of(it.index));
        const canvas &c = decoded(it.index);
        // The pattern is rendered whole, without the hole, and so shows what the hole covers.
        canvas panel = render_pattern(it.problem[0], panel_box.w, panel_box.h);
        // The hole's position counts from the panel's own corner, which matches the canvas
        // rendered above and not the full picture.
        box hole = {it.hole_x, it.hole_y, hole_width, hole_height};
        for (int o = 1; o <= int(it.options.size()); o++) {
            // Compares the option as decoded from the file with the rendered pattern under the
            // hole. The answer must match it exactly, and a distractor must miss by at least 12
            // pixels.
            int d = difference(c, option_content(it, o), panel, hole);
            if (o == it.answer) {
                EXPECT_EQ(d, 0);
            } else {
                EXPECT_GE(d, 12) << "option " << o;
            }
        }
    }
}

TEST(item_rules, leave_no_other_reading_of_a_3x3_problem_that_picks_a_distractor)
{
    for (const item &it : items()) {
        if (it.rows != 3)
            continue;
        SCOPED_TRACE(name_of(it.index));
        const cell &answer = it.problem.back();
        // For each rule, tries the other rules that a reader might see in the same attribute.
        for (size_t k = 0; k < it.rules.size(); k++)
            for (const rule &r : readings(it.rules[k].attr)) {
                bool picks_alternative = false;
                // Level 0 is the right value, so the alternatives start at 1. Each is put into a
                // copy of the answer, which leaves the other attributes right.
                for (size_t v = 1; v < it.levels[k].size(); v++) {
                    cell o = answer;
                    set_value(o, r.attr, it.levels[k][v]);
                    picks_alternative |= rule_holds(it, r, o);
                }
                // A reading does harm when it accepts an alternative and rejects the answer. One
                // that accepts both, or neither, leads nobody to a distractor.
                EXPECT_FALSE(picks_alternative && !rule_holds(it, r, answer))
                    << "attribute " << k << ": a reading of kind " << r.kind << " (steps " << r.step
                    << ", " << r.step2 << ") prefers a distractor";
            }
    }
}

// The options' pixels, one vector each.
std::vector<std::vector<int>> option_pixels(const item &it)
{
    // Pixels are stored row by row, so (x, y) within an option of width w is at y * w + x, the
    // order symmetry relies on. guesses also needs the vectors of one item to have equal length,
    // since it compares them position by position.
    const canvas &c = decoded(it.index);
    std::vector<std::vector<int>> out;
    for (int o = 1; o <= int(it.options.size()); o++) {
        box b = option_content(it, o);
        std::vector<int> p;
        for (int y = b.y; y < b.y + b.h; y++)
            for (int x = b.x; x < b.x + b.w; x++)
                p.push_back(c.at(x, y));
        out.push_back(p);
    }
    return out;
}

// 1/k when the answer is among k options that share the best score.
double credit(const std::vector<double> &score, int answer)
{
    // Scores 5, 7, 7 with answer 2 give 0.5, and with answer 1 give 0. When all six options tie,
    // the answer earns 1/6, the same as guessing blindly. The list must not be empty.
    double best = *std::max_element(score.begin(), score.end());
    int ties = int(std::count(score.begin(), score.end(), best));
    return score[size_t(answer - 1)] == best ? 1.0 / ties : 0.0;
}

// How nearly an option's ink is its own mirror image, left to right and top to bottom,
// about the middle of the ink: the share of ink pixels whose mirror pixel is ink too.
double symmetry(const std::vector<int> &p, int w, int h)
{
    // The extents start inside out, so the first ink pixel sets all four of them.
    int x0 = w, x1 = -1, y0 = h, y1 = -1, ink = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (p[size_t(y * w + x)]) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
                ink++;
            }
    // Blank options have no middle to mirror about, and would divide by zero below.
    if (ink == 0)
        return 0;
    // A pixel at x mirrors to x0 + x1 - x: with ink from column 3 to 9, column 4 mirrors to 8.
    // Mirror pixels stay inside the ink's extent, so the index stays in range.
    int matched = 0;
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++)
            if (p[size_t(y * w + x)])
                matched += p[size_t(y * w + x0 + x1 - x)] + p[size_t((y0 + y1 - y) * w + x)];
    // Two mirror images are looked up for each ink pixel, hence 2 * ink. Ink symmetric both ways
    // scores 1, and ink symmetric one way scores at least 0.5.
    return double(matched) / (2 * ink);
}

// The ink's separate pieces in a box (pixels touching across a corner are one piece), as
// their bounding boxes.
std::vector<box> pieces_in(const canvas &c, box b)
{
    // Has the size of the whole picture, so that one pair of coordinates serves both canvases.
    canvas seen(c.width, c.height);
    std::vector<box> out;
    for (int y = b.y; y < b.y + b.h; y++)
        for (int x = b.x; x < b.x + b.w; x++) {
            // The scan starts a new piece at the first ink pixel that no earlier piece has
            // claimed.
            if (!c.at(x, y) || seen.at(x, y))
                continue;
            int x0 = x, x1 = x, y0 = y, y1 = y;
            // An explicit stack of pixels whose neighbours are still to be looked at takes the
            // place of recursion.
            std::vector<std::pair<int, int>> todo = {{x, y}};
            seen.set(x, y);
            while (!todo.empty()) {
                auto [px, py] = todo.back();
                todo.pop_back();
                x0 = std::min(x0, px), x1 = std::max(x1, px), y0 = std::min(y0, py),
                y1 = std::max(y1, py);
                // All eight neighbours are tried, which joins pixels that touch only at a corner.
                // The centre is tried too, but it is already marked as seen.
                for (int dy = -1; dy <= 1; dy++)
                    for (int dx = -1; dx <= 1; dx++) {
                        int qx = px + dx, qy = py + dy;
                        // The limits are tested before the pixel is read. Ink that runs out of the
                        // box is cut at its edge, so parts joined only outside the box count as
                        // separate pieces.
                        if (qx >= b.x && qy >= b.y && qx < b.x + b.w && qy < b.y + b.h &&
                            c.at(qx, qy) && !seen.at(qx, qy)) {
                            // Marking a pixel when it is pushed, not when it is popped, keeps it
                            // from entering the stack twice.
                            seen.set(qx, qy);
                            todo.push_back({qx, qy});
                        }
                    }
            }
            out.push_back({x0, y0, x1 - x0 + 1, y1 - y0 + 1});
        }
    return out;
}

// The options of an item at each level of a three-level ordinal attribute, as 0 (the
// lowest), 1 (the middle) or 2 (the highest); none when the item has no such attribute.
std::vector<int> three_levels(const item &it)
{
    // The first rule that qualifies decides, and a second three-level attribute would be ignored.
    for (size_t r = 0; r < it.rules.size(); r++) {
        if (it.rules[r].attr.kind != ordinal || it.levels[r].size() != 3)
            continue;
        // Levels are stored with the right value first, so they are sorted to find low, middle and
        // high. Levels 5, 2, 8 become 2, 5, 8, and an option with value 5 gets place 1.
        std::vector<int> sorted = it.levels[r];
        std::sort(sorted.begin(), sorted.end());
        std::vector<int> place;
        for (const cell &o : it.options) {
            int v = value_of(o, it.rules[r].attr);
            // An option's value must be among the levels. Otherwise the place would be 3, outside
            // the range that callers index with.
            place.push_back(int(std::find(sorted.begin(), sorted.end(), v) - sorted.begin()));
        }
        return place;
    }
    return {};
}

// Guesses from the options alone, each a score per option; the reader picks the highest.
std::map<std::string, std::vector<double>> guesses(const item &it)
{
    // Each guess turns the options' pixels into one number per option, without looking at the
    // problem. The scores are in option order, as credit expects.
    std::vector<std::vector<int>> px = option_pixels(it);
    box content = option_content(it, 1);
    size_t n = px.size(), m = px[0].size();
    // sum[i] becomes the number of options with ink at pixel i, from 0 to n. The mean, the
    // majority, the union and the intersection all follow from it.
    std::vector<long> sum(m, 0);
    for (const auto &p : px)
        for (size_t i = 0; i < m; i++)
            sum[i] += p[i];
    std::map<std::string, std::vector<double>> score;
    std::vector<int> levels = three_levels(it);
    for (size_t o = 0; o < n; o++) {
        long ink = 0, to_mean = 0, agree = 0, apart = 0, to_union = 0, to_common = 0;
        for (size_t i = 0; i < m; i++) {
            ink += px[o][i];
            // This is n times the pixel's distance from the mean, kept in whole numbers so that
            // equal scores tie exactly. With six options and ink in four, an ink pixel gives 2 and
            // a blank one -4. The common factor does not change the ranking.
            long d = long(n) * px[o][i] - sum[i];
            to_mean += d * d;
            // A pixel inked in exactly half the options has no majority and counts for nobody.
            if (2 * sum[i] != long(n))
                agree += (2 * sum[i] > long(n)) == (px[o][i] == 1);
            // Ink in at least one option belongs to the union. On the next line, ink in all n
            // belongs to the intersection.
            to_union += px[o][i] != (sum[i] > 0);
            to_common += px[o][i] != (sum[i] == long(n));
        }
        // The option is also compared with itself, which adds nothing.
        for (size_t q = 0; q < n; q++)
            for (size_t i = 0; i < m; i++)
                apart += px[o][i] != px[q][i];
        score["most ink"].push_back(double(ink));
        // Where the smallest value should win, it is negated, because credit takes the highest.
        score["least ink"].push_back(-double(ink));
        score["nearest the mean"].push_back(-double(to_mean));
        score["pixel majority"].push_back(double(agree));
        score["odd one out"].push_back(double(apart));
        score["union of the options"].push_back(-double(to_union));
        score["intersection"].push_back(-double(to_common));
        score["most symmetric"].push_back(symmetry(px[o], content.w, content.h));
        score["most pieces"].push_back(
            double(pieces_in(decoded(it.index), option_content(it, int(o) + 1)).size()));
        // Without a three-level attribute the scores are all 0, and the tie earns chance credit
        // instead of none.
        score["middle of three"].push_back(levels.empty() ? 0 : levels[o] == 1);
    }
    return score;
}

TEST(item_options, give_no_shortcut_to_a_reader_of_the_options_alone)
{
    // Chance is 2 of 12 with six options and 1.5 with eight.
    const double limit = 4;
    for (int s = 0; s < series_count; s++) {
        // Credits add up per guess over the twelve items of a series, so a guess that ties
        // everywhere ends at chance and not at 0 or 12.
        std::map<std::string, double> total;
        std::map<std::string, std::string> hits;
        for (int i = s * series_items; i < (s + 1) * series_items; i++)
            for (const auto &g : guesses(items()[size_t(i)])) {
                // A tie among k options adds 1/k, so a total need not be a whole number.
                double c = credit(g.second, items()[size_t(i)].answer);
                total[g.first] += c;
                // Names the item in the printed line when the guess singles out the answer or ties
                // it with one other option. This shows which items to change when a total is too
                // high.
                if (c >= 0.5)
                    hits[g.first] += " " + name_of(i);
            }
        for (const auto &t : total) {
            printf("%c %-22s %5.2f of 12%s\n", series_letters[s], t.first.c_str(), t.second,
                   hits[t.first].c_str());
            // Each guess is judged within each series, so a shortcut in one series cannot hide
            // behind good results in another.
            EXPECT_LE(t.second, limit) << "series " << series_letters[s] << ": " << t.first;
        }
    }
}

TEST(item_options, put_the_answer_low_middle_and_high_about_equally_often_in_each_series)
{
    for (int s = 0; s < series_count; s++) {
        // at counts the answers found at the low, middle and high level. n counts the items that
        // have such an attribute.
        int at[3] = {0, 0, 0}, n = 0;
        for (int i = s * series_items; i < (s + 1) * series_items; i++) {
            std::vector<int> levels = three_levels(items()[size_t(i)]);
            if (levels.empty())
                continue;
            at[levels[size_t(items()[size_t(i)].answer - 1)]]++;
            n++;
        }
        // Multiplied out, the check below lets a level hold at most one answer more than a third
        // of n: of 6 answers up to 3 may be low, of 12 up to 5. A series without such items
        // passes.
        printf("%c: the answer low %d, middle %d, high %d times\n", series_letters[s], at[0], at[1], at[2]);
        for (int l = 0; l < 3; l++)
            EXPECT_LE(3 * at[l], n + 3) << "series " << series_letters[s] << ", level " << l;
    }
}

// bit may be a mask of several strokes, and one of them present is enough. An empty mask gives
// false, which the operation test relies on for strokes that a rule does not govern.
bool strokes_in(const cell &c, int bit)
{
    return (c.v[f_strokes] & bit) != 0;
}

TEST(item_options, of_combinations_toggle_strokes_both_ways)
{
    for (const item &it : items()) {
        // stroke_cell is a flag kept in the same number as the strokes. Items whose first cell
        // lacks it are not made of strokes and are skipped.
        if (!(it.problem[0].v[f_strokes] & stroke_cell))
            continue;
        SCOPED_TRACE(name_of(it.index));
        const cell &answer = it.options[size_t(it.answer - 1)];
        // Both flags gather over all options, so one option may supply the added stroke and
        // another the dropped one.
        bool some_added = false, some_dropped = false;
        for (const cell &o : it.options)
            for (int bit = 1; bit < stroke_cell; bit <<= 1) {
                // The loop visits the bits below stroke_cell, so the flag itself is not taken for
                // a stroke.
                some_added |= strokes_in(o, bit) && !strokes_in(answer, bit);
                some_dropped |= !strokes_in(o, bit) && strokes_in(answer, bit);
            }
        EXPECT_TRUE(some_added) << "every distractor is a part of the answer: it is their union";
        EXPECT_TRUE(some_dropped)
            << "the answer is a part of every distractor: it is their common core";
    }
}

TEST(item_rules, of_combinations_show_one_operation_for_each_kind_of_stroke)
{
    for (const item &it : items()) {
        if (!(it.problem[0].v[f_strokes] & stroke_cell))
            continue;
        SCOPED_TRACE(name_of(it.index));
        for (const rule &r : it.rules) {
            // The strokes that this rule's operation governs.
            int same = 0;
            for (const rule &other : it.rules)
                same |= other.kind == r.kind ? other.attr.group : 0;
            for (const rule &other : it.rules) {
                // Frame edges form one class and the remaining strokes another. Two operations may
                // divide these classes between them but may not both act within one.
                bool both_frame = (same & frame_edges) && (other.attr.group & frame_edges);
                bool both_inside = (same & ~frame_edges) && (other.attr.group & ~frame_edges);
                EXPECT_FALSE(other.kind != r.kind && (both_frame || both_inside))
                    << "strokes of one kind follow two operations";
                // Runs over the two complete rows, whose first cells are 0 and 3. The second part
                // of the condition skips the loop when both rules use the same operation.
                for (int row = 0; row < 2 && other.kind != r.kind; row++) {
                    int a = it.problem[size_t(row * 3)].v[f_strokes],
                        b = it.problem[size_t(row * 3 + 1)].v[f_strokes];
                    // The exclusive or leaves the strokes on which the two operations disagree:
                    // results 7 and 2 part on 5. At least one of them must lie in this rule's
                    // group, or the row could not tell the reader which operation applies.
                    int parting = combine(operation_of(r.kind), a, b) ^
                        combine(operation_of(other.kind), a, b);
                    EXPECT_TRUE(parting & r.attr.group)
                        << "row " << row + 1 << " shows no stroke where the two operations part";
                }
            }
            int fitting = 0;
            // Tries each operation on the strokes governed together, and counts those that give
            // the third cell in both complete rows. A count of 0 means the rows break the rule,
            // and more than 1 means they leave it open.
            for (int op = 0; op < operation_count; op++) {
                bool fits_rows = true;
                for (int row = 0; row < 2; row++) {
                    int a = it.problem[size_t(row * 3)].v[f_strokes],
                        b = it.problem[size_t(row * 3 + 1)].v[f_strokes];
                    fits_rows &= (combine(operation(op), a, b) & same) ==
                        (it.problem[size_t(row * 3 + 2)].v[f_strokes] & same);
                }
                fitting += fits_rows;
            }
            EXPECT_EQ(fitting, 1) << "operations that the complete rows show for strokes " << same;
        }
        // Where operations differ, one operation on every stroke leads to no option.
        int used = 0;
        bool mixed = false;
        for (const rule &r : it.rules) {
            used |= r.attr.group;
            mixed |= r.kind != it.rules[0].kind;
        }
        // Each of them shows, in the complete rows, a stroke of its own in the first cell
        // only, one in the second only and one in both.
        for (const rule &r : it.rules) {
            // The flags gather over both complete rows and over each rule of the same kind, so a
            // case may be shown by any stroke under that operation.
            bool first_only = false, second_only = false, both = false;
            for (int row = 0; row < 2 && mixed; row++)
                for (const rule &other : it.rules)
                    for (int bit = 1; bit < stroke_cell && other.kind == r.kind; bit <<= 1) {
                        // The mask is empty for a stroke outside the rule's group. Both a and b
                        // are then false, and no flag is set.
                        bool a = strokes_in(it.problem[size_t(row * 3)], bit & other.attr.group),
                             b = strokes_in(it.problem[size_t(row * 3 + 1)],
                                            bit & other.attr.group);
                        first_only |= a && !b;
                        second_only |= b && !a;
                        both |= a && b;
                    }
            EXPECT_TRUE(!mixed || (first_only && second_only && both))
                << "strokes " << r.attr.group << " do not show every case of their operation";
        }
        // The complete rows tell the operation on each kind of stroke by itself, and no kind
        // reads as copied from the first cell or the second.
        for (int kind : {edge_top | edge_bottom, edge_left | edge_right, ~frame_edges}) {
            // Keeps the strokes of this class that a rule governs. If there are none, the loops
            // below do not run and the checks pass. This also removes the high bits that
            // ~frame_edges contains.
            int these = kind & used, fitting = 0;
            auto in = [&](int row, int col) {
                return it.problem[size_t(row * 3 + col)].v[f_strokes] & these;
            };
            // An operation counts when it gives the third cell from the first two in both rows,
            // looking at these strokes alone.
            for (int op = 0; op < operation_count && these; op++)
                fitting += combine(operation(op), in(0, 0), in(0, 1)) == in(0, 2) &&
                    combine(operation(op), in(1, 0), in(1, 1)) == in(1, 2);
            EXPECT_TRUE(!these || fitting == 1) << "operations the rows show on strokes " << these;
            // If the third cell equalled the same earlier column in both rows, a reader could copy
            // that column and ignore the operation.
            for (int col = 0; col < 2 && these; col++)
                EXPECT_FALSE(in(0, 2) == in(0, col) && in(1, 2) == in(1, col))
                    << "strokes " << these << " read as copied from column " << col + 1;
        }
        // Cells 6 and 7 open the incomplete third row. Applying a single operation to all governed
        // strokes there must not produce a distractor, or a reader who missed the second operation
        // would find a matching option. The answer itself is exempt.
        int a = it.problem[6].v[f_strokes], b = it.problem[7].v[f_strokes];
        for (int op = 0; op < operation_count && mixed; op++)
            for (size_t k = 0; k < it.options.size(); k++)
                EXPECT_FALSE(int(k) + 1 != it.answer &&
                             (it.options[k].v[f_strokes] & used) ==
                                 (combine(operation(op), a, b) & used))
                    << "option " << k + 1 << " is operation " << op << " on every stroke";
    }
}

TEST(item_options, differ_visibly_from_the_answer)
{
    for (const item &it : items()) {
        SCOPED_TRACE(name_of(it.index));
        const canvas &c = decoded(it.index);
        box answer = option_content(it, it.answer);
        // Starts above any possible count of pixels, so the first distractor replaces it.
        int nearest = 1 << 30;
        for (int o = 1; o <= int(it.options.size()); o++) {
            if (o == it.answer)
                continue;
            // Uses the measure that overlooks small shifts and changes of thickness, unlike the
            // plain pixel difference that keeps the options apart above.
            int d = visible_difference(c, answer, c, option_content(it, o));
            EXPECT_GE(d, least_visible) << "option " << o;
            nearest = std::min(nearest, d);
        }
        printf("%s: the nearest distractor differs visibly in %d pixels\n",
               name_of(it.index).c_str(), nearest);
    }
}

// The ink of a part of a picture, measured from the part's top-left corner.
box ink_extent(const canvas &c, box b)
{
    // Subtracting the box's corner makes options comparable although they stand at different
    // places in the picture.
    box i = ink_box(c, b);
    return {i.x - b.x, i.y - b.y, i.w, i.h};
}

TEST(item_options, differing_only_in_place_or_size_stand_a_glance_apart)
{
    // Counts the comparisons made. The check at the end fails if no option qualified, so the test
    // cannot pass without testing anything.
    int checked = 0;
    for (const item &it : items()) {
        SCOPED_TRACE(name_of(it.index));
        const canvas &c = decoded(it.index);
        const cell &right = it.options[size_t(it.answer - 1)];
        box answer = ink_extent(c, option_content(it, it.answer));
        for (int o = 1; o <= int(it.options.size()); o++) {
            // The fields in which this option departs from the answer. The answer itself yields
            // none and drops out with the options that differ in several.
            std::vector<field> differ;
            for (const rule &r : it.rules)
                if (value_of(it.options[size_t(o - 1)], r.attr) != value_of(right, r.attr))
                    differ.push_back(r.attr.f);
            if (differ.size() != 1)
                continue;
            box b = ink_extent(c, option_content(it, o));
            if (differ[0] == f_place) {
                checked++;
                // Adds the shifts of two opposite edges and takes the larger of the two
                // directions. A pure move by 5 pixels gives 5 + 5 = 10, which is why the limit is
                // twice least_step.
                int moved = std::max(abs(b.x - answer.x) + abs(b.x + b.w - answer.x - answer.w),
                                     abs(b.y - answer.y) + abs(b.y + b.h - answer.y - answer.h));
                EXPECT_GE(moved, 2 * least_step) << "option " << o << " moved by half that";
            }
            if (differ[0] == f_size || differ[0] == f_size2) {
                checked++;
                // Sorting the heights lets one check serve a distractor smaller or larger than the
                // answer. The ratio is compared by cross-multiplication, so no division rounds it.
                int low = std::min(b.h, answer.h), high = std::max(b.h, answer.h);
                EXPECT_GE(high * size_ratio_den, low * size_ratio_num)
                    << "option " << o << ": heights " << b.h << " and " << answer.h;
            }
        }
    }
    EXPECT_GT(checked, 0);
}

// A figure of a 3 x 3 or 2 x 2 cell, drawn into a cell of its own.
canvas figure_picture(int shape, int size, int fill, int mark)
{
    cell k;
    // Clears all fields first, so that those not named below do not hold leftover values.
    k.v.fill(0);
    k.v[f_shape] = shape;
    k.v[f_size] = size;
    k.v[f_fill] = fill;
    k.v[f_count] = 1;
    k.v[f_place] = 4;
    k.v[f_mark] = mark;
    k.v[f_shape2] = no_shape;
    // The caller's loops over 44 columns and 26 rows depend on this size.
    canvas c(44, 26);
    draw_cell(c, {0, 0, 44, 26}, k);
    return c;
}

TEST(item_pictures, draw_a_mark_alike_on_every_fill_with_paper_around_and_inside_it)
{
    for (int shape : {circle, square, triangle})
        for (int mark : {dot, ring, plus_mark})
            for (int fill : {striped_fill, full_fill}) {
                SCOPED_TRACE("shape " + std::to_string(shape) + ", mark " + std::to_string(mark) +
                             ", fill " + std::to_string(fill));
                // plain has neither fill nor mark, outlined adds the mark, and filled adds both.
                // Ink in outlined but not in plain is therefore the mark.
                canvas plain = figure_picture(shape, 17, open_fill, no_mark),
                       outlined = figure_picture(shape, 17, open_fill, mark),
                       filled = figure_picture(shape, 17, fill, mark);
                int wrong = 0, ink = 0;
                for (int y = 0; y < 26; y++) {
                    // The mark's ink on an outline, and its extent along the row.
                    int first = 44, last = -1;
                    for (int x = 0; x < 44; x++)
                        if (outlined.at(x, y) && !plain.at(x, y)) {
                            first = std::min(first, x);
                            last = std::max(last, x);
                        }
                    for (int x = 0; x < 44; x++) {
                        bool mark_ink = outlined.at(x, y) && !plain.at(x, y);
                        // True when the mark has ink on this pixel or one of its eight neighbours,
                        // which gives a border one pixel wide around the mark.
                        bool near = false;
                        for (int j = -1; j <= 1; j++)
                            for (int i = -1; i <= 1; i++)
                                near |= outlined.at(x + i, y + j) && !plain.at(x + i, y + j);
                        ink += mark_ink;
                        // Two errors are counted: mark ink missing from the filled figure, and
                        // fill on a pixel beside the mark or between its ends in the row. Pixels
                        // of the figure's own outline are excused from the second.
                        if (mark_ink)
                            wrong += !filled.at(x, y);
                        else if ((near || (x > first && x < last)) && !plain.at(x, y))
                            wrong += filled.at(x, y);
                    }
                }
                // Without this check, a mark that was not drawn at all would pass with no errors.
                EXPECT_GT(ink, 0);
                EXPECT_EQ(wrong, 0) << "fill runs into the mark's window, or the mark is cut";
            }
}

// A 3 x 3 problem of two figures to a cell, its answer the only option.
item two_figures(const std::function<cell(int, int)> &f, const std::vector<rule> &rules)
{
    // Builds the least that series::fault is given in this test: the grid, its rules, one level
    // for each rule and a single option. levels must stay parallel to rules, so both follow the
    // same order.
    item it = series::grid(f, {.parts = 2, .cell_width = 46});
    it.rules = rules;
    for (const rule &r : rules)
        it.levels.push_back({value_of(it.problem.back(), r.attr)});
    it.options = {it.problem.back()};
    it.answer = 1;
    return it;
}

TEST(item_rules, of_two_figures_to_a_cell_show_each_figure_its_own_rule)
{
    using series::beside, series::fig;
    const rule fill_rows = {.kind = progression_rows, .attr = series::fill_of, .step = 1},
               fill_columns = {.kind = progression_columns, .attr = series::fill_of, .step = 1},
               fill2_rows = {.kind = progression_rows, .attr = series::fill2_of, .step = 1},
               shape = {.kind = distribution, .attr = series::shape_of},
               shape2 = {.kind = distribution, .attr = series::shape2_of};
    const int shapes[3] = {circle, square, triangle};
    // The first figure's shape and fill, the second's shape and fill, by row and column.
    using four = std::array<int, 4>;
    // Turns a function that yields four numbers into one that yields a cell. f is captured by
    // value because the returned function outlives this call's parameter.
    auto pair_of = [](std::function<four(int, int)> f) {
        return [f](int r, int c) {
            four v = f(r, c);
            return beside(fig({.shape = v[0], .size = 11, .fill = v[1]}),
                          {.shape = v[2], .fill = v[3]});
        };
    };
    struct {
        const char *what;
        item it;
        // Tells whether the fault text must mention attributes that change together.
        bool refused;
    } cases[] = {
        {"both fills denser along the rows",
         two_figures(pair_of([](int, int c) { return four{circle, c, square, c}; }),
                     {fill_rows, fill2_rows}),
         true},
        {"one fill along the rows, the other down the columns",
         two_figures(pair_of([](int r, int c) { return four{circle, r, square, c}; }),
                     {fill_columns, fill2_rows}),
         false},
        {"both shapes distributed by one square",
         two_figures(pair_of([&](int r, int c) {
                         // The second shape is the one after the first in every cell, so nine
                         // cells show just three different pairs and either figure gives away the
                         // other.
                         return four{shapes[(r + c) % 3], 0, shapes[(r + c + 1) % 3], 0};
                     }),
                     {shape, shape2}),
         true},
        {"the shapes by the two squares",
         two_figures(pair_of([&](int r, int c) {
                         // Here the first row pairs shapes 0 0, 1 2 and 2 1, the second 1 1, 2 0
                         // and 0 2, the third 2 2, 0 1 and 1 0. All nine pairs differ, so neither
                         // figure foretells the other.
                         return four{shapes[(r + c) % 3], 0, shapes[(r + 2 * c) % 3], 0};
                     }),
                     {shape, shape2}),
         false},
    };
    for (const auto &k : cases) {
        std::string why = series::fault(k.it);
        // Looks for this one complaint. Any other fault reported for such a bare item does not
        // count, and the full text is printed on failure.
        EXPECT_EQ(why.find("change together") != std::string::npos, k.refused)
            << k.what << ": " << why;
    }
}

TEST(visible_difference, counts_features_and_not_small_shifts_or_thickness)
{
    const box b = {0, 0, 40, 24};
    // Draws upright stripes. phase moves them to the left: with period 10, thickness 4 and phase
    // 2, columns 0, 1 and 8 to 11 are ink.
    auto bands = [](int period, int thickness, int phase) {
        canvas c(40, 24);
        for (int y = 0; y < 24; y++)
            for (int x = 0; x < 40; x++)
                c.set(x, y, (x + phase) % period < thickness);
        return c;
    };
    auto square = [](int x, int y, int size, fill_style fill) {
        canvas mask(40, 24), c(40, 24);
        // The shape is a little wider than high: size 11 gives 13 columns by 11 rows.
        fill_rect(mask, {x, y, size * 6 / 5, size});
        paint(c, mask, fill, y);
        return c;
    };
    struct {
        const char *what;
        canvas a, b;
        bool visible;
    } cases[] = {
        {"stripes shifted by two pixels", bands(10, 4, 0), bands(10, 4, 2), false},
        {"stripes two pixels thicker", bands(10, 3, 0), bands(10, 5, 1), false},
        {"stripes of another period", bands(10, 4, 0), bands(6, 3, 0), true},
        {"stripes at half a period", bands(12, 4, 0), bands(12, 4, 6), true},
        {"a square two pixels larger", square(10, 5, 11, outline), square(9, 4, 13, outline),
         false},
        {"a square four pixels larger", square(10, 5, 9, outline), square(8, 3, 13, outline), true},
        {"a square moved by two pixels", square(10, 5, 11, solid), square(12, 5, 11, solid), false},
        {"a square moved by five pixels", square(10, 5, 11, solid), square(15, 5, 11, solid), true},
        {"a line of twelve pixels more", square(10, 5, 11, outline),
         [&] {
             // The line runs from row 5 to row 16 at column 30, clear of the square, which ends at
             // column 22.
             canvas c = square(10, 5, 11, outline);
             draw_line(c, 30, 5, 30, 16);
             return c;
         }(),
         true},
        {"solid against striped", square(10, 5, 13, solid), square(10, 5, 13, stripes), true},
        {"striped against outline", square(10, 5, 13, stripes), square(10, 5, 13, outline), true},
    };
    for (const auto &k : cases) {
        // Only the side of least_visible on which a pair falls is fixed, not the exact count, so
        // the measure may be tuned while these verdicts hold.
        int d = visible_difference(k.a, b, k.b, b);
        EXPECT_EQ(d >= least_visible, k.visible) << k.what << ": " << d;
    }
}

TEST(item_pictures, keep_large_figures_five_pixels_and_others_three_from_their_frames)
{
    for (const item &it : items()) {
        if (it.layout == panel_layout)
            continue;
        SCOPED_TRACE(name_of(it.index));
        const canvas &c = decoded(it.index);
        // Problem cells and options go through the same check, each with a name for the failure
        // message.
        std::vector<std::pair<std::string, box>> boxes;
        for (int r = 0; r < it.rows; r++)
            for (int col = 0; col < it.cols; col++)
                boxes.push_back(
                    {"cell " + std::to_string(r * it.cols + col), problem_cell(it, r, col)});
        for (int o = 1; o <= int(it.options.size()); o++)
            boxes.push_back({"option " + std::to_string(o), option_content(it, o)});
        for (const auto &[where, b] : boxes)
            for (box p : pieces_in(c, b)) {
                // Blank pixels inside the frame line: a piece that spans more than half the
                // cell would read as a second frame closer to it.
                bool large = 2 * p.w > b.w || 2 * p.h > b.h;
                // Being large in either direction is enough for the wider margin.
                int margin = large ? large_margin : small_margin;
                // Box ends are exclusive. In a cell 46 wide with a margin of 5, a piece may cover
                // columns 5 to 40.
                EXPECT_TRUE(p.x >= b.x + margin && p.y >= b.y + margin &&
                            p.x + p.w <= b.x + b.w - margin && p.y + p.h <= b.y + b.h - margin)
                    << where << ": a " << (large ? "large" : "small") << " piece at " << p.x - b.x
                    << ", " << p.y - b.y << ", " << p.w << " x " << p.h;
            }
    }
}

// The ink of a box, cut to its bounding box.
canvas ink_of(const canvas &c, box b)
{
    // The limits start inside out. A box without ink leaves them so, and the sizes computed from
    // them are then raised to 0, which gives an empty canvas.
    int x0 = b.x + b.w, x1 = b.x - 1, y0 = b.y + b.h, y1 = b.y - 1;
    for (int y = b.y; y < b.y + b.h; y++)
        for (int x = b.x; x < b.x + b.w; x++)
            if (c.at(x, y)) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
    canvas out(std::max(x1 - x0 + 1, 0), std::max(y1 - y0 + 1, 0));
    for (int y = 0; y < out.height; y++)
        for (int x = 0; x < out.width; x++)
            out.set(x, y, c.at(x0 + x, y0 + y));
    return out;
}

// The picture turned over: left to right, top to bottom, or both (a half turn).
canvas flipped(const canvas &c, bool across, bool down)
{
    // Pixel 0 goes to width - 1 and back, so the size is kept and flipping twice restores the
    // picture.
    canvas out(c.width, c.height);
    for (int y = 0; y < c.height; y++)
        for (int x = 0; x < c.width; x++)
            out.set(across ? c.width - 1 - x : x, down ? c.height - 1 - y : y, c.at(x, y));
    return out;
}

bool same_picture(const canvas &a, const canvas &b)
{
    // The sizes must be compared too, because a 2 by 6 and a 3 by 4 picture can hold the same row
    // of pixels.
    return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

TEST(item_pictures, draw_mirror_images_and_half_turns_pixel_exact)
{
    for (const item &it : items()) {
        SCOPED_TRACE(name_of(it.index));
        if (it.layout == panel_layout) {
            // Only panels with a mirror rule promise an axis, and the others are left out.
            bool mirrored = false;
            for (const rule &r : it.rules)
                mirrored |= r.kind == mirrors;
            if (!mirrored)
                continue;
            // The panel completed by the answer has an axis of mirror symmetry, and the hole's
            // mirror image lies in the panel beside it.
            const canvas &c = decoded(it.index);
            // The panel is taken from the decoded picture, and the answer is pasted into its hole.
            // This tests what a reader sees and not what the pattern would render.
            canvas panel(panel_box.w, panel_box.h);
            for (int y = 0; y < panel_box.h; y++)
                for (int x = 0; x < panel_box.w; x++)
                    panel.set(x, y, c.at(panel_box.x + x, panel_box.y + y));
            box answer = option_content(it, it.answer);
            for (int y = 0; y < hole_height; y++)
                for (int x = 0; x < hole_width; x++)
                    panel.set(it.hole_x + x, it.hole_y + y, c.at(answer.x + x, answer.y + y));
            bool found = false;
            // Counts the axis in half pixels, so that it may fall between two columns or on one.
            // Pixel x mirrors to twice - 1 - x: at 40, columns 19 and 20 swap, and at 41, column
            // 20 maps to itself.
            for (int twice = 0; twice < 2 * panel_box.w && !found; twice++) {
                // The hole covers hole_x to hole_x + hole_width - 1. Mirroring both ends gives
                // from, which is inclusive, and to, which is exclusive.
                int from = twice - it.hole_x - hole_width,
                    to = twice - it.hole_x;   // the hole's image, x from..to
                // An axis is useless to the reader if the hole's image leaves the panel or
                // overlaps the hole, since the answer could not be read off in full.
                if (from < 0 || to > panel_box.w ||
                    (from < it.hole_x + hole_width && to > it.hole_x))
                    continue;
                // The hole's frame hides what lies under it.
                auto on_frame = [&](int x, int y) {
                    // The frame is a ring one pixel wide around the hole. Its pixels, and those
                    // mirrored onto it, cannot be compared.
                    bool in_grown = x >= it.hole_x - 1 && x <= it.hole_x + hole_width &&
                        y >= it.hole_y - 1 && y <= it.hole_y + hole_height;
                    bool in_hole = x >= it.hole_x && x < it.hole_x + hole_width && y >= it.hole_y &&
                        y < it.hole_y + hole_height;
                    return in_grown && !in_hole;
                };
                bool exact = true;
                for (int y = 0; y < panel_box.h && exact; y++)
                    for (int x = 0; x < panel_box.w && exact; x++) {
                        // Near the panel's sides the mirror pixel may fall outside, and such
                        // pixels are passed over.
                        int mx = twice - 1 - x;
                        if (mx >= 0 && mx < panel_box.w && !on_frame(x, y) && !on_frame(mx, y))
                            exact = panel.at(x, y) == panel.at(mx, y);
                    }
                found = exact;
            }
            EXPECT_TRUE(found) << "no exact mirror axis through the panel completed by the answer";
            continue;
        }
        bool posed = false;
        for (const rule &r : it.rules)
            posed |= r.attr.f == f_pose;
        if (!posed)
            continue;
        const canvas &c = decoded(it.index);
        // The pointers refer to cells in the item set, which lasts for the whole run. The last
        // problem cell is left out because the picture does not show it.
        std::vector<std::pair<const cell *, box>> figures;
        for (int k = 0; k + 1 < int(it.problem.size()); k++)
            figures.push_back({&it.problem[size_t(k)], problem_cell(it, k / it.cols, k % it.cols)});
        for (int o = 1; o <= int(it.options.size()); o++)
            figures.push_back({&it.options[size_t(o - 1)], option_content(it, o)});
        for (size_t i = 0; i < figures.size(); i++)
            for (size_t j = i + 1; j < figures.size(); j++) {
                cell a = *figures[i].first, b = *figures[j].first;
                // Limited to cells with one figure and no second one, since flipping the ink of
                // several would also exchange their places. The comparison below carries the same
                // limits over to b.
                if (a.v[f_count] != 1 || a.v[f_shape2] != no_shape)
                    continue;
                int pa = a.v[f_pose], pb = b.v[f_pose];
                // With the poses cleared, the two cells must agree in all other fields to be poses
                // of the same figure.
                a.v[f_pose] = b.v[f_pose] = 0;
                if (a.v != b.v)
                    continue;
                // The pose change that leads from a to b. Other values than 2, 4 and 6 are not
                // half turns or mirror images along the pixel grid's axes and are skipped.
                int t = compose_pose(pb, inverse_pose(pa));
                if (t != 2 && t != 4 && t != 6)
                    continue;
                // Cutting to the ink removes the position in the cell, so only the drawn shape is
                // compared.
                canvas ia = ink_of(c, figures[i].second), ib = ink_of(c, figures[j].second);
                // t of 4 flips across, 6 flips down, and 2 does both.
                EXPECT_TRUE(same_picture(flipped(ia, t != 6, t != 4), ib))
                    << "pose " << pb << " is not pose " << pa
                    << (t == 2       ? " turned half way"
                            : t == 4 ? " mirrored left to right"
                                     : " mirrored top to bottom");
            }
    }
}

// What an item asks: its pattern, and its rules' kinds, the attributes (or strokes) they
// govern and, for an analogy, the change that the first pair shows: the step of a size or
// fill, the turn or reflection of a pose, a part added, removed or swapped.
std::vector<std::vector<int>> idea(const item &it)
{
    // Two items ask the same when these lists are equal. A pattern adds an entry of one number and
    // a rule an entry of three, so the two cannot be confused.
    std::vector<std::vector<int>> out;
    if (it.layout == panel_layout)
        out.push_back({it.problem[0].v[f_pattern]});
    for (const rule &r : it.rules) {
        int change = 0;
        if (r.kind == analogy) {
            // The first two cells show the change to be carried over to the other pair. An ordinal
            // value going from 1 to 3 gives 2. For the remaining attributes, 0 means no part,
            // which tells added, removed and swapped apart.
            int first = value_of(it.problem[0], r.attr), second = value_of(it.problem[1], r.attr);
            change = r.attr.kind == pose_value ? compose_pose(second, inverse_pose(first))
                     : r.attr.kind == ordinal  ? second - first
                     : first == second         ? 0
                     : first == 0              ? 1
                     : second == 0             ? 2
                                               : 3;
        }
        // Strokes count by the operation that governs them, however they are split.
        int what = r.attr.f == f_strokes ? 0 : int(r.attr.f);
        // Joining the groups of all rules of the same kind makes one operation split over several
        // rules look like the same operation in a single rule.
        if (r.attr.f == f_strokes)
            for (const rule &other : it.rules)
                what |= other.kind == r.kind ? other.attr.group : 0;
        out.push_back({int(r.kind), what, change});
    }
    // Sorting drops the order of the rules. Removing duplicates then merges strokes rules that
    // have become identical above.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

TEST(item_difficulty, asks_something_new_in_each_item_of_a_series)
{
    // The division rounds down to the first item of the series: with twelve items to a series,
    // item 17 is compared with 12 to 16.
    for (int i = 0; i < item_count; i++)
        for (int j = i / series_items * series_items; j < i; j++)
            EXPECT_NE(idea(items()[size_t(i)]), idea(items()[size_t(j)]))
                << name_of(i) << " asks what " << name_of(j) << " asked";
}

// Positions count from 1, so 1 to 3 of six options and 1 to 4 of eight are in the upper row.
bool upper_row(int index, int position)
{
    return position <= option_count(int16_t(index)) / 2;
}

TEST(answer_key, places_the_answers_as_the_position_rules_say)
{
#ifdef QZ_OWN_KEY
    // Ends the test here, since the fixed counts below describe the standard key.
    GTEST_SKIP() << "the build has an answer key of its own";
#endif
    std::vector<int> key;
    for (char c : answer_key)
        key.push_back(c - '0');
    for (int s = 0; s < series_count; s++) {
        std::map<int, int> count;
        for (int i = s * series_items; i < (s + 1) * series_items; i++)
            count[key[size_t(i)]]++;
        // The number of options is read from the first item and taken to hold for the whole
        // series.
        int options = option_count(int16_t(s * series_items));
        for (int p = 1; p <= options; p++) {
            SCOPED_TRACE("series " + std::string(1, series_letters[s]) + ", position " +
                         std::to_string(p));
            // Twelve answers over six positions come out at exactly two each. Over eight positions
            // they cannot be even, so one or two are allowed.
            if (options == 6)
                EXPECT_EQ(count[p], 2);
            else {
                EXPECT_GE(count[p], 1);
                EXPECT_LE(count[p], 2);
            }
        }
        // A digit outside 1 to options would add an entry to the map, so the size shows that none
        // occurs.
        EXPECT_EQ(int(count.size()), options);
    }
    // Nine places let positions 1 to 8 serve as indexes directly. Place 0 is left out when the
    // counts are copied.
    std::vector<int> late(9, 0);
    int upper = 0;
    for (int i = six_option_items; i < item_count; i++) {
        late[size_t(key[size_t(i)])]++;
        upper += upper_row(i, key[size_t(i)]);
    }
    std::vector<int> counts(late.begin() + 1, late.end());
    std::sort(counts.begin(), counts.end());
    // The eight-option items number 4 * 4 + 4 * 5 = 36, and half of them, 18, have their answer in
    // the upper row. Sorting leaves open which positions get the fifth answer.
    EXPECT_EQ(counts, (std::vector<int>{4, 4, 4, 4, 5, 5, 5, 5}));
    EXPECT_EQ(upper, 18);
    // The checks from here on follow the key across the borders between series, as a reader
    // working straight through meets it.
    for (int i = 1; i < item_count; i++) {
        SCOPED_TRACE("item " + name_of(i));
        EXPECT_NE(key[size_t(i)], key[size_t(i - 1)]);
        if (i >= 2) {
            // Compares rows and not positions, so 1, 3, 2 of six options would fail although the
            // digits differ.
            bool row = upper_row(i, key[size_t(i)]);
            EXPECT_FALSE(row == upper_row(i - 1, key[size_t(i - 1)]) &&
                         row == upper_row(i - 2, key[size_t(i - 2)]))
                << "three answers in one row";
            int a = key[size_t(i - 2)], b = key[size_t(i - 1)], c = key[size_t(i)];
            // Rejects three positions counting up or down by one, such as 3, 4, 5 or 5, 4, 3.
            // Steps of two are allowed.
            EXPECT_FALSE(b - a == c - b && (b - a == 1 || b - a == -1)) << "a run";
        }
        if (i >= 3) {
            // Rejects two alternating positions over four items, such as 2, 5, 2, 5.
            EXPECT_FALSE(key[size_t(i)] == key[size_t(i - 2)] &&
                         key[size_t(i - 1)] == key[size_t(i - 3)])
                << "an ABAB pattern";
        }
    }
}

TEST(item_difficulty, rises_within_each_series)
{
    for (int s = 0; s < series_count; s++) {
        // Starting again at -1 means that difficulty must rise within a series but may drop where
        // the next one begins.
        int previous = -1;
        for (int i = s * series_items; i < (s + 1) * series_items; i++) {
            // The measure uses both the item's description and its decoded picture, so a change to
            // either can upset the order.
            int index = complexity(items()[size_t(i)], decoded(i));
            printf("%s %d\n", name_of(i).c_str(), index);
            EXPECT_GT(index, previous) << name_of(i);
            previous = index;
        }
    }
}

TEST(item_difficulty, makes_the_answer_the_larger_size_or_count_in_about_half)
{
    int larger = 0, pairs = 0;
    for (const item &it : items())
        for (size_t r = 0; r < it.rules.size(); r++) {
            field f = it.rules[r].attr.f;
            bool ordinal_count = f == f_size || f == f_count || f == f_size2 || f == f_count2;
            // With two levels the answer is either the larger or the smaller. Three levels are
            // covered by the low, middle and high test.
            if (!ordinal_count || it.levels[r].size() != 2)
                continue;
            pairs++;
            // Level 0 is the right value and level 1 its alternative.
            larger += it.levels[r][0] > it.levels[r][1];
        }
    printf("the answer is the larger in %d of %d\n", larger, pairs);
    // Whole-number form of 40 to 60 percent: of 10 pairs, the answer may be the larger in 4 to 6.
    EXPECT_GE(larger * 10, pairs * 4);
    EXPECT_LE(larger * 10, pairs * 6);
}

// A lattice followed along its diagonals is in no repeating order along its rows or down its
// columns, or the hole would be filled by continuing a row or a column alone.
TEST(item_rules, of_a_lattice_along_its_diagonals_repeat_along_no_row_or_column)
{
    // Takes the column first and then the row, and returns that lattice cell's box in panel
    // pixels.
    auto cell_box = [](int c, int r) {
        return box{c * diagonal_pitch_x, r * diagonal_pitch_y, diagonal_pitch_x,
                   diagonal_pitch_y};
    };
    // Only whole lattice cells count, and the division drops a partial one at the right or bottom.
    const int cols = panel_box.w / diagonal_pitch_x, rows = panel_box.h / diagonal_pitch_y;
    int seen = 0;
    for (const item &it : items()) {
        if (std::none_of(it.rules.begin(), it.rules.end(),
                         [](const rule &r) { return r.kind == along_diagonals; }))
            continue;
        SCOPED_TRACE(name_of(it.index));
        seen++;
        // Rendered without a hole, so the cells that the hole would cover take part in the
        // comparison.
        canvas p = render_pattern(it.problem.back(), panel_box.w, panel_box.h);
        // Along a row (dc 1) or down a column (dr 1), n cells; a period repeats at least twice.
        auto repeats = [&](int c0, int r0, int dc, int dr, int n, int period) {
            // Compares each cell with the one a period further on, and a single differing pixel
            // disproves the period. A row A B C A B C repeats with period 3 but not with 1 or 2.
            for (int k = 0; k + period < n; k++)
                if (difference(p, cell_box(c0 + k * dc, r0 + k * dr), p,
                               cell_box(c0 + (k + period) * dc, r0 + (k + period) * dr)))
                    return false;
            return true;
        };
        // Periods go up to half the number of cells. With 6 columns, 1, 2 and 3 are tried.
        for (int r = 0; r < rows; r++)
            for (int period = 1; 2 * period <= cols; period++)
                EXPECT_FALSE(repeats(0, r, 1, 0, cols, period)) << "row " << r << ", " << period;
        for (int c = 0; c < cols; c++)
            for (int period = 1; 2 * period <= rows; period++)
                EXPECT_FALSE(repeats(c, 0, 0, 1, rows, period)) << "column " << c << ", " << period;
    }
    // Fails if no item follows its diagonals, since the loop would then have checked nothing.
    EXPECT_GT(seen, 0);
}

}
