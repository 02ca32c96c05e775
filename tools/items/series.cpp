// The sixty items: series A patterns, B analogies, C progressions, D distributions and E
// combinations, each from the rules and attribute values that define it.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <string>

#include "driver/driver.h"
#include "figures.h"
#include "item.h"
#include "rng.h"

namespace {

const attribute shape_of{f_shape, nominal};
const attribute size_of{f_size, ordinal};
const attribute fill_of{f_fill, ordinal};
const attribute count_of{f_count, ordinal};
const attribute pose_of{f_pose, pose_value};
const attribute place_of{f_place, ordinal};
const attribute mark_of{f_mark, nominal};
const attribute fill2_of{f_fill2, ordinal};
const attribute pose2_of{f_pose2, pose_value};

// Poses: quarter turns clockwise, and the mirror image (left to right) of the upright figure.
const int upright = 0, mirrored = 4;

// Places in a cell: three across by three down.
enum place_value {
    top_left,
    top,
    top_right,
    left,
    middle,
    right,
    bottom_left,
    bottom,
    bottom_right
};

struct figure {
    int shape = circle;
    int size = 13;   // height in pixels
    int fill = open_fill;
    int count = 1;
    int pose = upright;
    int place = middle;
    int mark = no_mark;
    bool in_a_row = false;   // a count side by side rather than in a cluster
};

cell blank()
{
    cell c;
    c.v.fill(0);
    c.v[f_size] = 13;
    c.v[f_count] = 1;
    c.v[f_place] = middle;
    c.v[f_shape2] = no_shape;
    c.v[f_count2] = 1;
    return c;
}

cell fig(const figure &f)
{
    cell c = blank();
    c.v[f_shape] = f.shape;
    c.v[f_size] = f.size;
    c.v[f_fill] = f.fill;
    c.v[f_count] = f.count;
    c.v[f_pose] = f.pose;
    c.v[f_place] = f.place;
    c.v[f_mark] = f.mark;
    c.v[f_in_a_row] = f.in_a_row;
    return c;
}

// The wide item's second figure, to the right of the first.
cell beside(cell c, const figure &f)
{
    c.v[f_shape2] = f.shape;
    c.v[f_size2] = f.size;
    c.v[f_fill2] = f.fill;
    c.v[f_count2] = f.count;
    c.v[f_pose2] = f.pose;
    return c;
}

cell strokes(int set)
{
    cell c = blank();
    c.v[f_strokes] = stroke_cell | set;
    return c;
}

// The patterns of series A, each with its parameters by name, and the attributes that they
// are as values of a cell.
cell pattern_cell(int kind, int p1, int p2, int p3, int p4)
{
    cell c = blank();
    c.v[f_pattern] = kind;
    c.v[f_p1] = p1;
    c.v[f_p2] = p2;
    c.v[f_p3] = p3;
    c.v[f_p4] = p4;
    return c;
}

enum orientation { vertical, horizontal, rising, falling };

struct stripes {
    int orientation, period, thickness, phase = 0;
};
namespace stripe {
const attribute orientation{f_p1, nominal}, period{f_p2, ordinal}, thickness{f_p3, ordinal};
}
cell pattern(const stripes &p)
{
    return pattern_cell(pattern_stripes, p.orientation, p.period, p.thickness, p.phase);
}

// A broad stripe, and in the middle of the gap nothing, a thin stripe or two.
enum second_stripe { no_stripe, thin_stripe, two_thin_stripes };
struct two_stripes {
    int orientation, period, second, phase = 0;
};
namespace two_stripe {
const attribute second{f_p3, nominal}, phase{f_p4, nominal};
}
cell pattern(const two_stripes &p)
{
    return pattern_cell(pattern_two_stripes, p.orientation, p.period, p.second, p.phase);
}

enum dot_kind { solid_dot, ring_dot, plus_dot };
struct dots {
    int dot, pitch, height, shift;   // shift: of every other row
};
namespace dot_lattice {
const attribute dot{f_p1, nominal}, shift{f_p4, nominal};
}
cell pattern(const dots &p)
{
    return pattern_cell(pattern_dots, p.dot, p.pitch, p.height, p.shift);
}

enum bond { running_bond, stacked_bond };
struct bricks {
    int bond, length, course;
};
namespace brick {
const attribute bond{f_p1, nominal}, length{f_p2, ordinal};
}
cell pattern(const bricks &p)
{
    return pattern_cell(pattern_bricks, p.bond, p.length, p.course, 0);
}

struct checks {
    int phase, width;
};
namespace check {
const attribute phase{f_p1, nominal}, width{f_p2, ordinal};
}
cell pattern(const checks &p)
{
    return pattern_cell(pattern_checks, p.phase, p.width, 0, 0);
}

enum sense { wider_to_the_right, narrower_to_the_right };
struct widening_gaps {
    int gap, change, sense, line_x;   // gap: right of the line at line_x
};
namespace gaps {
const attribute gap{f_p1, ordinal}, sense{f_p3, nominal};
}
cell pattern(const widening_gaps &p)
{
    return pattern_cell(pattern_widening_gaps, p.gap, p.change, p.sense, p.line_x);
}

enum rows_of_rings { rings_in_odd_rows, rings_in_even_rows };
struct growing_dots {
    int height, growth, rings, column;   // height: in that column
};
namespace growing {
const attribute height{f_p1, ordinal}, rings{f_p3, nominal}, down{f_p3, ordinal};
}
cell pattern(const growing_dots &p)
{
    return pattern_cell(pattern_growing_dots, p.height, p.growth, p.rings, p.column);
}

struct growing_squares {
    int height, across, down, column;   // height: in that column of the second row
};
cell pattern(const growing_squares &p)
{
    return pattern_cell(pattern_growing_squares, p.height, p.across, p.down, p.column);
}

struct ring_contour {
    int radius, contours, centre_x;
};
struct diamond_contour {
    int half_height, contours, centre_x;
};
namespace contour {
const attribute size{f_p1, ordinal}, contours{f_p2, nominal};
}
cell pattern(const ring_contour &p)
{
    return pattern_cell(pattern_ring, p.radius, p.contours, p.centre_x, 0);
}
cell pattern(const diamond_contour &p)
{
    return pattern_cell(pattern_diamond, p.half_height, p.contours, p.centre_x, 0);
}

enum partner { mirror_image, copy, half_turn };
struct mirror_figure {
    int partner, partner_size, size, distance;
};
namespace mirror {
const attribute partner{f_p1, nominal}, partner_size{f_p2, ordinal};
}
cell pattern(const mirror_figure &p)
{
    return pattern_cell(pattern_mirror, p.partner, p.partner_size, p.size, p.distance);
}

const uint64_t base_seed = 0x5eed0fa11;

// A rule and the alternative values its attribute takes in the distractors.
struct varied {
    rule r;
    std::vector<int> instead;
};

varied vary(rule r, std::vector<int> instead)
{
    return {r, instead};
}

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
        l.insert(l.end(), v.instead.begin(), v.instead.end());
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
            if (it.rows != 3)
                continue;
            for (const rule &r : readings(it.rules[i].attr))
                if (rule_holds(it, r, o) && !rule_holds(it, r, right))
                    return "a reading of rule " + std::to_string(i) +
                        "'s attribute prefers a distractor";
        }
    }
    if (it.layout != panel_layout)
        for (size_t k = 0; k + 1 < it.problem.size(); k++)
            if (it.problem[k].v == right.v)
                return "the answer copies cell " + std::to_string(k);
    if (right.v[f_strokes] & stroke_cell) {
        // Neither the union of the options nor their common core.
        int all = 0, common = ~0;
        for (const cell &o : it.options) {
            all |= o.v[f_strokes];
            common &= o.v[f_strokes];
        }
        if (all == right.v[f_strokes] || common == right.v[f_strokes])
            return "the answer is the union or the common core of the options";
    }
    canvas picture = draw_item(it);
    int n = int(it.options.size());
    for (int a = 1; a <= n; a++) {
        box b = option_content(it, a);
        if (difference(picture, b, canvas(), b) == 0)
            return "option " + std::to_string(a) + " is empty";
    }
    for (int a = 1; a <= n; a++)
        for (int b = a + 1; b <= n; b++)
            if (difference(picture, option_content(it, a), picture, option_content(it, b)) <
                least_difference)
                return "options " + std::to_string(a) + " and " + std::to_string(b) +
                    " are too alike";
    for (int o = 1; o <= n; o++)
        if (o != it.answer &&
            visible_difference(picture, option_content(it, it.answer), picture,
                               option_content(it, o)) < least_visible)
            return "option " + std::to_string(o) + " looks like the answer";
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
void drawn(std::vector<item> &out, int seed,
           const std::function<item(rng &, std::vector<varied> &)> &make)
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

