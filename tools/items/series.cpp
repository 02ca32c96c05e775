// The sixty items: series A patterns, B analogies, C progressions, D distributions and E
// combinations, each from the rules and attribute values that define it.
#include <stdio.h>
#include <stdlib.h>

#include <functional>
#include <string>

#include "driver/driver.h"
#include "figures.h"
#include "item.h"
#include "rng.h"

namespace {

const attribute shape_of{f_shape, nominal, 0};
const attribute size_of{f_size, ordinal, 0};
const attribute fill_of{f_fill, ordinal, 0};
const attribute count_of{f_count, ordinal, 0};
const attribute pose_of{f_pose, pose_value, 0};
const attribute place_of{f_place, ordinal, 0};
const attribute mark_of{f_mark, nominal, 0};
const attribute size2_of{f_size2, ordinal, 0};
const attribute pose2_of{f_pose2, pose_value, 0};
const attribute p1_of{f_p1, ordinal, 0};
const attribute p2_of{f_p2, ordinal, 0};
const attribute p3_of{f_p3, ordinal, 0};
const attribute p4_of{f_p4, ordinal, 0};

const uint64_t base_seed = 0x5eed0fa11;

cell blank()
{
    cell c;
    c.v.fill(0);
    c.v[f_size] = 1;
    c.v[f_count] = 1;
    c.v[f_place] = 4;
    c.v[f_shape2] = no_shape;
    c.v[f_count2] = 1;
    return c;
}

cell fig(int shape, int size, int fill, int count = 1, int pose = 0, int mark = no_mark, int place = 4)
{
    cell c = blank();
    c.v[f_shape] = shape;
    c.v[f_size] = size;
    c.v[f_fill] = fill;
    c.v[f_count] = count;
    c.v[f_pose] = pose;
    c.v[f_mark] = mark;
    c.v[f_place] = place;
    return c;
}

cell pattern(int kind, int p1, int p2, int p3, int p4)
{
    cell c = blank();
    c.v[f_pattern] = kind;
    c.v[f_p1] = p1;
    c.v[f_p2] = p2;
    c.v[f_p3] = p3;
    c.v[f_p4] = p4;
    return c;
}

cell strokes(int set)
{
    cell c = blank();
    c.v[f_strokes] = stroke_cell | set;
    return c;
}

rule make_rule(rule_kind kind, attribute a, int step = 0, int step2 = 0)
{
    rule r;
    r.kind = kind;
    r.attr = a;
    r.step = step;
    r.step2 = step2;
    return r;
}

// A rule and the alternative values its attribute takes in the distractors.
struct varied {
    rule r;
    std::vector<int> alternatives;
};

// The options: every combination of right and alternative values, the all-right one where
// the key puts the answer, the others in a shuffled order.
item assemble(item it, const std::vector<varied> &vs, rng &g)
{
    it.answer = answer_key[it.index] - '0';
    it.rules.clear();
    it.levels.clear();
    const cell &right = it.problem.back();
    for (const varied &v : vs) {
        it.rules.push_back(v.r);
        std::vector<int> l = {value_of(right, v.r.attr)};
        l.insert(l.end(), v.alternatives.begin(), v.alternatives.end());
        it.levels.push_back(l);
    }
    std::vector<std::vector<int>> combos = {{}};
    for (const auto &l : it.levels) {
        std::vector<std::vector<int>> longer;
        for (const auto &c : combos)
            for (size_t k = 0; k < l.size(); k++) {
                std::vector<int> d = c;
                d.push_back(int(k));
                longer.push_back(d);
            }
        combos = longer;
    }
    std::vector<std::vector<int>> others(combos.begin() + 1, combos.end());
    g.shuffle(others);
    it.options.clear();
    size_t next = 0;
    for (size_t k = 0; k < combos.size(); k++) {
        const std::vector<int> &c = int(k) + 1 == it.answer ? combos[0] : others[next++];
        cell o = right;
        for (size_t i = 0; i < c.size(); i++)
            set_value(o, it.rules[i].attr, it.levels[i][size_t(c[i])]);
        it.options.push_back(o);
    }
    return it;
}

const int least_difference = 12;

// Why an item cannot be used; empty when it can.
std::string fault(const item &it)
{
    const cell &right = it.problem.back();
    for (size_t i = 0; i < it.rules.size(); i++) {
        if (!rule_holds(it, it.rules[i], right))
            return "the answer breaks rule " + std::to_string(i);
        for (size_t k = 1; k < it.levels[i].size(); k++) {
            cell o = right;
            set_value(o, it.rules[i].attr, it.levels[i][k]);
            if (rule_holds(it, it.rules[i], o))
                return "an alternative value fits rule " + std::to_string(i);
        }
    }
    if (it.layout != panel_layout)
        for (size_t k = 0; k + 1 < it.problem.size(); k++)
            if (it.problem[k].v == right.v)
                return "the answer copies cell " + std::to_string(k);
    canvas picture = draw_item(it);
    int n = int(it.options.size());
    for (int a = 1; a <= n; a++) {
        box b = option_content(it, a);
        if (difference(picture, b, canvas(), b) == 0)
            return "option " + std::to_string(a) + " is empty";
    }
    for (int a = 1; a <= n; a++)
        for (int b = a + 1; b <= n; b++)
            if (difference(picture, option_content(it, a), picture, option_content(it, b)) < least_difference)
                return "options " + std::to_string(a) + " and " + std::to_string(b) + " are too alike";
    return "";
}

[[noreturn]] void refuse(const item &it, const std::string &why)
{
    fprintf(stderr, "item %c%d: %s\n", 'A' + it.index / 12, it.index % 12 + 1, why.c_str());
    exit(1);
}

rng seeded(int index)
{
    return rng(base_seed + uint64_t(index) * 0x10001);
}

// An item drawn once, the next of its series: any fault is the description's and stops
// the build.
void fixed(std::vector<item> &out, item it, const std::vector<varied> &vs)
{
    it.index = int(out.size());
    rng g = seeded(it.index);
    it = assemble(it, vs, g);
    std::string why = fault(it);
    if (!why.empty())
        refuse(it, why);
    out.push_back(it);
}

// An item with chance in it, the next of its series: drawn again until it has no fault. A
// draw that leaves no varied attributes was unusable from the start. The seed is the
// item's own, so that items can change places without being drawn anew.
void drawn(std::vector<item> &out, int seed, const std::function<item(rng &, std::vector<varied> &)> &make)
{
    int index = int(out.size());
    rng g = seeded(seed);
    std::string why;
    for (int attempt = 0; attempt < 5000; attempt++) {
        std::vector<varied> vs;
        item it = make(g, vs);
        if (vs.empty())
            continue;   // the draw was unusable before it came to options
        it.index = index;
        it = assemble(it, vs, g);
        why = fault(it);
        if (why.empty()) {
            out.push_back(it);
            return;
        }
    }
    item it;
    it.index = index;
    refuse(it, "no acceptable draw: " + why);
}

item panel(cell p, int hole_x, int hole_y, int parts)
{
    item it;
    it.layout = panel_layout;
    it.rows = 1;
    it.cols = 2;
    it.problem = {p, p};
    it.hole_x = hole_x;
    it.hole_y = hole_y;
    it.parts = parts;
    return it;
}

item pair(cell a, cell b, cell c, cell d, int parts = 1)
{
    item it;
    it.layout = pair_layout;
    it.rows = 2;
    it.cols = 2;
    it.problem = {a, b, c, d};
    it.parts = parts;
    return it;
}

item grid(const std::function<cell(int, int)> &f, int parts = 1, layout_kind layout = grid_layout)
{
    item it;
    it.layout = layout;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            it.problem.push_back(f(r, c));
    it.parts = parts;
    return it;
}

void series_a(std::vector<item> &out)
{
    const rule_kind k = continues, lat = continues_lattice, ch = changes_across, m = mirrors;
    // Stripes: their direction, spacing, width and phase.
    fixed(out, panel(pattern(pattern_stripes, 2, 9, 3, 0), 80, 8, 1),
          {{make_rule(k, p1_of), {3}}, {make_rule(k, p2_of), {6, 13}}});
    fixed(out, panel(pattern(pattern_stripes, 0, 8, 3, 0), 50, 20, 1),
          {{make_rule(k, p1_of), {1}}, {make_rule(k, p3_of), {1, 5}}});
    fixed(out, panel(pattern(pattern_double_stripes, 0, 14, 4, 0), 28, 30, 2),
          {{make_rule(k, p4_of), {7}}, {make_rule(k, p3_of), {2, 6}}});
    // Lattices: checks, staggered dots, bricks.
    fixed(out, panel(pattern(pattern_checks, 0, 9, 0, 0), 45, 21, 2),
          {{make_rule(lat, p1_of), {1}}, {make_rule(lat, p2_of), {6, 12}}});
    fixed(out, panel(pattern(pattern_dots, 0, 12, 5, 6), 52, 18, 2),
          {{make_rule(lat, p4_of), {0}}, {make_rule(lat, p3_of), {3, 7}}});
    fixed(out, panel(pattern(pattern_bricks, 0, 16, 8, 0), 58, 22, 2),
          {{make_rule(lat, p1_of), {1}}, {make_rule(lat, p2_of), {12, 22}}});
    // Patterns that change across the panel: the hole's part of the change and its direction.
    fixed(out, panel(pattern(pattern_growing_bars, 7, 2, 18, 3), 54, 20, 1),
          {{make_rule(ch, p2_of), {0}}, {make_rule(ch, p1_of), {5, 9}}});
    fixed(out, panel(pattern(pattern_growing_dots, 6, 1, 16, 4), 64, 16, 2),
          {{make_rule(ch, p2_of), {-1}}, {make_rule(ch, p1_of), {4, 8}}});
    fixed(out, panel(pattern(pattern_growing_grid, 7, 1, -1, 3), 54, 32, 3),
          {{make_rule(ch, p2_of), {-1}}, {make_rule(ch, p1_of), {5, 9}}});
    // Large symmetric figures through the hole: a ring, a diamond, a pair of flags.
    fixed(out, panel(pattern(pattern_ellipse, 26, 1, 72, 0), 80, 20, 2),
          {{make_rule(m, p2_of), {0}}, {make_rule(m, p1_of), {23, 29}}});
    fixed(out, panel(pattern(pattern_diamond, 28, 1, 72, 0), 84, 20, 2),
          {{make_rule(m, p2_of), {0}}, {make_rule(m, p1_of), {24, 31}}});
    fixed(out, panel(pattern(pattern_mirror, 0, 2, 2, 12), 100, 20, 3),
          {{make_rule(m, p1_of), {1}}, {make_rule(m, p2_of), {1, 3}}});
}

void series_b(std::vector<item> &out)
{
    const rule_kind a = analogy;
    // One change: a size step (the second pair starts at the first pair's size, so that a
    // step and a ratio agree), a fill, a reflection, a turn. Turns are shown on figures
    // without a mirror symmetry, where they cannot pass for reflections.
    fixed(out, pair(fig(triangle, 0, full_fill), fig(triangle, 2, full_fill),
                    fig(diamond, 0, full_fill), fig(diamond, 2, full_fill)),
          {{make_rule(a, shape_of), {triangle}}, {make_rule(a, size_of), {1, 3}}});
    fixed(out, pair(fig(circle, 2, open_fill), fig(circle, 2, full_fill),
                    fig(square, 2, open_fill), fig(square, 2, full_fill)),
          {{make_rule(a, fill_of), {open_fill}}, {make_rule(a, shape_of), {circle, cross}}});
    fixed(out, pair(fig(flag, 1, full_fill, 1, 0), fig(flag, 1, full_fill, 1, 4),
                    fig(ell, 2, full_fill, 1, 1), fig(ell, 2, full_fill, 1, 7)),
          {{make_rule(a, size_of), {1}}, {make_rule(a, pose_of), {5, 1}}});
    fixed(out, pair(fig(ell, 2, full_fill, 1, 0), fig(ell, 2, full_fill, 1, 1),
                    fig(flag, 2, full_fill, 1, 2), fig(flag, 2, full_fill, 1, 3)),
          {{make_rule(a, fill_of), {open_fill}}, {make_rule(a, pose_of), {1, 2}}});
    // Two changes at once.
    fixed(out, pair(fig(circle, 1, open_fill), fig(circle, 2, full_fill),
                    fig(diamond, 1, open_fill), fig(diamond, 2, full_fill)),
          {{make_rule(a, fill_of), {open_fill}}, {make_rule(a, size_of), {1, 3}}});
    fixed(out, pair(fig(flag, 3, full_fill, 1, 0), fig(flag, 2, full_fill, 1, 1),
                    fig(ell, 2, full_fill, 1, 2), fig(ell, 1, full_fill, 1, 3)),
          {{make_rule(a, size_of), {2}}, {make_rule(a, pose_of), {1, 2}}});
    fixed(out, pair(fig(ell, 2, full_fill, 1, 0), fig(ell, 2, open_fill, 1, 2),
                    fig(flag, 2, full_fill, 1, 1), fig(flag, 2, open_fill, 1, 3)),
          {{make_rule(a, fill_of), {full_fill}}, {make_rule(a, pose_of), {1, 7}}});
    fixed(out, pair(fig(flag, 2, open_fill, 1, 1), fig(flag, 2, striped_fill, 1, 7),
                    fig(ell, 2, open_fill, 1, 0), fig(ell, 2, striped_fill, 1, 4)),
          {{make_rule(a, pose_of), {0}}, {make_rule(a, fill_of), {full_fill, open_fill}}});
    // A part added or removed, with another change.
    fixed(out, pair(fig(circle, 1, open_fill), fig(circle, 2, open_fill, 1, 0, dot),
                    fig(diamond, 1, open_fill), fig(diamond, 2, open_fill, 1, 0, dot), 2),
          {{make_rule(a, mark_of), {no_mark}}, {make_rule(a, size_of), {1, 3}}});
    fixed(out, pair(fig(circle, 3, full_fill, 1, 0, dot), fig(circle, 3, open_fill),
                    fig(square, 3, full_fill, 1, 0, ring), fig(square, 3, open_fill), 2),
          {{make_rule(a, fill_of), {full_fill}}, {make_rule(a, mark_of), {ring, dot}}});
    fixed(out, pair(fig(circle, 3, open_fill, 1, 0, bar), fig(circle, 2, open_fill),
                    fig(triangle, 3, open_fill, 1, 0, dot), fig(triangle, 2, open_fill), 2),
          {{make_rule(a, size_of), {3}}, {make_rule(a, mark_of), {dot, bar}}});
    // A triangle's half turn is also its upside-down reflection; both give the answer.
    fixed(out, pair(fig(triangle, 3, open_fill, 1, 0), fig(triangle, 3, open_fill, 1, 2, dot),
                    fig(triangle, 2, open_fill, 1, 2), fig(triangle, 2, open_fill, 1, 0, dot), 2),
          {{make_rule(a, mark_of), {no_mark}}, {make_rule(a, pose_of), {2, 1}}});
}

void series_c(std::vector<item> &out)
{
    const rule_kind rows = progression_rows, columns = progression_columns, both = progression_both;
    {
        // A quarter turn along each row; one shape and one fill to a row.
        const int shapes[3] = {triangle, ell, flag}, fills[3] = {open_fill, full_fill, full_fill};
        fixed(out, grid([&](int r, int c) { return fig(shapes[r], 2, fills[r], 1, (r + c) & 3); }),
              {{make_rule(rows, pose_of, 1), {3}},
               {make_rule(same_in_rows, shape_of), {ell}},
               {make_rule(same_in_rows, fill_of), {open_fill}}});
    }
    {
        // One more figure along each row.
        const int shapes[3] = {circle, square, diamond};
        fixed(out, grid([&](int r, int c) { return fig(shapes[r], 0, full_fill, c + 1); }),
              {{make_rule(rows, count_of, 1), {2}},
               {make_rule(same_in_rows, shape_of), {square}},
               {make_rule(constant, fill_of), {open_fill}}});
    }
    {
        // A size smaller along each row.
        const int shapes[3] = {triangle, circle, square};
        fixed(out, grid([&](int r, int c) { return fig(shapes[r], 3 - c, r); }),
              {{make_rule(rows, size_of, -1), {2}},
               {make_rule(same_in_rows, shape_of), {circle}},
               {make_rule(same_in_rows, fill_of), {striped_fill}}});
    }
    {
        // Larger and denser along each row.
        const int shapes[3] = {square, circle, diamond};
        fixed(out, grid([&](int r, int c) { return fig(shapes[r], c + 1, c); }),
              {{make_rule(rows, size_of, 1), {2}},
               {make_rule(rows, fill_of, 1), {striped_fill}},
               {make_rule(same_in_rows, shape_of), {circle}}});
    }
    {
        // One more triangle and a quarter turn along each row.
        const int start[3] = {0, 3, 1}, fills[3] = {full_fill, open_fill, full_fill};
        fixed(out, grid([&](int r, int c) { return fig(triangle, 0, fills[r], c + 1, (start[r] + c) & 3); }),
              {{make_rule(rows, count_of, 1), {2}},
               {make_rule(rows, pose_of, 1), {2}},
               {make_rule(same_in_rows, fill_of), {open_fill}}});
    }
    {
        // A small triangle steps across the cell and turns along each row.
        const int start[3] = {1, 0, 2};
        fixed(out, grid([&](int r, int c) { return fig(triangle, 0, full_fill, 1, (start[r] + c) & 3, no_mark, 3 * r + c); }),
              {{make_rule(rows, place_of, 1), {7}},
               {make_rule(rows, pose_of, 1), {3}},
               {make_rule(constant, size_of), {1}}});
    }
    {
        // Larger along the rows, turning down the columns; one shape throughout, since a
        // turn is only seen between figures of the same shape.
        const int start[3] = {0, 2, 1}, fills[3] = {full_fill, open_fill, full_fill};
        fixed(out, grid([&](int r, int c) { return fig(triangle, c + 1, fills[r], 1, (start[c] + r) & 3); }),
              {{make_rule(rows, size_of, 1), {2}},
               {make_rule(columns, pose_of, 1), {(start[2] + 1) & 3}},
               {make_rule(same_in_rows, fill_of), {open_fill}}});
    }
    {
        // Larger and turning along the rows, denser down the columns.
        const int start[3] = {0, 1, 3};
        fixed(out, grid([&](int r, int c) { return fig(triangle, c + 1, r, 1, (start[r] + c) & 3); }),
              {{make_rule(rows, size_of, 1), {2}},
               {make_rule(rows, pose_of, 1), {(start[2] + 1) & 3}},
               {make_rule(columns, fill_of, 1), {striped_fill}}});
    }
    // Larger along the rows, denser down the columns, turning both ways.
    fixed(out, grid([&](int r, int c) { return fig(triangle, c + 1, r, 1, (r + c + 2) & 3); }),
          {{make_rule(rows, size_of, 1), {2}},
           {make_rule(both, pose_of, 1, 1), {1}},
           {make_rule(columns, fill_of, 1), {striped_fill}}});
    // The wide item: dots counting up along the rows, beside a triangle that grows down the
    // columns and turns both ways.
    fixed(out, grid([&](int r, int c) {
              cell k = fig(circle, 0, full_fill, c + 1);
              k.v[f_shape2] = triangle;
              k.v[f_size2] = r + 1;
              k.v[f_fill2] = open_fill;
              k.v[f_pose2] = (r + c + 1) & 3;
              return k;
          }, 2, wide_layout),
          {{make_rule(rows, count_of, 1), {2}},
           {make_rule(columns, size2_of, 1), {2}},
           {make_rule(both, pose2_of, 1, 1), {0}}});
    // A small triangle walks across the cell along a row and down it down a column,
    // turning both ways.
    fixed(out, grid([&](int r, int c) { return fig(triangle, 0, full_fill, 1, (r + c) & 3, no_mark, 3 * r + c); }),
          {{make_rule(both, place_of, 1, 3), {5}},
           {make_rule(both, pose_of, 1, 1), {2}},
           {make_rule(constant, size_of), {1}}});
    // The same walk transposed: down the cell along a row, across it down a column.
    fixed(out, grid([&](int r, int c) { return fig(triangle, 0, full_fill, 1, (c - r + 4) & 3, no_mark, 3 * c + r); }),
          {{make_rule(both, place_of, 3, 1), {7}},
           {make_rule(both, pose_of, 1, -1), {3}},
           {make_rule(constant, size_of), {1}}});
}

// The two orthogonal Latin squares of order three.
int latin(int square, int r, int c)
{
    return square == 0 ? (r + c) % 3 : (r + 2 * c) % 3;
}

std::vector<int> shuffled(rng &g, std::vector<int> v)
{
    g.shuffle(v);
    return v;
}

// Another value of the answer's row, as a distractor's.
int other_in_row(rng &g, const std::vector<int> &values, int square)
{
    return values[size_t(latin(square, 2, g.below(2)))];
}

void series_d(std::vector<item> &out)
{
    const rule_kind d = distribution;
    // One value distributed: the orientation, on one shape throughout, since orientations
    // compare only between figures of the same shape; a size and a fill to a row.
    drawn(out, 38, [](rng &g, std::vector<varied> &vs) {
        auto poses = shuffled(g, {0, 1, 2, 3});
        poses.pop_back();
        auto sizes = shuffled(g, {1, 2, 3});
        auto fills = shuffled(g, {open_fill, full_fill, full_fill});
        item it = grid([&](int r, int c) { return fig(triangle, sizes[size_t(r)], fills[size_t(r)], 1, poses[size_t(latin(1, r, c))]); });
        vs = {{make_rule(d, pose_of), {other_in_row(g, poses, 1)}},
              {make_rule(same_in_rows, size_of), {sizes[g.below(2)]}},
              {make_rule(same_in_rows, fill_of), {fills[2] == open_fill ? full_fill : open_fill}}};
        return it;
    });
    // The shape distributed; a size to a row.
    drawn(out, 36, [](rng &g, std::vector<varied> &vs) {
        auto shapes = shuffled(g, {circle, cross, triangle});
        auto sizes = shuffled(g, {1, 2, 3});
        item it = grid([&](int r, int c) { return fig(shapes[size_t(latin(0, r, c))], sizes[size_t(r)], full_fill); });
        vs = {{make_rule(d, shape_of), {other_in_row(g, shapes, 0)}},
              {make_rule(same_in_rows, size_of), {sizes[0]}},
              {make_rule(constant, fill_of), {open_fill}}};
        return it;
    });
    // The count distributed; a shape to a row.
    drawn(out, 37, [](rng &g, std::vector<varied> &vs) {
        auto counts = shuffled(g, {1, 2, 3});
        auto shapes = shuffled(g, {circle, square, diamond});
        item it = grid([&](int r, int c) { return fig(shapes[size_t(r)], 0, full_fill, counts[size_t(latin(0, r, c))]); });
        vs = {{make_rule(d, count_of), {other_in_row(g, counts, 0)}},
              {make_rule(same_in_rows, shape_of), {shapes[1]}},
              {make_rule(constant, fill_of), {open_fill}}};
        return it;
    });
    // Two values distributed, each by its own square: shape and fill.
    drawn(out, 39, [](rng &g, std::vector<varied> &vs) {
        auto shapes = shuffled(g, {circle, square, triangle});
        auto fills = shuffled(g, {open_fill, striped_fill, full_fill});
        int size = 2 + g.below(2);
        item it = grid([&](int r, int c) { return fig(shapes[size_t(latin(0, r, c))], size, fills[size_t(latin(1, r, c))]); });
        vs = {{make_rule(d, shape_of), {other_in_row(g, shapes, 0)}},
              {make_rule(d, fill_of), {other_in_row(g, fills, 1)}},
              {make_rule(constant, size_of), {size == 2 ? 3 : 1}}};
        return it;
    });
    // Size and fill distributed; a shape to a row.
    drawn(out, 41, [](rng &g, std::vector<varied> &vs) {
        auto sizes = shuffled(g, {1, 2, 3});
        auto fills = shuffled(g, {open_fill, striped_fill, full_fill});
        auto shapes = shuffled(g, {circle, square, diamond});
        item it = grid([&](int r, int c) { return fig(shapes[size_t(r)], sizes[size_t(latin(0, r, c))], fills[size_t(latin(1, r, c))]); });
        vs = {{make_rule(d, size_of), {other_in_row(g, sizes, 0)}},
              {make_rule(d, fill_of), {other_in_row(g, fills, 1)}},
              {make_rule(same_in_rows, shape_of), {shapes[g.below(2)]}}};
        return it;
    });
    // Shape and count distributed; a fill to a row.
    drawn(out, 40, [](rng &g, std::vector<varied> &vs) {
        auto shapes = shuffled(g, {circle, square, diamond});
        auto counts = shuffled(g, {1, 2, 3});
        auto fills = shuffled(g, {open_fill, full_fill, full_fill});
        item it = grid([&](int r, int c) { return fig(shapes[size_t(latin(1, r, c))], 0, fills[size_t(r)], counts[size_t(latin(0, r, c))]); });
        vs = {{make_rule(d, shape_of), {other_in_row(g, shapes, 1)}},
              {make_rule(d, count_of), {other_in_row(g, counts, 0)}},
              {make_rule(same_in_rows, fill_of), {fills[2] == open_fill ? full_fill : open_fill}}};
        return it;
    });
    // Count and orientation distributed; a fill to a row.
    drawn(out, 42, [](rng &g, std::vector<varied> &vs) {
        auto counts = shuffled(g, {1, 2, 3});
        auto poses = shuffled(g, {0, 1, 2, 3});
        poses.pop_back();
        auto fills = shuffled(g, {open_fill, full_fill, full_fill});
        item it = grid([&](int r, int c) { return fig(triangle, 0, fills[size_t(r)], counts[size_t(latin(0, r, c))], poses[size_t(latin(1, r, c))]); });
        vs = {{make_rule(d, count_of), {other_in_row(g, counts, 0)}},
              {make_rule(d, pose_of), {other_in_row(g, poses, 1)}},
              {make_rule(same_in_rows, fill_of), {fills[2] == open_fill ? full_fill : open_fill}}};
        return it;
    });
    // Outer figure and inner mark, each distributed, in rows of one size, then in rows of
    // one fill (a mark on a solid figure is cut out).
    drawn(out, 44, [](rng &g, std::vector<varied> &vs) {
        auto shapes = shuffled(g, {circle, square, triangle});
        auto marks = shuffled(g, {dot, bar, ring, plus_mark});
        marks.pop_back();
        auto sizes = shuffled(g, {2, 3, 3});
        item it = grid([&](int r, int c) {
            return fig(shapes[size_t(latin(0, r, c))], sizes[size_t(r)], open_fill, 1, 0, marks[size_t(latin(1, r, c))]);
        }, 2);
        vs = {{make_rule(d, shape_of), {other_in_row(g, shapes, 0)}},
              {make_rule(d, mark_of), {other_in_row(g, marks, 1)}},
              {make_rule(same_in_rows, size_of), {sizes[2] == 2 ? 3 : 2}}};
        return it;
    });
    drawn(out, 43, [](rng &g, std::vector<varied> &vs) {
        auto shapes = shuffled(g, {circle, square, triangle});
        auto marks = shuffled(g, {dot, bar, ring, plus_mark});
        marks.pop_back();
        auto fills = shuffled(g, {open_fill, full_fill, full_fill});
        item it = grid([&](int r, int c) {
            return fig(shapes[size_t(latin(0, r, c))], 3, fills[size_t(r)], 1, 0, marks[size_t(latin(1, r, c))]);
        }, 2);
        vs = {{make_rule(d, shape_of), {other_in_row(g, shapes, 0)}},
              {make_rule(d, mark_of), {other_in_row(g, marks, 1)}},
              {make_rule(same_in_rows, fill_of), {fills[2] == open_fill ? full_fill : open_fill}}};
        return it;
    });
    // Three values distributed: shape, fill and size.
    drawn(out, 45, [](rng &g, std::vector<varied> &vs) {
        auto shapes = shuffled(g, {circle, square, diamond});
        auto fills = shuffled(g, {open_fill, striped_fill, full_fill});
        auto sizes = shuffled(g, {1, 2, 3});
        int size_square = g.below(2);
        item it = grid([&](int r, int c) {
            return fig(shapes[size_t(latin(0, r, c))], sizes[size_t(latin(size_square, r, c))], fills[size_t(latin(1, r, c))]);
        });
        vs = {{make_rule(d, shape_of), {other_in_row(g, shapes, 0)}},
              {make_rule(d, fill_of), {other_in_row(g, fills, 1)}},
              {make_rule(d, size_of), {other_in_row(g, sizes, size_square)}}};
        return it;
    });
    // Orientation, fill and size distributed.
    drawn(out, 46, [](rng &g, std::vector<varied> &vs) {
        auto poses = shuffled(g, {0, 1, 2, 3});
        poses.pop_back();
        auto fills = shuffled(g, {open_fill, striped_fill, full_fill});
        auto sizes = shuffled(g, {1, 2, 3});
        int size_square = g.below(2);
        item it = grid([&](int r, int c) {
            return fig(triangle, sizes[size_t(latin(size_square, r, c))], fills[size_t(latin(1, r, c))], 1, poses[size_t(latin(0, r, c))]);
        });
        vs = {{make_rule(d, pose_of), {other_in_row(g, poses, 0)}},
              {make_rule(d, fill_of), {other_in_row(g, fills, 1)}},
              {make_rule(d, size_of), {other_in_row(g, sizes, size_square)}}};
        return it;
    });
    // Outer figure, inner mark and size distributed.
    drawn(out, 47, [](rng &g, std::vector<varied> &vs) {
        auto shapes = shuffled(g, {circle, square, triangle});
        auto marks = shuffled(g, {dot, bar, ring, plus_mark});
        marks.pop_back();
        auto sizes = shuffled(g, {1, 2, 3});
        int size_square = g.below(2);
        item it = grid([&](int r, int c) {
            return fig(shapes[size_t(latin(0, r, c))], sizes[size_t(latin(size_square, r, c))], open_fill, 1, 0, marks[size_t(latin(1, r, c))]);
        }, 2);
        vs = {{make_rule(d, shape_of), {other_in_row(g, shapes, 0)}},
              {make_rule(d, mark_of), {other_in_row(g, marks, 1)}},
              {make_rule(d, size_of), {other_in_row(g, sizes, size_square)}}};
        return it;
    });
}

int combine(int op, int a, int b)
{
    switch (op) {
    case 0: return a | b;
    case 1: return a & ~b;
    case 2: return b & ~a;
    case 3: return a & b;
    default: return a ^ b;
    }
}

// The operations a reader might try, in the order of combine(); the reversed subtraction
// has no rule of its own.
const int union_op = 0, minus_op = 1, intersect_op = 3, xor_op = 4, op_count = 5;

int op_of(rule_kind k)
{
    return k == unite ? union_op : k == subtract ? minus_op : k == intersect ? intersect_op : xor_op;
}

// A stroke item: the strokes in use split into three groups, each combined by its own rule.
// Where the groups follow different operations they are given, as kinds of stroke a reader
// can tell apart; otherwise the split is drawn.
void stroke_item(std::vector<item> &out, int seed, std::vector<int> used, std::vector<rule_kind> kinds,
                 std::vector<int> groups = {})
{
    drawn(out, seed, [used, kinds, groups](rng &g, std::vector<varied> &vs) {
        std::vector<int> s = used;
        g.shuffle(s);
        int group[3] = {0, 0, 0};
        for (size_t i = 0; i < s.size(); i++)
            group[i % 3] |= s[i];
        for (size_t k = 0; k < groups.size(); k++)
            group[k] = groups[k];
        int all = group[0] | group[1] | group[2];
        int a[3], b[3];
        for (int r = 0; r < 3; r++) {
            a[r] = b[r] = 0;
            for (int bit : used) {
                a[r] |= g.below(2) ? bit : 0;
                b[r] |= g.below(2) ? bit : 0;
            }
        }
        auto result = [&](int r) {
            int c = 0;
            for (int k = 0; k < 3; k++)
                c |= combine(op_of(kinds[size_t(k)]), a[r], b[r]) & group[k];
            return c;
        };
        item it = grid([&](int r, int c) { return strokes(c == 0 ? a[r] : c == 1 ? b[r] : result(r)); },
                       int(used.size()));
        bool usable = true;
        for (int r = 0; r < 3; r++)
            usable &= a[r] && b[r] && result(r) && a[r] != all && b[r] != all;
        // The complete rows show each group's operation on all three kinds of stroke: in
        // the first only, in the second only, in both.
        for (int k = 0; k < 3 && usable; k++) {
            bool first = false, second = false, both = false;
            for (int r = 0; r < 2; r++) {
                first |= (a[r] & ~b[r] & group[k]) != 0;
                second |= (b[r] & ~a[r] & group[k]) != 0;
                both |= (a[r] & b[r] & group[k]) != 0;
            }
            usable &= first && second && both;
        }
        vs.clear();
        for (int k = 0; k < 3 && usable; k++) {
            int right = result(2) & group[k];
            std::vector<int> others;
            for (int op = 0; op < op_count; op++)
                if ((combine(op, a[2], b[2]) & group[k]) != right)
                    others.push_back(combine(op, a[2], b[2]) & group[k]);
            if (others.empty()) {
                usable = false;
                break;
            }
            attribute at{f_strokes, nominal, uint16_t(group[k])};
            vs.push_back({make_rule(kinds[size_t(k)], at), {others[size_t(g.below(int(others.size())))]}});
        }
        if (!usable)
            vs.clear();
        return it;
    });
}

void series_e(std::vector<item> &out)
{
    const int edges[4] = {edge_top, edge_bottom, edge_left, edge_right};
    std::vector<int> six = {edges[0], edges[1], edges[2], edges[3], bar_across, bar_down};
    std::vector<int> crossed = {edges[0], edges[1], edges[2], edges[3], slash_down, slash_up};
    auto plus = [](std::vector<int> v, std::initializer_list<int> more) {
        v.insert(v.end(), more);
        return v;
    };
    std::vector<int> nine = plus(six, {slash_down, slash_up, centre_ring});
    stroke_item(out, 48, six, {unite, unite, unite});
    stroke_item(out, 49, plus(six, {centre_ring}), {unite, unite, unite});
    stroke_item(out, 50, plus(six, {centre_ring, slash_down}), {unite, unite, unite});
    stroke_item(out, 51, crossed, {subtract, subtract, subtract});
    stroke_item(out, 52, plus(crossed, {centre_ring}), {subtract, subtract, subtract});
    stroke_item(out, 53, plus(crossed, {centre_ring, bar_across}), {subtract, subtract, subtract});
    stroke_item(out, 54, six, {intersect, intersect, intersect});
    stroke_item(out, 55, plus(six, {centre_ring}), {intersect, intersect, intersect});
    stroke_item(out, 56, plus(crossed, {centre_ring, bar_down}), {intersect, intersect, intersect});
    stroke_item(out, 57, plus(crossed, {centre_ring}), {exclude, exclude, exclude});
    stroke_item(out, 58, plus(six, {slash_down, slash_up}), {exclude, exclude, exclude});
    // The frame's edges and the centre's bars and ring by one operation, the diagonals by another.
    stroke_item(out, 59, nine, {exclude, exclude, subtract},
                {edges[0] | edges[1] | edges[2] | edges[3], bar_across | bar_down | centre_ring, slash_down | slash_up});
}

}

std::vector<item> build_items()
{
    std::vector<item> items;
    series_a(items);
    series_b(items);
    series_c(items);
    series_d(items);
    series_e(items);
    return items;
}
