#include "item.h"

#include <stdlib.h>

#include "figures.h"

int compose_pose(int a, int b)
{
    int ma = a >> 2 & 1, ra = a & 3, mb = b >> 2 & 1, rb = b & 3;
    int r = (ra + (ma ? -rb : rb) + 8) & 3;
    return (ma ^ mb) << 2 | r;
}

int inverse_pose(int a)
{
    return a & 4 ? a : (4 - a) & 3;
}

int combine(operation op, int a, int b)
{
    switch (op) {
    case union_of: return a | b;
    case first_minus_second: return a & ~b;
    case second_minus_first: return b & ~a;
    case intersection: return a & b;
    default: return a ^ b;
    }
}

operation operation_of(rule_kind kind)
{
    return kind == unite    ? union_of
        : kind == subtract  ? first_minus_second
        : kind == intersect ? intersection
                            : exclusive_or;
}

namespace {

// The value one step on: a number plus the step, a pose turned by quarter turns.
int stepped(const attribute &a, int value, int step)
{
    return a.kind == pose_value ? compose_pose((step + 8) & 3, value) : value + step;
}

struct grid {
    const item &it;
    const cell &candidate;
    const cell &at(int r, int c) const
    {
        size_t i = size_t(r * it.cols + c);
        return i + 1 == it.problem.size() ? candidate : it.problem[i];
    }
};

bool analogous(const attribute &a, int first, int second, int third, int fourth)
{
    switch (a.kind) {
    case ordinal:
        return fourth - third == second - first;
    case pose_value:
        return fourth == compose_pose(compose_pose(second, inverse_pose(first)), third);
    default:
        // By name: what stays stays, what the first turned into the third turns into too,
        // and a part that goes (value 0) goes.
        if (first == second)
            return fourth == third;
        if (third == first)
            return fourth == second;
        return second == 0 && fourth == 0;
    }
}

}

int value_of(const cell &c, const attribute &a)
{
    int v = c.v[a.f];
    return a.group ? v & a.group : v;
}

void set_value(cell &c, const attribute &a, int value)
{
    int &v = c.v[a.f];
    v = a.group ? (v & ~a.group) | (value & a.group) : value;
}

bool rule_holds(const item &it, const rule &r, const cell &candidate)
{
    grid g{it, candidate};
    auto val = [&](int row, int col) { return value_of(g.at(row, col), r.attr); };
    switch (r.kind) {
    case continues:
    case continues_lattice:
    case changes_across:
    case mirrors:
    case along_diagonals:
        return val(0, 1) == val(0, 0);
    case analogy:
        return analogous(r.attr, val(0, 0), val(0, 1), val(1, 0), val(1, 1));
    case constant:
        for (int i = 0; i < it.rows; i++)
            for (int j = 0; j < it.cols; j++)
                if (val(i, j) != val(0, 0))
                    return false;
        return true;
    case same_in_rows:
    case same_in_columns:
        for (int i = 0; i < it.rows; i++)
            for (int j = 0; j < it.cols; j++)
                if (val(i, j) != (r.kind == same_in_rows ? val(i, 0) : val(0, j)))
                    return false;
        return true;
    case progression_rows:
    case progression_columns:
    case progression_both: {
        int across = r.kind == progression_columns ? 0 : r.step;
        int down = r.kind == progression_rows ? 0
            : r.kind == progression_columns   ? r.step
                                              : r.step2;
        bool rows_free = r.kind == progression_rows, cols_free = r.kind == progression_columns;
        for (int i = 0; i < it.rows; i++)
            for (int j = 0; j < it.cols; j++) {
                if (j > 0 && !cols_free && val(i, j) != stepped(r.attr, val(i, j - 1), across))
                    return false;
                if (i > 0 && !rows_free && val(i, j) != stepped(r.attr, val(i - 1, j), down))
                    return false;
            }
        return true;
    }
    case distribution:
        // Three different values in the first row, and each of them in every row and column.
        if (val(0, 0) == val(0, 1) || val(0, 1) == val(0, 2) || val(0, 0) == val(0, 2))
            return false;
        for (int j = 0; j < 3; j++)
            for (int i = 0; i < 3; i++) {
                bool in_row = false, in_col = false;
                for (int k = 0; k < 3; k++) {
                    in_row |= val(i, k) == val(0, j);
                    in_col |= val(k, i) == val(0, j);
                }
                if (!in_row || !in_col)
                    return false;
            }
        return true;
    case unite:
    case subtract:
    case intersect:
    case exclude:
        for (int i = 0; i < it.rows; i++)
            if (val(i, 2) != (combine(operation_of(r.kind), val(i, 0), val(i, 1)) & r.attr.group))
                return false;
        return true;
    }
    return false;
}