struct hole {
    int x, y;   // in the panel
};

item panel(cell p, hole h, int parts = 1)
{
    item it;
    it.layout = panel_layout;
    it.rows = 1;
    it.cols = 2;
    it.problem = {p, p};
    it.hole_x = h.x;
    it.hole_y = h.y;
    it.parts = parts;
    return it;
}

struct pair_cells {
    cell first, second, third, fourth;
};

item pair(const pair_cells &cells, int parts = 1)
{
    item it;
    it.layout = pair_layout;
    it.rows = 2;
    it.cols = 2;
    it.problem = {cells.first, cells.second, cells.third, cells.fourth};
    it.parts = parts;
    return it;
}

struct grid_shape {
    int parts = 1;         // figures or strokes per cell
    int cell_width = 26;
    layout_kind layout = grid_layout;
};

item grid(const std::function<cell(int, int)> &f, grid_shape shape = {})
{
    item it;
    it.layout = shape.layout;
    it.cell_w = shape.cell_width;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            it.problem.push_back(f(r, c));
    it.parts = shape.parts;
    return it;
}

void series_a(std::vector<item> &out)
{
    // Stripes: which way they run, how far apart, and in what order two kinds come.
    fixed(out,
          panel(pattern(stripes{.orientation = vertical, .period = 12, .thickness = 4}),
                {.x = 50, .y = 20}),
          {vary({.kind = continues, .attr = stripe::orientation}, {horizontal, rising}),
           vary({.kind = continues, .attr = stripe::thickness}, {8})});
    fixed(out,
          panel(pattern(stripes{.orientation = rising, .period = 7, .thickness = 3}),
                {.x = 62, .y = 26}),
          {vary({.kind = continues, .attr = stripe::period}, {11, 16}),
           vary({.kind = continues, .attr = stripe::orientation}, {falling})});
    fixed(out,
          panel(pattern(two_stripes{.orientation = vertical, .period = 16, .second = thin_stripe}),
                {.x = 44, .y = 18}),
          {vary({.kind = continues, .attr = two_stripe::phase}, {8}),
           vary({.kind = continues, .attr = two_stripe::second}, {no_stripe, two_thin_stripes})});
    // Lattices: checks, bricks, staggered dots; each across and down.
    fixed(out, panel(pattern(checks{.phase = 0, .width = 12}), {.x = 48, .y = 20}, 2),
          {vary({.kind = continues_lattice, .attr = check::phase}, {1}),
           vary({.kind = continues_lattice, .attr = check::width}, {5, 8})});
    fixed(out,
          panel(pattern(bricks{.bond = running_bond, .length = 18, .course = 8}),
                {.x = 56, .y = 20}, 2),
          {vary({.kind = continues_lattice, .attr = brick::bond}, {stacked_bond}),
           vary({.kind = continues_lattice, .attr = brick::length}, {10, 28})});
    fixed(out,
          panel(pattern(dots{.dot = solid_dot, .pitch = 14, .height = 6, .shift = 7}),
                {.x = 48, .y = 18}, 2),
          {vary({.kind = continues_lattice, .attr = dot_lattice::shift}, {0}),
           vary({.kind = continues_lattice, .attr = dot_lattice::dot}, {ring_dot, plus_dot})});
    // Patterns that change across the panel: the part of the change that the hole shows,
    // and which way it runs.
    fixed(out,
          panel(pattern(widening_gaps{
                    .gap = 9, .change = 1, .sense = wider_to_the_right, .line_x = 62}),
                {.x = 60, .y = 20}),
          {vary({.kind = changes_across, .attr = gaps::sense}, {narrower_to_the_right}),
           vary({.kind = changes_across, .attr = gaps::gap}, {1, 5})});
    fixed(out,
          panel(pattern(growing_dots{
                    .height = 9, .growth = 2, .rings = rings_in_odd_rows, .column = 3}),
                {.x = 60, .y = 18}, 2),
          {vary({.kind = changes_across, .attr = growing::rings}, {rings_in_even_rows}),
           vary({.kind = changes_across, .attr = growing::height}, {5, 13})});
    fixed(out,
          panel(pattern(growing_squares{.height = 5, .across = 1, .down = 2, .column = 2}),
                {.x = 36, .y = 16}, 3),
          {vary({.kind = changes_across, .attr = growing::down}, {-2}),
           vary({.kind = changes_across, .attr = growing::height}, {9, 13})});
    // Large mirror-symmetric figures that run through the hole: a diamond, a ring, a figure of
    // parts mirrored about an axis.
    fixed(out,
          panel(pattern(diamond_contour{.half_height = 30, .contours = 2, .centre_x = 66}),
                {.x = 72, .y = 20}, 2),
          {vary({.kind = mirrors, .attr = contour::contours}, {1}),
           vary({.kind = mirrors, .attr = contour::size}, {18, 40})});
    fixed(out,
          panel(pattern(ring_contour{.radius = 20, .contours = 2, .centre_x = 64}),
                {.x = 76, .y = 20}, 2),
          {vary({.kind = mirrors, .attr = contour::contours}, {1}),
           vary({.kind = mirrors, .attr = contour::size}, {28, 36})});
    fixed(out,
          panel(pattern(mirror_figure{
                    .partner = mirror_image, .partner_size = 15, .size = 15, .distance = 22}),
                {.x = 84, .y = 36}, 3),
          {vary({.kind = mirrors, .attr = mirror::partner}, {copy, half_turn}),
           vary({.kind = mirrors, .attr = mirror::partner_size}, {11})});
}

