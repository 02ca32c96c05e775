// Series D: 3 x 3 distributions of three values, ending in two figures to a cell, each
// distributed by its own square.
#include "series.h"

namespace series {

void series_d(std::vector<item> &out)
{
    const rule_kind d = distribution;
    // One value distributed: the fill, the shape, the count; another to a row.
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
    // An inner mark distributed with the outer figure, then with the figure's place. Marks
    // stand on outlines only: a 3 x 3 cell has no room for fill around a mark's window.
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
              vary({.kind = constant, .attr = size_of}, {9})};
        return it;
    });
    drawn(out, 43, [](rng &g, std::vector<varied> &vs) {
        auto places = shuffled(g, {left, middle, right});
        auto marks = three_marks(g);
        auto shapes = shuffled(g, {circle, square, diamond});
        item it = grid(
            [&](int r, int c) {
                return fig({.shape = shapes[size_t(r)],
                            .place = places[size_t(latin(0, r, c))],
                            .mark = marks[size_t(latin(1, r, c))]});
            },
            {.parts = 2, .cell_width = 46});
        vs = {vary({.kind = d, .attr = place_of}, {other_in_row(g, places, 0)}),
              vary({.kind = d, .attr = mark_of}, {other_in_row(g, marks, 1)}),
              vary({.kind = same_in_rows, .attr = shape_of}, {shapes[size_t(g.below(2))]})};
        return it;
    });
    // Three values distributed, two of them by one square: orientation, fill and place;
    // shape, mark and place; orientation, mark and place. Places are steps of a wide cell.
    drawn(out, 45, [](rng &g, std::vector<varied> &vs) {
        auto poses = three_poses(g);
        auto fills = shuffled(g, {open_fill, striped_fill, full_fill});
        auto places = shuffled(g, {left, middle, right});
        int place_square = g.below(2);
        item it = grid([&](int r, int c) {
            return fig({.shape = triangle,
                        .size = 11,
                        .fill = fills[size_t(latin(1, r, c))],
                        .pose = poses[size_t(latin(0, r, c))],
                        .place = places[size_t(latin(place_square, r, c))]});
        }, {.cell_width = 46});
        vs = {vary({.kind = d, .attr = pose_of}, {other_in_row(g, poses, 0)}),
              vary({.kind = d, .attr = fill_of}, {other_in_row(g, fills, 1)}),
              vary({.kind = d, .attr = place_of}, {other_in_row(g, places, place_square)})};
        return it;
    });
    drawn(out, 46, [](rng &g, std::vector<varied> &vs) {
        auto shapes = shuffled(g, {circle, square, triangle});
        auto marks = three_marks(g);
        auto places = shuffled(g, {left, middle, right});
        int place_square = g.below(2);
        item it = grid(
            [&](int r, int c) {
                return fig({.shape = shapes[size_t(latin(0, r, c))],
                            .place = places[size_t(latin(place_square, r, c))],
                            .mark = marks[size_t(latin(1, r, c))]});
            },
            {.parts = 2, .cell_width = 46});
        vs = {vary({.kind = d, .attr = shape_of}, {other_in_row(g, shapes, 0)}),
              vary({.kind = d, .attr = mark_of}, {other_in_row(g, marks, 1)}),
              vary({.kind = d, .attr = place_of}, {other_in_row(g, places, place_square)})};
        return it;
    });
    drawn(out, 47, [](rng &g, std::vector<varied> &vs) {
        auto poses = three_poses(g);
        auto marks = three_marks(g);
        auto places = shuffled(g, {left, middle, right});
        int place_square = g.below(2);
        item it = grid(
            [&](int r, int c) {
                return fig({.shape = triangle,
                            .pose = poses[size_t(latin(0, r, c))],
                            .place = places[size_t(latin(place_square, r, c))],
                            .mark = marks[size_t(latin(1, r, c))]});
            },
            {.parts = 2, .cell_width = 46});
        vs = {vary({.kind = d, .attr = pose_of}, {other_in_row(g, poses, 0)}),
              vary({.kind = d, .attr = mark_of}, {other_in_row(g, marks, 1)}),
              vary({.kind = d, .attr = place_of}, {other_in_row(g, places, place_square)})};
        return it;
    });
    // Two figures to a cell, each of its own shape distributed by its own square, and the
    // second figure's fill by the first's square: one value of the right goes with one of
    // the left, which only a reader who keeps the two figures apart sees.
    drawn(out, 48, [](rng &g, std::vector<varied> &vs) {
        auto shapes = shuffled(g, {circle, square, triangle});
        auto shapes2 = shuffled(g, {circle, square, diamond});
        auto fills = shuffled(g, {open_fill, striped_fill, full_fill});
        item it = grid(
            [&](int r, int c) {
                return beside(fig({.shape = shapes[size_t(latin(0, r, c))], .size = 11}),
                              {.shape = shapes2[size_t(latin(1, r, c))],
                               .size = 13,
                               .fill = fills[size_t(latin(0, r, c))]});
            },
            {.parts = 2, .cell_width = 46});
        // An answer of two like figures would stand apart among the options.
        if (shapes[size_t(latin(0, 2, 2))] == shapes2[size_t(latin(1, 2, 2))])
            return it;
        vs = {vary({.kind = d, .attr = shape_of}, {other_in_row(g, shapes, 0)}),
              vary({.kind = d, .attr = shape2_of}, {other_in_row(g, shapes2, 1)}),
              vary({.kind = d, .attr = fill2_of}, {other_in_row(g, fills, 0)})};
        return it;
    });
    // Two figures turning by two squares: a triangle's orientation by one and its fill by
    // the other, beside a flag's orientation by the other.
    drawn(out, 49, [](rng &g, std::vector<varied> &vs) {
        auto poses = three_poses(g);
        auto poses2 = three_poses(g);
        auto fills = shuffled(g, {open_fill, striped_fill, full_fill});
        item it = grid(
            [&](int r, int c) {
                return beside(fig({.shape = triangle,
                                   .size = 11,
                                   .fill = fills[size_t(latin(1, r, c))],
                                   .pose = poses[size_t(latin(0, r, c))]}),
                              {.shape = flag, .size = 11, .pose = poses2[size_t(latin(1, r, c))]});
            },
            {.parts = 2, .cell_width = 46});
        vs = {vary({.kind = d, .attr = pose_of}, {other_in_row(g, poses, 0)}),
              vary({.kind = d, .attr = fill_of}, {other_in_row(g, fills, 1)}),
              vary({.kind = d, .attr = pose2_of}, {other_in_row(g, poses2, 1)})};
        return it;
    });
}

}