std::vector<rule> readings(const attribute &a)
{
    std::vector<rule> out;
    for (rule_kind kind : {constant, same_in_rows, same_in_columns, distribution})
        out.push_back({.kind = kind, .attr = a});
    if (a.f == f_strokes)
        for (rule_kind kind : {unite, subtract, intersect, exclude})
            out.push_back({.kind = kind, .attr = a});
    if (a.kind == nominal)
        return out;
    // Sizes step by four pixels; places by one across and three down.
    int unit = a.f == f_size || a.f == f_size2 ? 4 : 1;
    std::vector<int> steps = {-2 * unit, -unit, unit, 2 * unit};
    if (a.f == f_place)
        steps.insert(steps.end(), {-3, 3});
    for (int step : steps) {
        out.push_back({.kind = progression_rows, .attr = a, .step = step});
        out.push_back({.kind = progression_columns, .attr = a, .step = step});
        for (int step2 : steps)
            out.push_back({.kind = progression_both, .attr = a, .step = step, .step2 = step2});
    }
    return out;
}

namespace {

struct layout_geometry {
    int content_w, content_h;
    const int *centres;     // option centres across
    int per_row;
    int upper_top, upper_bottom, lower_top, lower_bottom;
};

const int six_centres[3] = {111, 181, 251};
const int eight_centres[4] = {81, 151, 221, 281};
const int wide_centres[4] = {51, 131, 201, 271};

// The option rows stop a pixel short of the lower markers' margins.
layout_geometry geometry(const item &it)
{
    switch (it.layout) {
    case panel_layout: return {hole_width, hole_height, six_centres, 3, 86, 114, 120, 147};
    case pair_layout: return {44, 26, six_centres, 3, 86, 114, 120, 147};
    case grid_layout: return {it.cell_w, 21, eight_centres, 4, 86, 114, 120, 147};
    default: return {60, 21, wide_centres, 4, 87, 120, 127, 159};
    }
}

}

box problem_cell(const item &it, int r, int c)
{
    layout_geometry g = geometry(it);
    int grid_w = it.cols * (g.content_w + 1) + 1;
    int x0 = 160 - grid_w / 2, y0 = it.rows == 3 ? 10 : 16;
    return {x0 + 1 + c * (g.content_w + 1), y0 + 1 + r * (g.content_h + 1), g.content_w,
            g.content_h};
}

namespace {

box grown(box b, int by)
{
    return {b.x - by, b.y - by, b.w + 2 * by, b.h + 2 * by};
}

}

box option_frame(const item &it, int option)
{
    layout_geometry g = geometry(it);
    int k = option - 1;
    int w = g.content_w + 2, h = g.content_h + 2;
    bool upper = k < g.per_row;
    int top = upper ? g.upper_top : g.lower_top, bottom = upper ? g.upper_bottom : g.lower_bottom;
    return {g.centres[k % g.per_row] - w / 2, top + (bottom - top + 1 - h) / 2, w, h};
}

box option_content(const item &it, int option)
{
    return grown(option_frame(it, option), -1);
}

canvas draw_item(const item &it)
{
    canvas c;
    if (it.layout == panel_layout) {
        canvas panel = render_pattern(it.problem[0], panel_box.w, panel_box.h);
        copy_part(c, panel_box, panel, 0, 0);
        frame_rect(c, grown(panel_box, 1));
        box hole = {panel_box.x + it.hole_x, panel_box.y + it.hole_y, hole_width, hole_height};
        fill_rect(c, grown(hole, 1), 0);
        frame_rect(c, grown(hole, 1));
        for (size_t k = 0; k < it.options.size(); k++) {
            int option = int(k) + 1;
            frame_rect(c, option_frame(it, option));
            canvas p = render_pattern(it.options[k], panel_box.w, panel_box.h);
            copy_part(c, option_content(it, option), p, it.hole_x, it.hole_y);
        }
        return c;
    }
    for (int r = 0; r < it.rows; r++)
        for (int col = 0; col < it.cols; col++) {
            box b = problem_cell(it, r, col);
            frame_rect(c, grown(b, 1));
            if (r * it.cols + col + 1 < int(it.problem.size()))
                draw_cell(c, b, it.problem[size_t(r * it.cols + col)]);
        }
    for (size_t k = 0; k < it.options.size(); k++) {
        int option = int(k) + 1;
        frame_rect(c, option_frame(it, option));
        draw_cell(c, option_content(it, option), it.options[k]);
    }
    return c;
}

