// Checks on the generated item set: the files as the program and ImageMagick read them, the
// empty zones, the options, the rules, the option-only shortcuts, the answer key and the
// rising difficulty within each series.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "answers/answers.h"
#include "decode.h"
#include "driver/driver.h"
#include "figures.h"
#include "item.h"
#include "pictures/pictures.h"

namespace {

const std::string folder = QZ_ITEMS;

const std::vector<item> &items()
{
    static const std::vector<item> all = build_items();
    return all;
}

std::string path_of(int index)
{
    char name[10];
    return folder + "/" + item_file_name(int16_t(index), name);
}

std::string name_of(int index)
{
    char name[10];
    item_file_name(int16_t(index), name);
    return std::string(name, strchr(name, '.'));
}

// The pictures as the program decodes them.
const canvas &decoded(int index)
{
    static std::map<int, canvas> cache;
    auto found = cache.find(index);
    if (found != cache.end())
        return found->second;
    canvas c;
    if (!program_decode(path_of(index), c))
        ADD_FAILURE() << "cannot open " << path_of(index);
    return cache[index] = c;
}

std::vector<uint8_t> file_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(item_files, decode_alike_in_the_program_and_in_imagemagick)
{
    for (const item &it : items()) {
        SCOPED_TRACE(name_of(it.index));
        const canvas &program = decoded(it.index);
        EXPECT_EQ(program.pixels, draw_item(it).pixels) << "the program shows another picture than was drawn";
        std::string raw = testing::TempDir() + "/item" + std::to_string(getpid()) + ".gray";
        std::string command = "'" QZ_CONVERT "' '" + path_of(it.index) + "' -depth 8 gray:'" + raw + "'";
        ASSERT_EQ(system(command.c_str()), 0) << command;
        std::vector<uint8_t> gray = file_bytes(raw);
        ASSERT_EQ(gray.size(), size_t(picture_width * picture_height));
        int differing = 0;
        for (size_t i = 0; i < gray.size(); i++)
            differing += (gray[i] != 0) != (program.pixels[i] != 0);
        EXPECT_EQ(differing, 0) << "pixels where ImageMagick disagrees";
    }
}

TEST(item_files, hold_only_standard_packets_and_true_row_lengths)
{
    for (int i = 0; i < item_count; i++) {
        SCOPED_TRACE(name_of(i));
        std::vector<uint8_t> b = file_bytes(path_of(i));
        ASSERT_GE(b.size(), 6u);
        auto word = [&](size_t at) { return b[at] | b[at + 1] << 8; };
        EXPECT_EQ(word(0), picture_width);
        EXPECT_EQ(word(2), picture_height);
        EXPECT_EQ(word(4), 0);
        size_t at = 6;
        for (int y = 0; y < picture_height; y++) {
            ASSERT_LE(at + 2, b.size());
            size_t length = size_t(word(at)), start = at + 2;
            at = start;
            int pixels = 0;
            for (;;) {
                ASSERT_LT(at, b.size());
                uint8_t n = b[at++];
                if (n == 0)
                    break;
                ASSERT_NE(n, 0x80) << "row " << y;
                if (n > 0x80) {
                    pixels += n - 0x80;
                    at++;
                } else {
                    pixels += n;
                    at += n;
                }
            }
            EXPECT_EQ(at - start, length) << "row " << y;
            EXPECT_EQ(pixels, picture_width) << "row " << y;
        }
        EXPECT_EQ(at, b.size());
    }
}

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
    const int marker_w = 9, marker_h = 5;
    for (const item &it : items()) {
        SCOPED_TRACE(name_of(it.index));
        const canvas &c = decoded(it.index);
        EXPECT_EQ(ink_in(c, {0, 0, picture_width, 9}), 0) << "label rows";
        EXPECT_EQ(ink_in(c, {0, 184, picture_width, 16}), 0) << "hint rows";
        for (int option = 1; option <= option_count(int16_t(it.index)); option++) {
            int16_t x, y;
            marker_position(int16_t(it.index), int16_t(option), x, y);
            EXPECT_EQ(ink_in(c, {x - 1, y - 1, marker_w + 2, marker_h + 2}), 0) << "marker " << option;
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
        int max_width = n == 6 ? 58 : wide ? 64 : 54;
        canvas outside = c;
        for (int o = 1; o <= n; o++) {
            box f = option_frame(it, o);
            EXPECT_LE(f.w, max_width) << "option " << o;
            bool upper = o <= n / 2;
            int top = wide ? (upper ? 87 : 127) : (upper ? 86 : 120);
            int bottom = wide ? (upper ? 120 : 160) : (upper ? 114 : 148);
            EXPECT_GE(f.y, top) << "option " << o;
            EXPECT_LE(f.y + f.h - 1, bottom) << "option " << o;
            fill_rect(outside, f, 0);
        }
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
        EXPECT_EQ(n, option_count(int16_t(it.index)));
        for (int a = 1; a <= n; a++)
            for (int b = a + 1; b <= n; b++)
                EXPECT_GE(difference(c, option_content(it, a), c, option_content(it, b)), 12)
                    << "options " << a << " and " << b;
    }
}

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
        EXPECT_EQ(it.answer, answer_key[it.index] - '0');
        EXPECT_EQ(it.options[size_t(it.answer - 1)].v, it.problem.back().v);
        std::vector<int> fitting;
        for (size_t o = 0; o < it.options.size(); o++)
            if (fits(it, it.options[o], -1))
                fitting.push_back(int(o) + 1);
        EXPECT_EQ(fitting, std::vector<int>{it.answer});
        for (size_t r = 0; r < it.rules.size(); r++) {
            int n = 0;
            for (const cell &o : it.options)
                n += fits(it, o, int(r));
            EXPECT_GE(n, 2) << "without rule " << r;
        }
        if (it.layout == panel_layout)
            continue;
        for (size_t k = 0; k + 1 < it.problem.size(); k++)
            EXPECT_NE(it.problem[k].v, it.problem.back().v) << "the answer copies cell " << k;
    }
}