void series_b(std::vector<item> &out)
{
    const rule_kind a = analogy;
    // One change: a fill, a size step (the second pair starts at the first pair's size, so
    // that a step and a ratio agree), a mirror image, a quarter turn. The first pair shows a
    // mirror image or a turn on a figure without a symmetry (a flag, an ell with a short
    // foot), where one cannot pass for the other.
    fixed(out,
          pair({.first = fig({.shape = circle, .size = 15, .fill = full_fill}),
                .second = fig({.shape = circle, .size = 15}),
                .third = fig({.shape = square, .size = 15, .fill = full_fill}),
                .fourth = fig({.shape = square, .size = 15})}),
          {vary({.kind = a, .attr = fill_of}, {full_fill}),
           vary({.kind = a, .attr = shape_of}, {circle, triangle})});
    fixed(out,
          pair({.first = fig({.shape = triangle, .size = 15, .fill = full_fill}),
                .second = fig({.shape = triangle, .size = 11, .fill = full_fill}),
                .third = fig({.shape = diamond, .size = 15, .fill = full_fill}),
                .fourth = fig({.shape = diamond, .size = 11, .fill = full_fill})}),
          {vary({.kind = a, .attr = size_of}, {7, 15}),
           vary({.kind = a, .attr = shape_of}, {triangle})});
    fixed(out,
          pair({.first = fig({.shape = flag, .fill = full_fill}),
                .second = fig({.shape = flag, .fill = full_fill, .pose = mirrored}),
                .third = fig({.shape = ell, .fill = full_fill}),
                .fourth = fig({.shape = ell, .fill = full_fill, .pose = mirrored})}),
          {vary({.kind = a, .attr = pose_of}, {upright, 2}),
           vary({.kind = a, .attr = fill_of}, {open_fill})});
    fixed(out,
          pair({.first = fig({.shape = flag, .size = 15, .fill = full_fill}),
                .second = fig({.shape = flag, .size = 15, .fill = full_fill, .pose = 1}),
                .third = fig({.shape = triangle, .size = 11, .fill = full_fill}),
                .fourth = fig({.shape = triangle, .size = 11, .fill = full_fill, .pose = 1})}),
          {vary({.kind = a, .attr = pose_of}, {3, 2}), vary({.kind = a, .attr = size_of}, {15})});
    // Two changes at once.
    fixed(out,
          pair({.first = fig({.shape = square, .size = 7, .fill = full_fill}),
                .second = fig({.shape = square, .size = 15}),
                .third = fig({.shape = circle, .size = 7, .fill = full_fill}),
                .fourth = fig({.shape = circle, .size = 15})}),
          {vary({.kind = a, .attr = size_of}, {7, 11}),
           vary({.kind = a, .attr = fill_of}, {full_fill})});
    // A fill changes from the first figure's to another, and the third starts at the first's
    // fill, so that the change reads one way only.
    fixed(out,
          pair({.first = fig({.shape = ell, .size = 15, .fill = full_fill}),
                .second = fig({.shape = ell, .size = 15, .fill = striped_fill, .pose = 2}),
                .third = fig({.shape = triangle, .size = 15, .fill = full_fill}),
                .fourth = fig({.shape = triangle, .size = 15, .fill = striped_fill, .pose = 2})}),
          {vary({.kind = a, .attr = fill_of}, {full_fill}),
           vary({.kind = a, .attr = pose_of}, {upright, 1})});
    fixed(out,
          pair({.first = fig({.shape = flag, .fill = full_fill}),
                .second = fig({.shape = flag, .fill = striped_fill, .pose = mirrored}),
                .third = fig({.shape = ell, .fill = full_fill, .pose = 1}),
                .fourth =
                    fig({.shape = ell, .fill = striped_fill, .pose = compose_pose(mirrored, 1)})}),
          {vary({.kind = a, .attr = pose_of}, {1, 3}),
           vary({.kind = a, .attr = fill_of}, {full_fill})});
    fixed(out,
          pair({.first = fig({.shape = flag, .size = 15, .fill = full_fill, .pose = 1}),
                .second = fig({.shape = flag, .size = 11, .fill = full_fill, .pose = 2}),
                .third = fig({.shape = ell, .size = 15, .fill = full_fill}),
                .fourth = fig({.shape = ell, .size = 11, .fill = full_fill, .pose = 1})}),
          {vary({.kind = a, .attr = size_of}, {7, 15}), vary({.kind = a, .attr = pose_of}, {3})});
    // A part removed or added, with another change.
    fixed(
        out,
        pair({.first = fig({.shape = square, .size = 15, .fill = striped_fill, .mark = ring}),
              .second = fig({.shape = square, .size = 15}),
              .third = fig({.shape = circle, .size = 15, .fill = striped_fill, .mark = plus_mark}),
              .fourth = fig({.shape = circle, .size = 15})},
             2),
        {vary({.kind = a, .attr = mark_of}, {plus_mark, ring}),
         vary({.kind = a, .attr = fill_of}, {striped_fill})});
    fixed(out,
          pair({.first = fig({.shape = circle, .size = 15}),
                .second = fig({.shape = circle, .size = 11, .mark = dot}),
                .third = fig({.shape = square, .size = 15}),
                .fourth = fig({.shape = square, .size = 11, .mark = dot})},
               2),
          {vary({.kind = a, .attr = mark_of}, {no_mark, ring}),
           vary({.kind = a, .attr = size_of}, {15})});
    fixed(out,
          pair({.first = fig({.shape = circle, .size = 11, .mark = ring}),
                .second = fig({.shape = circle, .size = 15, .mark = dot}),
                .third = fig({.shape = square, .size = 11, .mark = ring}),
                .fourth = fig({.shape = square, .size = 15, .mark = dot})},
               2),
          {vary({.kind = a, .attr = mark_of}, {ring, plus_mark}),
           vary({.kind = a, .attr = size_of}, {11})});
    // A triangle's quarter turn reads the same as its reflection across a diagonal, and the
    // third triangle points the way the first does, so that every reading along the rows or
    // down the columns gives the same answer.
    fixed(out,
          pair({.first = fig({.shape = triangle, .size = 15}),
                .second = fig({.shape = triangle, .size = 15, .pose = 1, .mark = dot}),
                .third = fig({.shape = triangle, .size = 11}),
                .fourth = fig({.shape = triangle, .size = 11, .pose = 1, .mark = dot})},
               2),
          {vary({.kind = a, .attr = mark_of}, {no_mark}),
           vary({.kind = a, .attr = pose_of}, {upright, 3})});
}

