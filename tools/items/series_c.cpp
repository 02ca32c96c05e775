// Series C: 3 x 3 progressions of one, two, then three attributes, ending in two figures to a
// cell whose attributes step in three directions.
#include "series.h"

namespace series {

void series_c(std::vector<item> &out)
{
    const rule_kind rows = progression_rows, columns = progression_columns, both = progression_both;
    // One attribute steps along each row: the size, the place.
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
        // Each row at its own height.
        const int fills[3] = {full_fill, open_fill, full_fill},
                  heights[3] = {left, top_left, bottom_left};
        fixed(out,
              grid(
                  [&](int r, int c) {
                      return fig({.shape = square,
                                  .size = 7,
                                  .fill = fills[r],
                                  .place = heights[r] + c});
                  },
                  {.cell_width = 46}),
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
    // Two attributes step, one along the rows, one down the columns: one figure fewer along
    // the rows, denser down the columns.
    fixed(out,
          grid(
              [&](int r, int c) {
                  return fig(
                      {.shape = circle, .size = 9, .fill = r, .count = 3 - c, .in_a_row = true});
              },
              {.parts = 3, .cell_width = 46}),
          {vary({.kind = rows, .attr = count_of, .step = -1}, {2}),
           vary({.kind = columns, .attr = fill_of, .step = 1}, {striped_fill}),
           vary({.kind = constant, .attr = size_of}, {13})});
    // Two attributes step along each row.
    {
        // Larger and further right, in cells wide enough for a step seen at a glance.
        const int shapes[3] = {square, circle, diamond},
                  fills[3] = {full_fill, open_fill, full_fill};
        fixed(out,
              grid(
                  [&](int r, int c) {
                      return fig({.shape = shapes[r],
                                  .size = 5 + 4 * c,
                                  .fill = fills[r],
                                  .place = left + c});
                  },
                  {.cell_width = 46}),
              {vary({.kind = rows, .attr = size_of, .step = 4}, {9}),
               vary({.kind = rows, .attr = place_of, .step = 1}, {left}),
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
                  {.cell_width = 46}),
              {vary({.kind = rows, .attr = place_of, .step = 1}, {left}),
               vary({.kind = rows, .attr = pose_of, .step = 1}, {2}),
               vary({.kind = same_in_rows, .attr = fill_of}, {open_fill})});
    }
    // Larger and denser along the rows, further right down the columns.
    fixed(out,
          grid(
              [&](int r, int c) {
                  return fig({.shape = circle, .size = 5 + 4 * c, .fill = c, .place = left + r});
              },
              {.cell_width = 46}),
          {vary({.kind = rows, .attr = size_of, .step = 4}, {9}),
           vary({.kind = rows, .attr = fill_of, .step = 1}, {striped_fill}),
           vary({.kind = columns, .attr = place_of, .step = 1}, {left})});
    // Three attributes at once, in three directions: a flag steps right along the rows, turns
    // clockwise along the rows and back down the columns (so that it points one way along
    // each falling diagonal), and grows lighter down the columns.
    fixed(out,
          grid(
              [&](int r, int c) {
                  return fig(
                      {.shape = flag, .fill = 2 - r, .pose = (c - r + 5) & 3, .place = left + c});
              },
              {.cell_width = 46}),
          {vary({.kind = rows, .attr = place_of, .step = 1}, {left}),
           vary({.kind = both, .attr = pose_of, .step = 1, .step2 = -1}, {2}),
           vary({.kind = columns, .attr = fill_of, .step = -1}, {full_fill})});
    // The wide item, two figures to a cell and each attribute in its own direction: dots
    // that count up down the columns, beside a flag that grows denser along the rows and
    // turns clockwise both along the rows and down the columns (one way along each rising
    // diagonal).
    fixed(out,
          grid(
              [&](int r, int c) {
                  return beside(
                      fig({.shape = circle, .size = 7, .fill = full_fill, .count = r + 1}),
                      {.shape = flag, .fill = c, .pose = (r + c + 1) & 3});
              },
              {.parts = 4, .layout = wide_layout}),
          {vary({.kind = columns, .attr = count_of, .step = 1}, {4}),
           vary({.kind = both, .attr = pose2_of, .step = 1, .step2 = 1}, {2}),
           vary({.kind = rows, .attr = fill2_of, .step = 1}, {striped_fill})});
    // Two figures, two fills in two directions: a circle lighter down the columns, beside a
    // flag denser along the rows that turns clockwise along the rows and down the columns.
    fixed(out,
          grid(
              [&](int r, int c) {
                  return beside(fig({.shape = circle, .size = 11, .fill = 2 - r}),
                                {.shape = flag, .fill = c, .pose = (r + c + 2) & 3});
              },
              {.parts = 2, .cell_width = 46}),
          {vary({.kind = columns, .attr = fill_of, .step = -1}, {full_fill}),
           vary({.kind = rows, .attr = fill2_of, .step = 1}, {striped_fill}),
           vary({.kind = both, .attr = pose2_of, .step = 1, .step2 = 1}, {0})});
    // Two figures turning two ways: an ell that turns clockwise along the rows and grows
    // denser down the columns, beside a flag that turns clockwise along the rows and back
    // down the columns (one way along each falling diagonal).
    {
        const int start[3] = {2, 0, 1};
        fixed(out,
              grid(
                  [&](int r, int c) {
                      return beside(
                          fig({.shape = ell, .size = 11, .fill = r, .pose = (start[r] + c) & 3}),
                          {.shape = flag, .size = 11, .pose = (c - r + 4) & 3});
                  },
                  {.parts = 2, .cell_width = 46}),
              {vary({.kind = rows, .attr = pose_of, .step = 1}, {1}),
               vary({.kind = columns, .attr = fill_of, .step = 1}, {striped_fill}),
               vary({.kind = both, .attr = pose2_of, .step = 1, .step2 = -1}, {2})});
    }
}

}
