// Series E: 3 x 3 combinations of stroke sets, the third column from the first two.
#include "series.h"

#include <algorithm>

namespace series {

namespace {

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
        // So do the complete rows on each kind of stroke alone, the frame's top and bottom,
        // its sides and the strokes inside it: none of them is left to be inferred from the
        // others, nor reads as copied from the first or the second cell.
        int all = 0;
        for (int bit : used)
            all |= bit;
        for (int kind : {edge_top | edge_bottom, edge_left | edge_right, ~frame_edges}) {
            int these = kind & all, fitting = 0;
            bool first = true, second = true;
            for (int r = 0; r < 2; r++) {
                first &= (result(r) & these) == (a[r] & these);
                second &= (result(r) & these) == (b[r] & these);
            }
            for (int op = 0; op < operation_count && these; op++) {
                bool fits = true;
                for (int r = 0; r < 2; r++)
                    fits &= (combine(operation(op), a[r], b[r]) & these) == (result(r) & these);
                fitting += fits;
            }
            if (these && (fitting != 1 || first || second))
                return it;
        }
        // Where two operations meet, each complete row shows where they part on the strokes
        // of each, so that no row reads as one operation with exceptions; and no group's
        // strokes read as copied from the first or the second cell.
        bool mixed = false;
        for (int k = 0; k < 3; k++)
            mixed |= kinds[size_t(k)] != kinds[0];
        for (int k = 0; k < 3 && mixed; k++) {
            bool first = true, second = true;
            for (int r = 0; r < 2; r++) {
                first &= (result(r) & group[k]) == (a[r] & group[k]);
                second &= (result(r) & group[k]) == (b[r] & group[k]);
                for (int j = 0; j < 3; j++)
                    if (!((combine(operation_of(kinds[size_t(j)]), a[r], b[r]) ^ result(r)) &
                          group[k]) && kinds[size_t(j)] != kinds[size_t(k)])
                        return it;
            }
            if (first || second)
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


}

void series_e(std::vector<item> &out)
{
    // An element is one stroke, in every item: a cross of two bars or of two diagonals is two
    // elements, as the union of the third item and the subtraction of the sixth show. The
    // ring never crosses another stroke, and the bars never meet the diagonals.
    std::vector<int> edges = {edge_top, edge_bottom, edge_left, edge_right};
    auto with = [](std::vector<int> v, std::initializer_list<int> more) {
        v.insert(v.end(), more);
        return v;
    };
    std::vector<int> edges_bars = with(edges, {bar_across, bar_down});
    std::vector<int> edges_diagonals = with(edges, {slash_down, slash_up});
    std::vector<int> edges_ring = with(edges, {centre_ring});
    // The operations interleave, each first on the frame's edges alone, then with more
    // strokes inside them, so that an item's place does not tell its operation.
    stroke_item(out, 1051, edges, {unite, unite, unite});
    stroke_item(out, 1051, edges, {subtract, subtract, subtract});
    stroke_item(out, 49, edges_bars, {unite, unite, unite});
    stroke_item(out, 53, edges_ring, {subtract, subtract, subtract});
    stroke_item(out, 1054, edges, {intersect, intersect, intersect});
    stroke_item(out, 152, edges_diagonals, {subtract, subtract, subtract});
    stroke_item(out, 1056, edges_ring, {intersect, intersect, intersect});
    stroke_item(out, 57, edges, {exclude, exclude, exclude});
    // Two operations in one item: the frame's edges by one, the strokes inside them by
    // another. The ring stays out of them: a lone stroke is shown by the complete rows in
    // two pairs of cells only, too few to tell an exclusive or, or to show a second operation
    // that is not copied from one cell.
    const int top_bottom = edge_top | edge_bottom, left_right = edge_left | edge_right;
    stroke_item(out, 159, edges_bars, {unite, unite, subtract},
                {top_bottom, left_right, bar_across | bar_down});
    stroke_item(out, 58, edges_diagonals, {unite, unite, intersect},
                {top_bottom, left_right, slash_down | slash_up});
    stroke_item(out, 67, edges_bars, {subtract, subtract, intersect},
                {top_bottom, left_right, bar_across | bar_down});
    stroke_item(out, 60, edges_diagonals, {intersect, intersect, exclude},
                {top_bottom, left_right, slash_down | slash_up});
}

}