void series_c(std::vector<item> &out)
{
    const rule_kind rows = progression_rows, columns = progression_columns, both = progression_both;
    // One attribute steps along each row: the size, the count, the place, the orientation.
    {
        const int shapes[3] = {circle, square, circle},
                  fills[3] = {full_fill, open_fill, open_fill};
        fixed(out, grid([&](int r, int c) {
                  return fig({.shape = shapes[r], .size = 5 + 4 * c, .fill = fills[r]});
              }),
              {vary({.kind = rows, .attr = size_of, .step = 4}, {9}),
               vary({.kind = same_in_rows, .attr = shape_of}, {square}),
               vary({.kind = same_in_rows, .attr = fill_of}, {full_fill})});
    }
    {
        const int shapes[3] = {circle, square, diamond},
                  fills[3] = {full_fill, open_fill, full_fill};
        fixed(out,
              grid(
                  [&](int r, int c) {
                      return fig({.shape = shapes[r], .size = 7, .fill = fills[r], .count = c + 1});
                  },
                  {.parts = 3}),
              {vary({.kind = rows, .attr = count_of, .step = 1}, {4}),
               vary({.kind = same_in_rows, .attr = shape_of}, {square}),
               vary({.kind = same_in_rows, .attr = fill_of}, {open_fill})});
    }
    {
        // Each row at its own height.
        const int fills[3] = {full_fill, open_fill, full_fill},
                  heights[3] = {left, top_left, bottom_left};
        fixed(out, grid([&](int r, int c) {
                  return fig(
                      {.shape = square, .size = 7, .fill = fills[r], .place = heights[r] + c});
              }),
              {vary({.kind = rows, .attr = place_of, .step = 1}, {bottom}),
               vary({.kind = same_in_rows, .attr = fill_of}, {open_fill}),
               vary({.kind = constant, .attr = size_of}, {11})});
    }
    {
        // A quarter turn clockwise.
        const int shapes[3] = {ell, flag, ell}, fills[3] = {full_fill, full_fill, open_fill},
                  start[3] = {0, 1, 3};
        fixed(out, grid([&](int r, int c) {
                  return fig({.shape = shapes[r], .fill = fills[r], .pose = (start[r] + c) & 3});
              }),
              {vary({.kind = rows, .attr = pose_of, .step = 1}, {0}),
               vary({.kind = same_in_rows, .attr = shape_of}, {flag}),
               vary({.kind = same_in_rows, .attr = fill_of}, {full_fill})});
    }
    // Two attributes step along each row.
    {
        // Larger and denser.
        const int shapes[3] = {square, circle, diamond};
        fixed(out, grid([&](int r, int c) {
                  return fig({.shape = shapes[r], .size = 5 + 4 * c, .fill = c});
              }),
              {vary({.kind = rows, .attr = size_of, .step = 4}, {9}),
               vary({.kind = rows, .attr = fill_of, .step = 1}, {striped_fill}),
               vary({.kind = same_in_rows, .attr = shape_of}, {circle})});
    }
    {
        // Turning and denser.
        const int start[3] = {1, 0, 2};
        fixed(out, grid([&](int r, int c) {
                  return fig({.shape = flag, .fill = c, .pose = (start[r] + c) & 3});
              }),
              {vary({.kind = rows, .attr = pose_of, .step = 1}, {3}),
               vary({.kind = rows, .attr = fill_of, .step = 1}, {striped_fill}),
               vary({.kind = constant, .attr = shape_of}, {ell})});
    }
    // One more figure along the rows, the row of them lower down the columns.
    fixed(out,
          grid(
              [&](int r, int c) {
                  return fig({.shape = circle,
                              .size = 7,
                              .fill = full_fill,
                              .count = c + 1,
                              .place = top + 3 * r,
                              .in_a_row = true});
              },
              {.parts = 3, .cell_width = 46}),
          {vary({.kind = rows, .attr = count_of, .step = 1}, {4}),
           vary({.kind = columns, .attr = place_of, .step = 3}, {middle}),
           vary({.kind = constant, .attr = fill_of}, {open_fill})});
    {
        // A step to the right and a quarter turn along each row.
        const int start[3] = {0, 2, 1}, fills[3] = {full_fill, open_fill, full_fill};
        fixed(out,
              grid(
                  [&](int r, int c) {
                      return fig({.shape = ell,
                                  .fill = fills[r],
                                  .pose = (start[r] + c) & 3,
                                  .place = left + c});
                  },
                  {.cell_width = 36}),
              {vary({.kind = rows, .attr = place_of, .step = 1}, {middle}),
               vary({.kind = rows, .attr = pose_of, .step = 1}, {2}),
               vary({.kind = same_in_rows, .attr = fill_of}, {open_fill})});
    }
    // Larger and denser along the rows, further right down the columns.
    fixed(out,
          grid(
              [&](int r, int c) {
                  return fig({.shape = circle, .size = 5 + 4 * c, .fill = c, .place = left + r});
              },
              {.cell_width = 36}),
          {vary({.kind = rows, .attr = size_of, .step = 4}, {9}),
           vary({.kind = rows, .attr = fill_of, .step = 1}, {striped_fill}),
           vary({.kind = columns, .attr = place_of, .step = 1}, {middle})});
    {
        // The wide item: dots counting up along the rows, beside a flag that turns along the
        // rows and grows denser down the columns.
        const int start[3] = {2, 0, 3};
        fixed(out,
              grid(
                  [&](int r, int c) {
                      return beside(
                          fig({.shape = circle, .size = 7, .fill = full_fill, .count = c + 1}),
                          {.shape = flag, .fill = r, .pose = (start[r] + c) & 3});
                  },
                  {.parts = 4, .layout = wide_layout}),
              {vary({.kind = rows, .attr = count_of, .step = 1}, {4}),
               vary({.kind = rows, .attr = pose2_of, .step = 1}, {(start[2] + 1) & 3}),
               vary({.kind = columns, .attr = fill2_of, .step = 1}, {striped_fill})});
    }
    {
        // A step to the right and a quarter turn along each row, denser down the columns.
        const int start[3] = {3, 1, 2};
        fixed(out,
              grid(
                  [&](int r, int c) {
                      return fig(
                          {.shape = ell, .fill = r, .pose = (start[r] + c) & 3, .place = left + c});
                  },
                  {.cell_width = 36}),
              {vary({.kind = rows, .attr = place_of, .step = 1}, {middle}),
               vary({.kind = rows, .attr = pose_of, .step = 1}, {(start[2] + 1) & 3}),
               vary({.kind = columns, .attr = fill_of, .step = 1}, {striped_fill})});
    }
    // An ell walks right along the rows and down the columns, turning one way along the rows
    // and the other way down the columns.
    fixed(out,
          grid(
              [&](int r, int c) {
                  return fig({.shape = ell,
                              .size = 9,
                              .fill = full_fill,
                              .pose = (c - r + 5) & 3,
                              .place = 3 * r + c});
              },
              {.cell_width = 36}),
          {vary({.kind = both, .attr = place_of, .step = 1, .step2 = 3}, {right}),
           vary({.kind = both, .attr = pose_of, .step = 1, .step2 = -1}, {2}),
           vary({.kind = constant, .attr = size_of}, {5})});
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

// Three of the four quarter turns.
std::vector<int> three_poses(rng &g)
{
    std::vector<int> poses = shuffled(g, {0, 1, 2, 3});
    poses.pop_back();
    return poses;
}

// The three marks in a shuffled order.
std::vector<int> three_marks(rng &g)
{
    return shuffled(g, {dot, ring, plus_mark});
}

void series_d(std::vector<item> &out)
{
    const rule_kind d = distribution;
    // One value distributed: the shape, the fill, the count; another to a row.
    drawn(out, 36, [](rng &g, std::vector<varied> &vs) {
        auto shapes = shuffled(g, {circle, square, triangle});
        auto fills = shuffled(g, {open_fill, striped_fill, full_fill});
        item it = grid([&](int r, int c) {
            return fig({.shape = shapes[size_t(latin(0, r, c))], .fill = fills[size_t(r)]});
        });
        vs = {vary({.kind = d, .attr = shape_of}, {other_in_row(g, shapes, 0)}),
              vary({.kind = same_in_rows, .attr = fill_of}, {fills[size_t(g.below(2))]}),
              vary({.kind = constant, .attr = size_of}, {9})};
        return it;
    });
    drawn(out, 37, [](rng &g, std::vector<varied> &vs) {
        auto fills = shuffled(g, {open_fill, striped_fill, full_fill});
        auto shapes = shuffled(g, {circle, square, diamond});
        item it = grid([&](int r, int c) {
            return fig({.shape = shapes[size_t(r)], .fill = fills[size_t(latin(1, r, c))]});
        });
        vs = {vary({.kind = d, .attr = fill_of}, {other_in_row(g, fills, 1)}),
              vary({.kind = same_in_rows, .attr = shape_of}, {shapes[size_t(g.below(2))]}),
              vary({.kind = constant, .attr = size_of}, {9})};
        return it;
    });
    drawn(out, 38, [](rng &g, std::vector<varied> &vs) {
        auto counts = shuffled(g, {1, 2, 3});
        auto shapes = shuffled(g, {circle, square, diamond});
        item it = grid(
            [&](int r, int c) {
                return fig({.shape = shapes[size_t(r)],
                            .size = 7,
                            .fill = full_fill,
                            .count = counts[size_t(latin(0, r, c))]});
            },
            {.parts = 3});
        vs = {vary({.kind = d, .attr = count_of}, {other_in_row(g, counts, 0)}),
              vary({.kind = same_in_rows, .attr = shape_of}, {shapes[size_t(g.below(2))]}),
              vary({.kind = constant, .attr = fill_of}, {open_fill})};
        return it;
    });
    // Two values distributed, each by its own square.
    drawn(out, 139, [](rng &g, std::vector<varied> &vs) {
        auto shapes = shuffled(g, {circle, square, triangle});
        auto fills = shuffled(g, {open_fill, striped_fill, full_fill});
        item it = grid([&](int r, int c) {
            return fig(
                {.shape = shapes[size_t(latin(0, r, c))], .fill = fills[size_t(latin(1, r, c))]});
        });
        vs = {vary({.kind = d, .attr = shape_of}, {other_in_row(g, shapes, 0)}),
              vary({.kind = d, .attr = fill_of}, {other_in_row(g, fills, 1)}),
              vary({.kind = constant, .attr = size_of}, {9})};
        return it;
    });
    drawn(out, 40, [](rng &g, std::vector<varied> &vs) {
        auto shapes = shuffled(g, {circle, square, diamond});
        auto counts = shuffled(g, {1, 2, 3});
        auto fills = shuffled(g, {open_fill, full_fill, full_fill});
        item it = grid(
            [&](int r, int c) {
                return fig({.shape = shapes[size_t(latin(1, r, c))],
                            .size = 7,
                            .fill = fills[size_t(r)],
                            .count = counts[size_t(latin(0, r, c))]});
            },
            {.parts = 3});
        vs = {vary({.kind = d, .attr = shape_of}, {other_in_row(g, shapes, 1)}),
              vary({.kind = d, .attr = count_of}, {other_in_row(g, counts, 0)}),
              vary({.kind = same_in_rows, .attr = fill_of},
                   {fills[2] == open_fill ? full_fill : open_fill})};
        return it;
    });
    // Orientations compare only between figures of one shape.
    drawn(out, 41, [](rng &g, std::vector<varied> &vs) {
        auto poses = three_poses(g);
        auto fills = shuffled(g, {open_fill, striped_fill, full_fill});
        item it = grid([&](int r, int c) {
            return fig({.shape = flag,
                        .fill = fills[size_t(latin(1, r, c))],
                        .pose = poses[size_t(latin(0, r, c))]});
        });
        vs = {vary({.kind = d, .attr = pose_of}, {other_in_row(g, poses, 0)}),
              vary({.kind = d, .attr = fill_of}, {other_in_row(g, fills, 1)}),
              vary({.kind = constant, .attr = shape_of}, {ell})};
        return it;
    });
    // An inner mark distributed with the outer figure, then with the fill.
    drawn(out, 42, [](rng &g, std::vector<varied> &vs) {
        auto shapes = shuffled(g, {circle, square, triangle});
        auto marks = three_marks(g);
        item it = grid(
            [&](int r, int c) {
                return fig({.shape = shapes[size_t(latin(0, r, c))],
                            .mark = marks[size_t(latin(1, r, c))]});
            },
            {.parts = 2});
        vs = {vary({.kind = d, .attr = shape_of}, {other_in_row(g, shapes, 0)}),
              vary({.kind = d, .attr = mark_of}, {other_in_row(g, marks, 1)}),
              vary({.kind = constant, .attr = fill_of}, {striped_fill})};
        return it;
    });
    drawn(out, 43, [](rng &g, std::vector<varied> &vs) {
        auto fills = shuffled(g, {open_fill, striped_fill, full_fill});
        auto marks = three_marks(g);
        auto shapes = shuffled(g, {circle, square, diamond});
        item it = grid(
            [&](int r, int c) {
                return fig({.shape = shapes[size_t(r)],
                            .fill = fills[size_t(latin(0, r, c))],
                            .mark = marks[size_t(latin(1, r, c))]});
            },
            {.parts = 2});
        vs = {vary({.kind = d, .attr = fill_of}, {other_in_row(g, fills, 0)}),
              vary({.kind = d, .attr = mark_of}, {other_in_row(g, marks, 1)}),
              vary({.kind = same_in_rows, .attr = shape_of}, {shapes[size_t(g.below(2))]})};
        return it;
    });
    // Three values distributed, two of them by one square: shape, fill and place; shape,
    // mark and fill; orientation, fill and place; orientation, mark and fill.
    drawn(out, 244, [](rng &g, std::vector<varied> &vs) {
        auto shapes = shuffled(g, {circle, square, diamond});
        auto fills = shuffled(g, {open_fill, striped_fill, full_fill});
        auto places = shuffled(g, {left, middle, right});
        int place_square = g.below(2);
        item it = grid([&](int r, int c) {
            return fig({.shape = shapes[size_t(latin(0, r, c))],
                        .size = 9,
                        .fill = fills[size_t(latin(1, r, c))],
                        .place = places[size_t(latin(place_square, r, c))]});
        });
        vs = {vary({.kind = d, .attr = shape_of}, {other_in_row(g, shapes, 0)}),
              vary({.kind = d, .attr = fill_of}, {other_in_row(g, fills, 1)}),
              vary({.kind = d, .attr = place_of}, {other_in_row(g, places, place_square)})};
        return it;
    });
    drawn(out, 46, [](rng &g, std::vector<varied> &vs) {
        auto shapes = shuffled(g, {circle, square, triangle});
        auto marks = three_marks(g);
        auto fills = shuffled(g, {open_fill, striped_fill, full_fill});
        int fill_square = g.below(2);
        item it = grid(
            [&](int r, int c) {
                return fig({.shape = shapes[size_t(latin(0, r, c))],
                            .fill = fills[size_t(latin(fill_square, r, c))],
                            .mark = marks[size_t(latin(1, r, c))]});
            },
            {.parts = 2});
        vs = {vary({.kind = d, .attr = shape_of}, {other_in_row(g, shapes, 0)}),
              vary({.kind = d, .attr = mark_of}, {other_in_row(g, marks, 1)}),
              vary({.kind = d, .attr = fill_of}, {other_in_row(g, fills, fill_square)})};
        return it;
    });
    drawn(out, 45, [](rng &g, std::vector<varied> &vs) {
        auto poses = three_poses(g);
        auto fills = shuffled(g, {open_fill, striped_fill, full_fill});
        auto places = shuffled(g, {left, middle, right});
        int place_square = g.below(2);
        item it = grid([&](int r, int c) {
            return fig({.shape = triangle,
                        .size = 9,
                        .fill = fills[size_t(latin(1, r, c))],
                        .pose = poses[size_t(latin(0, r, c))],
                        .place = places[size_t(latin(place_square, r, c))]});
        });
        vs = {vary({.kind = d, .attr = pose_of}, {other_in_row(g, poses, 0)}),
              vary({.kind = d, .attr = fill_of}, {other_in_row(g, fills, 1)}),
              vary({.kind = d, .attr = place_of}, {other_in_row(g, places, place_square)})};
        return it;
    });
    drawn(out, 47, [](rng &g, std::vector<varied> &vs) {
        auto poses = three_poses(g);
        auto marks = three_marks(g);
        auto fills = shuffled(g, {open_fill, striped_fill, full_fill});
        int fill_square = g.below(2);
        item it = grid(
            [&](int r, int c) {
                return fig({.shape = triangle,
                            .fill = fills[size_t(latin(fill_square, r, c))],
                            .pose = poses[size_t(latin(0, r, c))],
                            .mark = marks[size_t(latin(1, r, c))]});
            },
            {.parts = 2});
        vs = {vary({.kind = d, .attr = pose_of}, {other_in_row(g, poses, 0)}),
              vary({.kind = d, .attr = mark_of}, {other_in_row(g, marks, 1)}),
              vary({.kind = d, .attr = fill_of}, {other_in_row(g, fills, fill_square)})};
        return it;
    });
}

// A stroke item: the strokes in use split into three groups, each combined by the rule
// given for it. Where the operations differ, each goes with one kind of stroke (the frame's
// edges, the strokes inside them), given as the groups; otherwise the split is drawn.
void stroke_item(std::vector<item> &out, int seed, std::vector<int> used,
                 std::vector<rule_kind> kinds, std::vector<int> groups = {})
{
    drawn(out, seed, [used, kinds, groups](rng &g, std::vector<varied> &vs) {
        std::vector<int> s = used;
        g.shuffle(s);
        int group[3] = {0, 0, 0};
        for (size_t i = 0; i < s.size(); i++)
            group[i % 3] |= s[i];
        for (size_t k = 0; k < groups.size(); k++)
            group[k] = groups[k];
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
                c |= combine(operation_of(kinds[size_t(k)]), a[r], b[r]) & group[k];
            return c;
        };
        item it = grid(
            [&](int r, int c) {
                return strokes(c == 0 ? a[r] : c == 1 ? b[r] : result(r));
            },
            {.parts = int(used.size())});
        vs.clear();
        for (int r = 0; r < 3; r++)
            if (!a[r] || !b[r] || !result(r) || a[r] == b[r])
                return it;
        // The complete rows leave the strokes of each operation that one operation alone.
        for (int k = 0; k < 3; k++) {
            int same = 0;
            for (int j = 0; j < 3; j++)
                same |= kinds[size_t(j)] == kinds[size_t(k)] ? group[j] : 0;
            int fitting = 0;
            for (int op = 0; op < operation_count; op++) {
                bool fits = true;
                for (int r = 0; r < 2; r++)
                    fits &= (combine(operation(op), a[r], b[r]) & same) == (result(r) & same);
                fitting += fits;
            }
            if (fitting != 1)
                return it;
        }
        // Each group's alternative is what another operation gives, or what the cells above
        // in the third column hold.
        for (int k = 0; k < 3; k++) {
            int right = result(2) & group[k];
            std::vector<int> others;
            for (int op = 0; op < operation_count; op++)
                others.push_back(combine(operation(op), a[2], b[2]) & group[k]);
            others.push_back(result(0) & group[k]);
            others.push_back(result(1) & group[k]);
            std::vector<int> usable;
            for (int o : others)
                if (o != right && std::find(usable.begin(), usable.end(), o) == usable.end())
                    usable.push_back(o);
            if (usable.empty()) {
                vs.clear();
                return it;
            }
            attribute at{f_strokes, nominal, uint16_t(group[k])};
            vs.push_back(vary({.kind = kinds[size_t(k)], .attr = at},
                              {usable[size_t(g.below(int(usable.size())))]}));
        }
        return it;
    });
}

