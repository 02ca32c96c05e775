// The helpers of the five series: cells from figures and strokes, the options of an item
// from its varied attributes, the faults that send a draw back, and the layouts.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <string>

#include "driver/driver.h"
#include "series.h"

namespace series {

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

varied vary(rule r, std::vector<int> instead)
{
    return {r, instead};
}

namespace {

const uint64_t base_seed = 0x5eed0fa11;

// Three attributes of two values each give eight combinations, two more than six options
// hold. Six of them keep, for each of the first two attributes, three options on either value,
// and give each attribute a distractor wrong in it alone; the last attribute's right value
// is in four options. Where every distractor is wrong in one attribute alone, the answer
// would be the one option sharing most with all the others.
bool six_of_eight(const std::vector<int> &combo)
{
    return !(combo[2] && (combo[0] || combo[1])) || (combo[0] && combo[1]);
}

// The options: every combination of right and alternative values, or six of the eight, the
// all-right one where the key puts the answer, the others in a shuffled order.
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
    bool six = it.layout == panel_layout || it.layout == pair_layout;
    if (six && combos.size() == 8 && it.levels.size() == 3)
        combos.erase(std::remove_if(combos.begin(), combos.end(),
                                    [](const std::vector<int> &c) { return !six_of_eight(c); }),
                     combos.end());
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

// A figure's fill reads on it: hatching on a figure high enough for three stripes, a mark on
// a filled figure with fill left around its window.
std::string fill_fault(const cell &k)
{
    const auto &v = k.v;
    if (v[f_strokes] & stroke_cell || v[f_pattern] || v[f_shape] == no_shape)
        return "";
    auto least = [](int shape) {
        return shape == circle || shape == square ? least_striped_round : least_striped;
    };
    if (v[f_fill] == striped_fill && v[f_size] < least(v[f_shape]))
        return "a striped figure too small for its stripes";
    if (v[f_shape2] != no_shape && v[f_fill2] == striped_fill && v[f_size2] < least(v[f_shape2]))
        return "a striped figure too small for its stripes";
    if (v[f_mark] != no_mark && v[f_fill] != open_fill && v[f_size] < least_marked)
        return "a filled figure too small for its mark's window";
    return "";
}

// Each stroke inside a stroke cell's frame (a bar, a diagonal, the ring) ends a gap of at
// least least_seen_shift blank pixels short of the line of every frame edge, drawn or not,
// so that no end of it reads as an edge, nor runs into one.
std::string gap_fault(const cell &k, box b)
{
    int inside = k.v[f_strokes] & ~frame_edges & ~stroke_cell;
    if (!(k.v[f_strokes] & stroke_cell) || !inside)
        return "";
    const box at = {0, 0, b.w, b.h};
    auto drawing = [&](int strokes) {
        cell only = k;
        only.v[f_strokes] = stroke_cell | strokes;
        canvas c(b.w, b.h);
        draw_cell(c, at, only);
        return c;
    };
    canvas inner = drawing(inside);
    for (int edge : {edge_top, edge_bottom, edge_left, edge_right}) {
        box line = ink_box(drawing(edge), at);
        bool across = edge == edge_top || edge == edge_bottom;
        for (int y = 0; y < b.h; y++)
            for (int x = 0; x < b.w; x++) {
                int from = across ? y : x, first = across ? line.y : line.x,
                    last = first + (across ? line.h : line.w) - 1;
                if (inner.at(x, y) && std::max(first - from, from - last) - 1 < least_seen_shift)
                    return "a stroke inside the frame comes too near an edge's line";
            }
    }
    return "";
}

// The distractors that differ from the answer in one place or size alone differ by a step
// seen at a glance; in a periodic pattern, no distractor is the panel itself at another
// phase, which only its alignment at the hole's edges tells apart.
std::string step_fault(const item &it, const canvas &picture)
{
    const cell &right = it.problem.back();
    // Ink boxes from the top-left corner of their option's content.
    auto ink_of = [&](int o) {
        box content = option_content(it, o), b = ink_box(picture, content);
        return box{b.x - content.x, b.y - content.y, b.w, b.h};
    };
    box answer = ink_of(it.answer);
    for (int o = 1; o <= int(it.options.size()); o++) {
        if (o == it.answer)
            continue;
        const cell &other = it.options[size_t(o - 1)];
        int differing = 0;
        field f = field_count;
        for (const rule &r : it.rules)
            if (value_of(other, r.attr) != value_of(right, r.attr)) {
                differing++;
                f = r.attr.f;
            }
        box b = ink_of(o);
        int dx = abs(b.x - answer.x) + abs(b.x + b.w - answer.x - answer.w),
            dy = abs(b.y - answer.y) + abs(b.y + b.h - answer.y - answer.h);
        if (differing == 1 && f == f_place && std::max(dx, dy) < 2 * least_step)
            return "option " + std::to_string(o) + " stands too near the answer's place";
        int low = std::min(b.h, answer.h), high = std::max(b.h, answer.h);
        if (differing == 1 && (f == f_size || f == f_size2) &&
            high * size_ratio_den < low * size_ratio_num)
            return "option " + std::to_string(o) + " is too near the answer's size";
    }
    bool periodic = false;
    for (const rule &r : it.rules)
        periodic |= r.kind == continues || r.kind == continues_lattice;
    if (!periodic)
        return "";
    canvas panel = render_pattern(right, panel_box.w, panel_box.h);
    for (int o = 1; o <= int(it.options.size()); o++) {
        if (o == it.answer)
            continue;
        box b = option_content(it, o);
        for (int y = 0; y + b.h <= panel_box.h; y++)
            for (int x = 0; x + b.w <= panel_box.w; x++)
                if (difference(picture, b, panel, {x, y, b.w, b.h}) < least_difference)
                    return "option " + std::to_string(o) + " is the panel at another phase";
    }
    return "";
}

// A lattice followed along its diagonals shows each diagonal that crosses the hole in two
// whole cells of the panel at least, outside the hole, on the hole's cells: the hole's
// edges on the lattice's cells, so that each option holds whole figures.
std::string diagonal_fault(const item &it)
{
    bool diagonal = false;
    for (const rule &r : it.rules)
        diagonal |= r.kind == along_diagonals;
    if (!diagonal)
        return "";
    if (it.hole_x % diagonal_pitch_x || it.hole_y % diagonal_pitch_y)
        return "the hole cuts the lattice's figures";
    int cols = panel_box.w / diagonal_pitch_x, rows = panel_box.h / diagonal_pitch_y;
    int c0 = it.hole_x / diagonal_pitch_x, r0 = it.hole_y / diagonal_pitch_y;
    int c1 = c0 + hole_width / diagonal_pitch_x, r1 = r0 + hole_height / diagonal_pitch_y;
    auto shown = [&](int c, int r) {
        bool in_hole = c >= c0 && c < c1 && r >= r0 && r < r1;
        return c >= 0 && r >= 0 && c < cols && r < rows && !in_hole;
    };
    for (int r = r0; r < r1; r++)
        for (int c = c0; c < c1; c++)
            for (int dr : {-1, 1}) {
                int seen = 0;
                for (int k = -rows; k <= rows; k++)
                    seen += shown(c + k, r + k * dr);
                if (seen < 2)
                    return "a diagonal through the hole shows too little of itself";
            }
    return "";
}

// Where the two figures of a cell change in one attribute, each by a rule of its own, the
// complete rows show the two rules apart: the one figure's value never fixes the other's,
// value for value, or the two read as one rule on a figure of two parts and the item asks
// less than its rules say.
std::string coupling_fault(const item &it)
{
    const char *names[] = {"shapes", "sizes", "fills", "counts", "orientations"};
    for (int f = f_shape; f <= f_pose; f++) {
        int f2 = f - f_shape + f_shape2;
        bool first = false, second = false;
        for (const rule &r : it.rules) {
            first |= r.attr.f == f && r.kind != constant;
            second |= r.attr.f == f2 && r.kind != constant;
        }
        if (!first || !second)
            continue;
        std::map<int, int> to_second, to_first;
        bool one_way = true, other_way = true;
        for (const cell &k : it.problem) {
            int a = k.v[size_t(f)], b = k.v[size_t(f2)];
            one_way &= to_second.emplace(a, b).first->second == b;
            other_way &= to_first.emplace(b, a).first->second == a;
        }
        if (one_way || other_way)
            return std::string("the two figures' ") + names[f - f_shape] + " change together";
    }
    return "";
}

}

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
    if (std::string why = coupling_fault(it); !why.empty())
        return why;
    // Each rule is needed: some distractor breaks it alone, so that the rules a reader finds
    // easy never leave the answer standing without the others.
    for (size_t i = 0; i < it.rules.size(); i++) {
        bool alone = false;
        for (const cell &o : it.options) {
            int wrong = 0;
            for (const rule &r : it.rules)
                wrong += value_of(o, r.attr) != value_of(right, r.attr);
            alone |= wrong == 1 &&
                value_of(o, it.rules[i].attr) != value_of(right, it.rules[i].attr);
        }
        if (!alone)
            return "no distractor breaks rule " + std::to_string(i) + " alone";
    }
    for (const std::vector<cell> *cells : {&it.problem, &it.options})
        for (const cell &k : *cells)
            if (std::string why = fill_fault(k); !why.empty())
                return why;
    if (right.v[f_strokes] & stroke_cell) {
        for (int k = 0; k < int(it.problem.size()); k++)
            if (std::string why = gap_fault(it.problem[size_t(k)],
                                            problem_cell(it, k / it.cols, k % it.cols));
                !why.empty())
                return "cell " + std::to_string(k + 1) + ": " + why;
        for (int o = 1; o <= int(it.options.size()); o++)
            if (std::string why = gap_fault(it.options[size_t(o - 1)], option_content(it, o));
                !why.empty())
                return "option " + std::to_string(o) + ": " + why;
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
        // Where two operations share an item, a reader who applies one of them, or any other,
        // to every stroke finds no option to choose: the complete rows refute such a reading
        // only on a close look, and an option that fits it reads as a second answer.
        int used = 0;
        bool mixed = false;
        for (const rule &r : it.rules) {
            used |= r.attr.group;
            mixed |= r.kind != it.rules[0].kind;
        }
        // And the complete rows show each operation plainly: among its strokes, one in the
        // first cell only, one in the second only and one in both (a set whose kept strokes
        // are never shown reads as dropped).
        for (size_t i = 0; i < it.rules.size() && mixed; i++) {
            int these = 0, seen = 0;
            for (const rule &r : it.rules)
                these |= r.kind == it.rules[i].kind ? r.attr.group : 0;
            for (int row : {0, 3})
                for (int bit = 1; bit < stroke_cell; bit <<= 1)
                    if (bit & these)
                        seen |= 1 << ((it.problem[size_t(row)].v[f_strokes] & bit ? 1 : 0) +
                                      (it.problem[size_t(row) + 1].v[f_strokes] & bit ? 2 : 0));
            if ((seen & 0xe) != 0xe)
                return "rule " + std::to_string(i) + "'s strokes do not show every case";
        }
        int a = it.problem[6].v[f_strokes], b = it.problem[7].v[f_strokes];
        for (int op = 0; op < operation_count && mixed; op++)
            for (size_t k = 0; k < it.options.size(); k++)
                if (int(k) + 1 != it.answer &&
                    (it.options[k].v[f_strokes] & used) == (combine(operation(op), a, b) & used))
                    return "option " + std::to_string(k + 1) +
                        " is one operation applied to every stroke";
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
    if (std::string why = step_fault(it, picture); !why.empty())
        return why;
    if (std::string why = diagonal_fault(it); !why.empty())
        return why;
    // An operation on strokes leaves the answer few or many of them, and two figures of a
    // cell cross their fills and shapes; the answer is not the one option of the least ink
    // or of the most, which a reader of the options alone would choose.
    if (right.v[f_strokes] & stroke_cell || right.v[f_shape2] != no_shape) {
        auto ink = [&](int o) {
            return difference(picture, option_content(it, o), canvas(), option_content(it, o));
        };
        int less = 0, more = 0;
        for (int o = 1; o <= n; o++) {
            less += ink(o) <= ink(it.answer) && o != it.answer;
            more += ink(o) >= ink(it.answer) && o != it.answer;
        }
        if (!less || !more)
            return "the answer alone has the least ink or the most";
    }
    return "";
}

namespace {

[[noreturn]] void refuse(const item &it, const std::string &why)
{
    fprintf(stderr, "item %c%d: %s\n", 'A' + it.index / 12, it.index % 12 + 1, why.c_str());
    exit(1);
}

rng seeded(int index)
{
    return rng(base_seed + uint64_t(index) * 0x10001);
}

}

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


item panel(cell p, hole h, int parts)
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


item pair(const pair_cells &cells, int parts)
{
    item it;
    it.layout = pair_layout;
    it.rows = 2;
    it.cols = 2;
    it.problem = {cells.first, cells.second, cells.third, cells.fourth};
    it.parts = parts;
    return it;
}


item grid(const std::function<cell(int, int)> &f, grid_shape shape)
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

int latin(int square, int r, int c)
{
    return square == 0 ? (r + c) % 3 : (r + 2 * c) % 3;
}

std::vector<int> shuffled(rng &g, std::vector<int> v)
{
    g.shuffle(v);
    return v;
}

int other_in_row(rng &g, const std::vector<int> &values, int square)
{
    return values[size_t(latin(square, 2, g.below(2)))];
}

std::vector<int> three_poses(rng &g)
{
    std::vector<int> poses = shuffled(g, {0, 1, 2, 3});
    poses.pop_back();
    return poses;
}

std::vector<int> three_marks(rng &g)
{
    return shuffled(g, {dot, ring, plus_mark});
}

}

std::vector<item> build_items()
{
    std::vector<item> items;
    series::series_a(items);
    series::series_b(items);
    series::series_c(items);
    series::series_d(items);
    series::series_e(items);
    return items;
}