namespace {

// How hard a rule is to see: a value that stays costs nothing beside the rules that change;
// a pattern that continues, one that continues across and down, a step along a row, a
// figure mirrored through the hole, a distribution of three values, a change across a
// panel (its rate to be carried into the hole), steps both ways and the combinations of
// figures are each harder; hardest of all a lattice in no repeating order along its rows,
// followed along its diagonals from outside the hole into every cell. Orientations,
// places and inner marks are harder to follow than sizes, fills and counts.
int weight(const item &it, const rule &r)
{
    int harder =
        r.attr.f == f_pose || r.attr.f == f_pose2 || r.attr.f == f_place || r.attr.f == f_mark ? 1
                                                                                               : 0;
    switch (r.kind) {
    case constant:
    case same_in_rows:
    case same_in_columns:
        return 0;
    case continues:
        return 1;
    case continues_lattice:
        return 2;
    case progression_rows:
    case progression_columns:
        return 2 + harder;
    case mirrors:
    case distribution:
        return 3 + harder;
    case changes_across:
    case progression_both:
        return 4 + harder;
    case along_diagonals:
        return 8;
    case analogy: {
        // What the first pair shows: nothing changes; the fill changes; the size steps or a
        // part comes or goes; the figure is mirrored or turned half way, or a part is swapped
        // for another; it is turned a quarter (a part that comes or goes is seen as readily
        // as a size step: the blind solvers put such items above the turns).
        int first = value_of(it.problem[0], r.attr), second = value_of(it.problem[1], r.attr);
        if (first == second)
            return 0;
        if (r.attr.f == f_mark)
            return first != no_mark && second != no_mark ? 3 : 2;
        if (r.attr.kind == pose_value)
            return compose_pose(second, inverse_pose(first)) & 1 ? 4 : 3;
        return r.attr.f == f_size ? 2 : 1;
    }
    case unite:
        return 4;
    case subtract:
        return 5;
    case intersect:
        return 6;
    case exclude:
        return 7;
    }
    return 0;
}

bool runs_down(const rule &r)
{
    return r.kind == progression_columns || r.kind == progression_both || r.kind == distribution ||
           r.kind == continues_lattice || r.kind == same_in_columns ||
           r.kind == along_diagonals;
}

}

int complexity(const item &it, const canvas &picture)
{
    int index = 0, changes = 0;
    bool mixed = false;
    for (const rule &r : it.rules) {
        index += 10000 * weight(it, r) + (runs_down(r) ? 3000 : 0);
        mixed |= r.kind != it.rules[0].kind && r.kind >= unite && it.rules[0].kind >= unite;
        changes += weight(it, r) > 0;
    }
    // Two operations in one item are harder than either, and so are two changes of an
    // analogy at once; a pattern or a matrix is harder with each attribute that must be
    // carried beyond two.
    index += mixed ? 60000 : 0;
    bool analogies = it.layout == pair_layout;
    index += changes > 1 && analogies ? 30000 * (changes - 1) : 0;
    index += changes > 2 && !analogies ? 30000 * (changes - 2) : 0;
    // Where the two figures of a cell each change by rules of their own, a reader must keep
    // apart which rule belongs to which figure, as with the kinds of strokes of two
    // operations.
    // The more so where one attribute of both figures changes, by two rules.
    auto second_figure = [](field f) { return f >= f_shape2 && f <= f_pose2; };
    bool first_changes = false, second_changes = false, one_attribute_both = false;
    for (size_t k = 0; k < it.rules.size(); k++) {
        const rule &r = it.rules[k];
        bool changing = weight(it, r) > 0 && it.levels[k].size() > 1;
        (second_figure(r.attr.f) ? second_changes : first_changes) |= changing;
        for (size_t j = 0; j < it.rules.size() && changing; j++)
            one_attribute_both |= second_figure(it.rules[j].attr.f) &&
                it.rules[j].attr.f - f_shape2 == r.attr.f - f_shape && weight(it, it.rules[j]) > 0;
    }
    index += first_changes && second_changes ? 40000 : 0;
    index += one_attribute_both ? 20000 : 0;
    // More figures in a cell are harder to compare; in a combination each stroke that a cell
    // may hold is one more to carry through the operation, and weighs like a harder one.
    bool combined = it.problem[0].v[f_strokes] & stroke_cell;
    index += (combined ? 20000 : 1000) * it.parts;
    // The nearer a distractor looks to the answer, the harder.
    int nearest = 999;
    box answer = option_content(it, it.answer);
    for (size_t k = 1; k <= it.options.size(); k++)
        if (int(k) != it.answer) {
            int d = visible_difference(picture, answer, picture, option_content(it, int(k)));
            nearest = d < nearest ? d : nearest;
        }
    return index + 999 - nearest;
}