void series_e(std::vector<item> &out)
{
    const int inside_bars = bar_across | bar_down;
    std::vector<int> edges = {edge_top, edge_bottom, edge_left, edge_right};
    auto with = [](std::vector<int> v, std::initializer_list<int> more) {
        v.insert(v.end(), more);
        return v;
    };
    std::vector<int> edges_bars = with(edges, {bar_across, bar_down});
    std::vector<int> edges_diagonals = with(edges, {slash_down, slash_up});
    std::vector<int> edges_bars_ring = with(edges_bars, {centre_ring});
    // Within each operation, more kinds of stroke; never the bars or the ring with the
    // diagonals, which would crowd the middle.
    stroke_item(out, 48, edges, {unite, unite, unite});
    stroke_item(out, 49, edges_bars, {unite, unite, unite});
    stroke_item(out, 50, edges_bars_ring, {unite, unite, unite});
    stroke_item(out, 51, edges, {subtract, subtract, subtract});
    stroke_item(out, 52, edges_diagonals, {subtract, subtract, subtract});
    stroke_item(out, 53, edges_bars_ring, {subtract, subtract, subtract});
    stroke_item(out, 54, edges, {intersect, intersect, intersect});
    stroke_item(out, 55, edges_bars, {intersect, intersect, intersect});
    stroke_item(out, 56, edges_bars_ring, {intersect, intersect, intersect});
    stroke_item(out, 57, edges_diagonals, {exclude, exclude, exclude});
    stroke_item(out, 58, edges_bars_ring, {exclude, exclude, exclude});
    // The frame's edges by one operation, the bars and the ring inside them by another.
    stroke_item(out, 59, edges_bars_ring, {exclude, exclude, unite},
                {edge_top | edge_bottom, edge_left | edge_right, inside_bars | centre_ring});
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
