// Drawing cell contents: figures (shape, size, fill, count, pose, place, inner mark), stroke
// sets, and the patterns of series A.
#ifndef QZ_ITEMS_FIGURES_H
#define QZ_ITEMS_FIGURES_H

#include "draw.h"
#include "item.h"

// Figure heights by size value; a figure is 6/5 as wide as high, so that it looks square.
const int size_heights[4] = {7, 11, 15, 19};

// The strokes of a stroke cell, one bit each.
enum stroke_bit {
    edge_top = 1 << 0, edge_bottom = 1 << 1, edge_left = 1 << 2, edge_right = 1 << 3,
    bar_across = 1 << 4, bar_down = 1 << 5,
    slash_down = 1 << 6, slash_up = 1 << 7,
    centre_ring = 1 << 8,
    // Set in every stroke cell, so that a cell without strokes still draws as one.
    stroke_cell = 1 << 12,
};

enum pattern_kind {
    pattern_stripes, pattern_double_stripes, pattern_dots, pattern_bricks, pattern_checks,
    pattern_growing_bars, pattern_growing_dots, pattern_growing_grid,
    pattern_ellipse, pattern_diamond, pattern_mirror,
};

// A cell's content drawn into its box (the inside of the cell's frame).
void draw_cell(canvas &c, box b, const cell &content);

// A pattern over a whole panel of the given size.
canvas render_pattern(const cell &pattern, int width, int height);

// The part of a rendered panel from (x0, y0) on, copied into a box.
void copy_part(canvas &c, box b, const canvas &panel, int x0, int y0);

#endif
