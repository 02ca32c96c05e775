// Series B: 2 x 2 analogies, a change from the first cell to the second applied to the third.
#include "series.h"

namespace series {

void series_b(std::vector<item> &out)
{
    const rule_kind a = analogy;
    // One change: a fill, a size step (the second pair starts at the first pair's size, so
    // that a step and a ratio agree), a mirror image. The first pair shows a mirror image or
    // a turn on a figure without a symmetry (a flag, an ell with a short foot), where one
    // cannot pass for the other.
    fixed(out,
          pair({.first = fig({.shape = circle, .size = 17, .fill = full_fill}),
                .second = fig({.shape = circle, .size = 17}),
                .third = fig({.shape = square, .size = 17, .fill = full_fill}),
                .fourth = fig({.shape = square, .size = 17})}),
          {vary({.kind = a, .attr = fill_of}, {full_fill}),
           vary({.kind = a, .attr = shape_of}, {circle, triangle})});
    fixed(out,
          pair({.first = fig({.shape = triangle, .size = 17, .fill = full_fill}),
                .second = fig({.shape = triangle, .size = 11, .fill = full_fill}),
                .third = fig({.shape = diamond, .size = 17, .fill = full_fill}),
                .fourth = fig({.shape = diamond, .size = 11, .fill = full_fill})}),
          {vary({.kind = a, .attr = size_of}, {7, 17}),
           vary({.kind = a, .attr = shape_of}, {triangle})});
    fixed(out,
          pair({.first = fig({.shape = flag, .fill = full_fill}),
                .second = fig({.shape = flag, .fill = full_fill, .pose = mirrored}),
                .third = fig({.shape = ell, .fill = full_fill}),
                .fourth = fig({.shape = ell, .fill = full_fill, .pose = mirrored})}),
          {vary({.kind = a, .attr = pose_of}, {upright, 2}),
           vary({.kind = a, .attr = fill_of}, {open_fill})});
    // Two changes at once.
    fixed(out,
          pair({.first = fig({.shape = square, .size = 7, .fill = full_fill}),
                .second = fig({.shape = square, .size = 17}),
                .third = fig({.shape = circle, .size = 7, .fill = full_fill}),
                .fourth = fig({.shape = circle, .size = 17})}),
          {vary({.kind = a, .attr = size_of}, {7, 11}),
           vary({.kind = a, .attr = fill_of}, {full_fill})});
    // A part removed or added, with another change.
    fixed(
        out,
        pair({.first = fig({.shape = square, .size = 17, .fill = striped_fill, .mark = ring}),
              .second = fig({.shape = square, .size = 17}),
              .third = fig({.shape = circle, .size = 17, .fill = striped_fill, .mark = plus_mark}),
              .fourth = fig({.shape = circle, .size = 17})},
             2),
        {vary({.kind = a, .attr = mark_of}, {plus_mark, ring}),
         vary({.kind = a, .attr = fill_of}, {striped_fill})});
    // A fill changes from the first figure's to another, and the third starts at the first's
    // fill, so that the change reads one way only.
    fixed(out,
          pair({.first = fig({.shape = ell, .size = 17, .fill = full_fill}),
                .second = fig({.shape = ell, .size = 17, .fill = striped_fill, .pose = 2}),
                .third = fig({.shape = triangle, .size = 17, .fill = full_fill}),
                .fourth = fig({.shape = triangle, .size = 17, .fill = striped_fill, .pose = 2})}),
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
    // A part added, with a size step.
    fixed(out,
          pair({.first = fig({.shape = circle, .size = 17}),
                .second = fig({.shape = circle, .size = 11, .mark = dot}),
                .third = fig({.shape = square, .size = 17}),
                .fourth = fig({.shape = square, .size = 11, .mark = dot})},
               2),
          {vary({.kind = a, .attr = mark_of}, {no_mark, ring}),
           vary({.kind = a, .attr = size_of}, {17})});
    fixed(out,
          pair({.first = fig({.shape = flag, .size = 17, .fill = full_fill}),
                .second = fig({.shape = flag, .size = 17, .fill = striped_fill, .pose = 1}),
                .third = fig({.shape = triangle, .size = 17, .fill = full_fill}),
                .fourth = fig({.shape = triangle, .size = 17, .fill = striped_fill, .pose = 1})}),
          {vary({.kind = a, .attr = pose_of}, {3, 2}),
           vary({.kind = a, .attr = fill_of}, {full_fill})});
    fixed(out,
          pair({.first = fig({.shape = flag, .size = 17, .fill = full_fill, .pose = 1}),
                .second = fig({.shape = flag, .size = 11, .fill = full_fill, .pose = 2}),
                .third = fig({.shape = ell, .size = 17, .fill = full_fill}),
                .fourth = fig({.shape = ell, .size = 11, .fill = full_fill, .pose = 1})}),
          {vary({.kind = a, .attr = size_of}, {17}), vary({.kind = a, .attr = pose_of}, {3, 2})});
    // Three changes at once: the figure grows, empties and gains a mark; it grows, empties
    // and turns a quarter. A mark stands only on an outline, and only the larger figures are
    // ever filled with a mark.
    fixed(out,
          pair({.first = fig({.shape = circle, .size = 11, .fill = full_fill}),
                .second = fig({.shape = circle, .size = 17, .mark = dot}),
                .third = fig({.shape = square, .size = 11, .fill = full_fill}),
                .fourth = fig({.shape = square, .size = 17, .mark = dot})},
               2),
          {vary({.kind = a, .attr = mark_of}, {no_mark}), vary({.kind = a, .attr = size_of}, {11}),
           vary({.kind = a, .attr = fill_of}, {full_fill})});
    fixed(out,
          pair({.first = fig({.shape = flag, .size = 11, .fill = full_fill}),
                .second = fig({.shape = flag, .size = 17, .pose = 1}),
                .third = fig({.shape = ell, .size = 11, .fill = full_fill}),
                .fourth = fig({.shape = ell, .size = 17, .pose = 1})}),
          {vary({.kind = a, .attr = size_of}, {11}),
           vary({.kind = a, .attr = fill_of}, {full_fill}),
           vary({.kind = a, .attr = pose_of}, {3})});
}

}