TEST(item_options, are_every_combination_of_right_and_alternative_values)
{
    for (const item &it : items()) {
        SCOPED_TRACE(name_of(it.index));
        size_t combinations = 1;
        for (const auto &l : it.levels)
            combinations *= l.size();
        EXPECT_EQ(it.options.size(), combinations);
        std::vector<std::vector<int>> seen;
        for (const cell &o : it.options) {
            cell rest = o;
            std::vector<int> values;
            for (size_t r = 0; r < it.rules.size(); r++) {
                int v = value_of(o, it.rules[r].attr);
                EXPECT_NE(std::find(it.levels[r].begin(), it.levels[r].end(), v), it.levels[r].end());
                values.push_back(v);
                set_value(rest, it.rules[r].attr, value_of(it.problem.back(), it.rules[r].attr));
            }
            EXPECT_EQ(rest.v, it.problem.back().v) << "an option differs in an attribute no rule governs";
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
        canvas panel = render_pattern(it.problem[0], panel_box.w, panel_box.h);
        box hole = {it.hole_x, it.hole_y, hole_width, hole_height};
        for (int o = 1; o <= int(it.options.size()); o++) {
            int d = difference(c, option_content(it, o), panel, hole);
            if (o == it.answer) {
                EXPECT_EQ(d, 0);
            } else {
                EXPECT_GE(d, 12) << "option " << o;
            }
        }
    }
}

// The rules a reader might see on one attribute of a 3 x 3 problem.
std::vector<rule> readings(const attribute &a)
{
    std::vector<rule> out;
    auto add = [&](rule_kind kind, int step = 0, int step2 = 0) {
        rule r;
        r.kind = kind;
        r.attr = a;
        r.step = step;
        r.step2 = step2;
        out.push_back(r);
    };
    for (rule_kind kind : {constant, same_in_rows, same_in_columns, distribution})
        add(kind);
    if (a.f == f_strokes)
        for (rule_kind kind : {unite, subtract, intersect, exclude})
            add(kind);
    if (a.kind == nominal)
        return out;
    for (int step : {-2, -1, 1, 2}) {
        add(progression_rows, step);
        add(progression_columns, step);
        for (int step2 : {-2, -1, 1, 2})
            add(progression_both, step, step2);
    }
    return out;
}

TEST(item_rules, leave_no_other_reading_of_a_3x3_problem_that_picks_a_distractor)
{
    for (const item &it : items()) {
        if (it.rows != 3)
            continue;
        SCOPED_TRACE(name_of(it.index));
        const cell &answer = it.problem.back();
        for (size_t k = 0; k < it.rules.size(); k++)
            for (const rule &r : readings(it.rules[k].attr)) {
                bool picks_alternative = false;
                for (size_t v = 1; v < it.levels[k].size(); v++) {
                    cell o = answer;
                    set_value(o, r.attr, it.levels[k][v]);
                    picks_alternative |= rule_holds(it, r, o);
                }
                EXPECT_FALSE(picks_alternative && !rule_holds(it, r, answer))
                    << "attribute " << k << ": a reading of kind " << r.kind << " (steps " << r.step
                    << ", " << r.step2 << ") prefers a distractor";
            }
    }
}

// The options' pixels, one vector each.
std::vector<std::vector<int>> option_pixels(const item &it)
{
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
double credit(const std::vector<long> &score, int answer)
{
    long best = *std::max_element(score.begin(), score.end());
    int ties = int(std::count(score.begin(), score.end(), best));
    return score[size_t(answer - 1)] == best ? 1.0 / ties : 0.0;
}

TEST(item_options, give_no_shortcut_to_a_reader_of_the_options_alone)
{
    const double limit = 16;
    std::map<std::string, double> total;
    for (const item &it : items()) {
        std::vector<std::vector<int>> px = option_pixels(it);
        size_t n = px.size(), m = px[0].size();
        std::vector<long> sum(m, 0);
        for (const auto &p : px)
            for (size_t i = 0; i < m; i++)
                sum[i] += p[i];
        std::vector<long> most, least, central, majority, odd;
        for (size_t o = 0; o < n; o++) {
            long ink = 0, to_mean = 0, agree = 0, apart = 0;
            for (size_t i = 0; i < m; i++) {
                ink += px[o][i];
                long d = long(n) * px[o][i] - sum[i];
                to_mean += d * d;
                if (2 * sum[i] != long(n))
                    agree += (2 * sum[i] > long(n)) == (px[o][i] == 1);
            }
            for (size_t q = 0; q < n; q++)
                for (size_t i = 0; i < m; i++)
                    apart += px[o][i] != px[q][i];
            most.push_back(ink);
            least.push_back(-ink);
            central.push_back(-to_mean);
            majority.push_back(agree);
            odd.push_back(apart);
        }
        total["most ink"] += credit(most, it.answer);
        total["least ink"] += credit(least, it.answer);
        total["nearest the mean"] += credit(central, it.answer);
        total["pixel majority"] += credit(majority, it.answer);
        total["odd one out"] += credit(odd, it.answer);
    }
    for (const auto &t : total) {
        printf("%-18s %5.2f of 60\n", t.first.c_str(), t.second);
        EXPECT_LT(t.second, limit) << t.first;
    }
}

bool upper_row(int index, int position)
{
    return position <= option_count(int16_t(index)) / 2;
}

TEST(answer_key, places_the_answers_as_the_position_rules_say)
{
    std::vector<int> key;
    for (char c : answer_key)
        key.push_back(c - '0');
    for (int s = 0; s < 5; s++) {
        std::map<int, int> count;
        for (int i = s * 12; i < s * 12 + 12; i++)
            count[key[size_t(i)]]++;
        int options = option_count(int16_t(s * 12));
        for (int p = 1; p <= options; p++) {
            SCOPED_TRACE("series " + std::string(1, char('A' + s)) + ", position " + std::to_string(p));
            if (options == 6)
                EXPECT_EQ(count[p], 2);
            else {
                EXPECT_GE(count[p], 1);
                EXPECT_LE(count[p], 2);
            }
        }
        EXPECT_EQ(int(count.size()), options);
    }
    std::vector<int> late(9, 0);
    int upper = 0;
    for (int i = 24; i < 60; i++) {
        late[size_t(key[size_t(i)])]++;
        upper += upper_row(i, key[size_t(i)]);
    }
    std::vector<int> counts(late.begin() + 1, late.end());
    std::sort(counts.begin(), counts.end());
    EXPECT_EQ(counts, (std::vector<int>{4, 4, 4, 4, 5, 5, 5, 5}));
    EXPECT_EQ(upper, 18);
    for (int i = 1; i < 60; i++) {
        SCOPED_TRACE("item " + name_of(i));
        EXPECT_NE(key[size_t(i)], key[size_t(i - 1)]);
        if (i >= 2) {
            bool row = upper_row(i, key[size_t(i)]);
            EXPECT_FALSE(row == upper_row(i - 1, key[size_t(i - 1)]) && row == upper_row(i - 2, key[size_t(i - 2)]))
                << "three answers in one row";
            int a = key[size_t(i - 2)], b = key[size_t(i - 1)], c = key[size_t(i)];
            EXPECT_FALSE(b - a == c - b && (b - a == 1 || b - a == -1)) << "a run";
        }
        if (i >= 3) {
            EXPECT_FALSE(key[size_t(i)] == key[size_t(i - 2)] && key[size_t(i - 1)] == key[size_t(i - 3)])
                << "an ABAB pattern";
        }
    }
}

TEST(item_difficulty, rises_within_each_series)
{
    for (int s = 0; s < 5; s++) {
        int previous = -1;
        for (int i = s * 12; i < s * 12 + 12; i++) {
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
            if (!ordinal_count || it.levels[r].size() != 2)
                continue;
            pairs++;
            larger += it.levels[r][0] > it.levels[r][1];
        }
    printf("the answer is the larger in %d of %d\n", larger, pairs);
    EXPECT_GE(larger * 10, pairs * 4);
    EXPECT_LE(larger * 10, pairs * 6);
}

TEST(cut2png, draws_a_picture_scaled_and_stretched_to_a_4_to_3_screen)
{
    const int index = 26;
    std::string png = testing::TempDir() + "/stretched" + std::to_string(getpid()) + ".png";
    std::string raw = png + ".gray";
    std::string command = "'" QZ_CUT2PNG "' -s 2 -a '" + path_of(index) + "' '" + png +
                          "' && '" QZ_CONVERT "' '" + png + "' -depth 8 gray:'" + raw + "'";
    ASSERT_EQ(system(command.c_str()), 0) << command;
    std::vector<uint8_t> gray = file_bytes(raw);
    const int w = 640, h = 480;
    ASSERT_EQ(gray.size(), size_t(w * h));
    const canvas &c = decoded(index);
    int differing = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            differing += (gray[size_t(y * w + x)] == 0) != (c.at(x / 2, y * 5 / 12) != 0);
    EXPECT_EQ(differing, 0) << "ink is black on white, each pixel 2 wide and 2.4 high";
}

// The keys that move the marker from option 1 to an option and confirm it.
std::string keys_for(int index, int option)
{
    int half = option_count(int16_t(index)) / 2;
    std::string keys;
    if (option > half) {
        keys += std::string("\0\x50", 2);
        option -= half;
    }
    for (int i = 1; i < option; i++)
        keys += std::string("\0\x4d", 2);
    return keys + "\r";
}

// Runs the whole test in a folder of its own with the items and the keys given, and
// returns the result file.
std::string replay(const std::string &name, const std::string &keys)
{
    std::string dir = testing::TempDir() + "/" + name + std::to_string(getpid());
    std::string command = "rm -rf '" + dir + "' && mkdir -p '" + dir + "' && cp '" + folder + "'/*.CUT '" + dir + "'";
    EXPECT_EQ(system(command.c_str()), 0);
    std::ofstream(dir + "/keys", std::ios::binary) << keys;
    command = "cd '" + dir + "' && '" QZ_REPLAY "' keys";
    EXPECT_EQ(system(command.c_str()), 0) << command;
    std::vector<uint8_t> result = file_bytes(dir + "/qz_reslt.dat");
    return std::string(result.begin(), result.end());
}

TEST(item_set, scores_full_marks_when_answered_by_the_key_and_the_key_count_for_option_one)
{
    std::string keyed, first;
    for (int i = 0; i < item_count; i++) {
        keyed += keys_for(i, answer_key[i] - '0');
        first += "\r";
    }
    EXPECT_EQ(replay("keyed", keyed), std::string("1212121212\0", 11));
    std::string expected;
    for (int s = 0; s < 5; s++) {
        char counts[3];
        snprintf(counts, sizeof counts, "%2d", int(std::count(answer_key + s * 12, answer_key + s * 12 + 12, '1')));
        expected += counts;
    }
    EXPECT_EQ(replay("first", first), expected + std::string(1, '\0'));
}

}
