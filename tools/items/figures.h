// Drawing cell contents: figures (shape, size, fill, count, pose, place, inner mark), stroke
// sets, and the patterns of series A.
#ifndef QZ_ITEMS_FIGURES_H
#define QZ_ITEMS_FIGURES_H

#include "draw.h"
#include "item.h"

// A figure's size is its height in pixels; it is 6/5 as wide, so that it looks square.
int width_for(int height);

// Blank pixels between a cell's frame and a figure that spans more than half the cell, and
// any other figure: an outline close to the frame reads as a second frame.
const int large_margin = 4;
const int small_margin = 2;

// The strokes of a stroke cell, one bit each.
enum stroke_bit {
    edge_top = 1 << 0, edge_bottom = 1 << 1, edge_left = 1 << 2, edge_right = 1 << 3,
    bar_across = 1 << 4, bar_down = 1 << 5,
    slash_down = 1 << 6, slash_up = 1 << 7,
    centre_ring = 1 << 8,
    // Set in every stroke cell, so that a cell without strokes still draws as one.
    stroke_cell = 1 << 12,
};
const int frame_edges = edge_top | edge_bottom | edge_left | edge_right;

enum pattern_kind {
    pattern_stripes, pattern_two_stripes, pattern_bricks, pattern_checks,
    pattern_widening_gaps, pattern_growing_dots, pattern_growing_squares,
    pattern_ring, pattern_diamond, pattern_mirror, pattern_diagonals,
};

// The lattice of figures whose shapes run along one diagonal and fills along the other: its
// cells' size in the panel.
const int diagonal_pitch_x = 22, diagonal_pitch_y = 12;

// A cell's content drawn into its box (the inside of the cell's frame).
void draw_cell(canvas &c, box b, const cell &content);

// A pattern over a whole panel of the given size.
canvas render_pattern(const cell &pattern, int width, int height);

// The part of a rendered panel from (x0, y0) on, copied into a box.
void copy_part(canvas &c, box b, const canvas &panel, int x0, int y0);

#endif
