#include "figures.h"

#include <stdlib.h>

#include <algorithm>

int width_for(int height)
{
    return (height * 6 + 2) / 5;
}

namespace {

// Shapes are given in a unit square from -30 to 30 each way, y downwards.
const int unit = 30;

struct unit_point {
    int u, v;
};

const std::vector<unit_point> shape_points[] = {
    {},                                                                  // circle: an ellipse
    {{-30, -30}, {30, -30}, {30, 30}, {-30, 30}},                        // square
    {{0, -30}, {30, 30}, {-30, 30}},                                     // triangle
    {{0, -30}, {30, 0}, {0, 30}, {-30, 0}},                              // diamond
    {{-20, -30}, {2, -30}, {2, 10}, {20, 10}, {20, 30}, {-20, 30}},      // ell, its foot short
    {{-28, -30}, {-12, -30}, {-12, -28}, {28, -10}, {-12, 8},            // flag
     {-12, 30}, {-28, 30}},
};

int div_round(int a, int b)
{
    return a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b);
}

// Quarter turns clockwise.
unit_point turned(unit_point p, int turns)
{
    for (int i = 0; i < turns; i++)
        p = {-p.v, p.u};
    return p;
}

half_point to_half(box b, unit_point p)
{
    return {2 * b.x + b.w + div_round(p.u * b.w, unit), 2 * b.y + b.h + div_round(p.v * b.h, unit)};
}

// A box of the given size centred on a point given in half pixels.
box centred(int cx2, int cy2, int w, int h)
{
    return {(cx2 - w) / 2, (cy2 - h) / 2, w, h};
}

// The mark inside a figure, in ink. On a solid or striped figure it stands in a window of
// paper inside the figure's outline (the figure's mask), a pixel wider than the mark all
// round, so that no fill runs through it or touches it and a mark reads alike on every fill.
void draw_mark(canvas &c, box fig, int shape, int turns, int mark, const canvas *figure)
{
    // A triangle's mark sits a little below its middle, where it is wide enough, and smaller.
    unit_point centre = turned({0, shape == triangle ? 8 : 0}, turns);
    half_point at = to_half(fig, centre);
    int mh = shape == triangle ? fig.h / 3 : fig.h / 2;
    mh = mh > 5 ? mh : 5;
    int mw = width_for(mh);
    canvas m(c.width, c.height), clear(c.width, c.height);
    fill_style style = solid;
    switch (mark) {
    case dot:
        fill_ellipse(m, centred(at.x, at.y, mw, mh));
        break;
    case ring:
        fill_ellipse(m, centred(at.x, at.y, mw + 2, mh + 2));
        style = outline;
        break;
    case plus_mark:
        fill_rect(m, centred(at.x, at.y, mw + 1, 1));
        fill_rect(m, centred(at.x, at.y, 1, mh + 1));
        fill_rect(clear, centred(at.x, at.y, mw + 3, mh + 3));
        break;
    default:
        return;
    }
    // A round mark's window is its disc and every pixel next to it; a plus's, its box.
    auto in_window = [&](int x, int y) {
        if (mark == plus_mark)
            return clear.at(x, y) != 0;
        for (int j = -1; j <= 1; j++)
            for (int i = -1; i <= 1; i++)
                if (m.at(x + i, y + j))
                    return true;
        return false;
    };
    if (figure)
        for (int y = 0; y < c.height; y++)
            for (int x = 0; x < c.width; x++)
                if (in_window(x, y) && figure->at(x - 1, y) && figure->at(x + 1, y) &&
                    figure->at(x, y - 1) && figure->at(x, y + 1))
                    c.set(x, y, 0);
    paint(c, m, style, 0);
}

// The figure in its upright pose or turned a quarter, drawn from its outline.
void draw_outline_pose(canvas &c, box fig, int shape, int fill, int turns, int mark)
{
    canvas mask(c.width, c.height);
    if (shape == circle) {
        fill_ellipse(mask, fig);
    } else {
        // A triangle on its side has its apex on the middle row of an odd number of rows,
        // which draws it as a one-pixel spike; half a pixel lower it spreads over two rows.
        int nudge = shape == triangle && turns && fig.h % 2 ? 1 : 0;
        std::vector<half_point> hp;
        for (unit_point p : shape_points[shape]) {
            half_point h = to_half(fig, turned(p, turns));
            hp.push_back({h.x, h.y + nudge});
        }
        fill_polygon(mask, hp);
    }
    paint(c, mask, fill_style(fill), fig.y);
    draw_mark(c, fig, shape, turns, mark, fill != outline ? &mask : nullptr);
}

// A pose is a reflection (bit 2) followed by quarter turns clockwise (bits 0 and 1). Only the
// upright and the quarter-turned figure are drawn from the outline; the other poses turn
// their pixels over, so that mirror images and half turns are exact.
void draw_shape(canvas &c, box fig, int shape, int fill, int pose, int mark)
{
    // Turns after a reflection are the reflection after the opposite turns.
    bool mirrored = pose & 4;
    int turns = mirrored ? (4 - (pose & 3)) & 3 : pose & 3;
    canvas f(fig.w, fig.h);
    draw_outline_pose(f, {0, 0, fig.w, fig.h}, shape, fill, turns & 1, mark);
    for (int y = 0; y < fig.h; y++)
        for (int x = 0; x < fig.w; x++) {
            int sx = turns & 2 ? fig.w - 1 - x : x, sy = turns & 2 ? fig.h - 1 - y : y;
            if (mirrored)
                sx = fig.w - 1 - sx;
            if (f.at(sx, sy))
                c.set(fig.x + x, fig.y + y);
        }
}

// Count arrangements: offsets of the figures' centres in steps of half a figure pitch.
const int arrangement[5][4][2] = {
    {},
    {{0, 0}},
    {{-1, 0}, {1, 0}},
    {{0, -1}, {-1, 1}, {1, 1}},
    {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}},
};

struct figure_values {
    int shape, size, fill, count, pose, place, mark, in_a_row;
};

// Where a figure (or a row of figures) of width w and height h stands in a box at a place of
// three across by three down (4 is the middle), clear of the frame by the margin of a figure
// of width fw and height fh.
box placed(box b, int w, int h, int place, int fw, int fh)
{
    int margin = 2 * fh > b.h || 2 * fw > b.w ? large_margin : small_margin;
    int col = place % 3, row = place / 3;
    int x = col == 0 ? b.x + margin : col == 1 ? b.x + (b.w - w) / 2 : b.x + b.w - margin - w;
    int y = row == 0 ? b.y + margin : row == 1 ? b.y + (b.h - h) / 2 : b.y + b.h - margin - h;
    return {x, y, w, h};
}

void draw_figures(canvas &c, box b, const figure_values &f)
{
    if (f.shape == no_shape || f.count <= 0)
        return;
    int h = f.size, w = width_for(h);
    if (f.count == 1) {
        draw_shape(c, placed(b, w, h, f.place, w, h), f.shape, fill_styles[f.fill], f.pose, f.mark);
        return;
    }
    if (f.in_a_row) {
        // Side by side, three pixels apart, the row at its place.
        const int gap = 3;
        box row = placed(b, f.count * w + (f.count - 1) * gap, h, f.place, w, h);
        for (int i = 0; i < f.count; i++)
            draw_shape(c, {row.x + i * (w + gap), row.y, w, h}, f.shape, fill_styles[f.fill],
                       f.pose, f.mark);
        return;
    }
    int pitch_x = w + 3, pitch_y = h + 2;
    for (int i = 0; i < f.count; i++) {
        int cx2 = 2 * b.x + b.w + arrangement[f.count][i][0] * pitch_x;
        int cy2 = 2 * b.y + b.h + arrangement[f.count][i][1] * pitch_y;
        draw_shape(c, centred(cx2, cy2, w, h), f.shape, fill_styles[f.fill], f.pose, f.mark);
    }
}

void draw_strokes(canvas &c, box b, int strokes)
{
    // Laid out for a 26 x 21 cell, symmetric about column 12 and row 10: the frame's edges
    // three blank pixels in from the cell's frame, none longer than half the cell (or it
    // would read as a second frame so near it), bars and diagonals through the middle, and a
    // ring around it, all of these three blank pixels short of the edges' lines.
    struct segment {
        int x0, y0, x1, y1;
    };
    const segment lines[8] = {
        {6, 3, 18, 3}, {6, 17, 18, 17}, {3, 6, 3, 14}, {21, 6, 21, 14},
        {7, 10, 17, 10}, {12, 7, 12, 13},
        {7, 7, 16, 13}, {7, 13, 16, 7},
    };
    // A diagonal one pixel wide breaks into steps that read as dashes; drawn twice, a pixel
    // apart across, it reads as one stroke like the bars.
    for (int i = 0; i < 8; i++)
        for (int dx = 0; dx <= (i >= 6); dx++)
            if (strokes & 1 << i)
                draw_line(c, b.x + lines[i].x0 + dx, b.y + lines[i].y0, b.x + lines[i].x1 + dx,
                          b.y + lines[i].y1);
    if (strokes & centre_ring) {
        canvas m(c.width, c.height);
        fill_ellipse(m, {b.x + 8, b.y + 7, 9, 7});
        paint(c, m, outline, 0);
    }
}

bool in_ellipse(int x, int y, int cx2, int cy2, int rx2, int ry2)
{
    // Centre and radii in half pixels; the pixel's centre is (2x + 1, 2y + 1).
    int64_t dx = 2 * x + 1 - cx2, dy = 2 * y + 1 - cy2;
    int64_t a = rx2, b = ry2;
    return dx * dx * b * b + dy * dy * a * a <= a * a * b * b;
}

// Coordinate across the stripes of an orientation: vertical, horizontal, rising, falling.
int across(int orientation, int x, int y)
{
    switch (orientation) {
    case 0: return x;
    case 1: return y;
    case 2: return x + y;
    default: return x - y + 1000;
    }
}

int mod(int a, int m)
{
    return (a % m + m) % m;
}

const int mortar_offset = 5;

}

void draw_cell(canvas &c, box b, const cell &k)
{
    const auto &v = k.v;
    if (v[f_strokes] & stroke_cell) {
        draw_strokes(c, b, v[f_strokes]);
        return;
    }
    figure_values first = {v[f_shape], v[f_size],  v[f_fill], v[f_count],
                           v[f_pose],  v[f_place], v[f_mark], v[f_in_a_row]};
    if (v[f_shape2] == no_shape) {
        draw_figures(c, b, first);
        return;
    }
    // Two figures side by side, each in half of the cell.
    box left = {b.x, b.y, b.w / 2, b.h}, right = {b.x + b.w / 2, b.y, b.w - b.w / 2, b.h};
    draw_figures(c, left, first);
    draw_figures(c, right,
                 {v[f_shape2], v[f_size2], v[f_fill2], v[f_count2], v[f_pose2], 4, no_mark, 0});
}

canvas render_pattern(const cell &k, int width, int height)
{
    const auto &v = k.v;
    canvas c(width, height);
    int p1 = v[f_p1], p2 = v[f_p2], p3 = v[f_p3], p4 = v[f_p4], p5 = v[f_p5];
    switch (v[f_pattern]) {
    case pattern_stripes:
        // orientation, period, thickness, phase
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                c.set(x, y, mod(across(p1, x, y) + p4, p2) < p3);
        break;
    case pattern_two_stripes: {
        // orientation, period, what lies in the middle of the gap (nothing, a thin stripe,
        // two thin ones), phase: a broad stripe a third of the period wide, and in the middle
        // of the gap after it one thin stripe or two
        int broad = p2 / 3, middle = broad + (p2 - broad) / 2;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                int m = mod(across(p1, x, y) + p4, p2);
                bool second =
                    (p3 == 1 && m == middle) || (p3 == 2 && (m == middle - 2 || m == middle + 2));
                c.set(x, y, m < broad || second);
            }
        break;
    }
    case pattern_bricks:
        // bond (every other course shifted by half a brick, or stacked), brick length,
        // course height
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                // Offsets keep the mortar off the panel's edges.
                int course = (y + mortar_offset) / p3;
                int shift = course % 2 && p1 == 0 ? p2 / 2 : 0;
                c.set(x, y,
                      (y + mortar_offset) % p3 == 0 || mod(x + shift + mortar_offset, p2) == 0);
            }
        break;
    case pattern_checks:
        // phase, check width (the height follows, for square checks), dark checks hatched
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                c.set(x, y, (x / p2 + y / (p2 * 5 / 6) + p1) % 2 == 1 && (!p3 || y % 3 == 2));
        break;
    case pattern_widening_gaps: {
        // the gap right of the line at x = p4, the change from gap to gap, its sense (wider
        // to the right, or narrower), which lines are thick (none, the odd or the even ones,
        // counted from the line at p4): lines two pixels wide, thick ones six
        int change = p3 == 0 ? p2 : -p2;
        auto wide = [&](int n) { return p5 && mod(n, 2) == p5 % 2 ? 6 : 2; };
        auto line = [&](int x0, int n) { fill_rect(c, {x0, 0, wide(n), height}); };
        for (int x = p4, gap = p1, n = 0; x < width && gap >= 1; gap += change, n++) {
            line(x, n);
            x += wide(n) + gap;
        }
        for (int x = p4, gap = p1 - change, n = -1; gap >= 1 && x - gap - wide(n) >= 0;
             gap -= change, n--) {
            x -= gap + wide(n);
            line(x, n);
        }
        break;
    }
    case pattern_growing_dots: {
        // dot height in column p4, growth from column to column, which rows hold rings
        // (odd or even ones), which columns hold squares in the place of dots (none, odd or
        // even ones)
        const int pitch_x = 20, pitch_y = 16;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                int col = x / pitch_x, row = y / pitch_y;
                int h = p1 + p2 * (col - p4);
                if (h < 2)
                    continue;
                int w = width_for(h), lx = x % pitch_x, ly = y % pitch_y;
                bool squared = p5 && col % 2 == p5 % 2;
                auto in = [&](int dw, int dh) {
                    if (!squared)
                        return in_ellipse(lx, ly, pitch_x, pitch_y, w - dw, h - dh);
                    int sx = 2 * lx - pitch_x, sy = 2 * ly - pitch_y;
                    return abs(sx + 1) <= w - dw && abs(sy + 1) <= h - dh;
                };
                bool ringed = row % 2 != p3;
                c.set(x, y, in(0, 0) && (!ringed || !in(4, 4)));
            }
        break;
    }
    case pattern_growing_squares: {
        // square height in column p4 of the second row, growth from column to column and
        // from row to row; at most two pixels short of the pitch, so that squares stay apart;
        // which columns hold hollow squares (none, odd or even ones): an outline two pixels
        // thick, one on squares too small to show a hole inside two, none on the smallest
        const int pitch_x = 18, pitch_y = 16;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                int col = x / pitch_x, row = y / pitch_y;
                int h = std::min(p1 + p2 * (col - p4) + p3 * (row - 1), pitch_y - 2);
                int w = width_for(h);
                int lx = x % pitch_x - (pitch_x - w) / 2, ly = y % pitch_y - (pitch_y - h) / 2;
                int t = h >= 9 ? 2 : 1;
                bool hollow = p5 && col % 2 == p5 % 2 && h >= 3 && lx >= t && lx < w - t &&
                    ly >= t && ly < h - t;
                c.set(x, y, h > 0 && lx >= 0 && lx < w && ly >= 0 && ly < h && !hollow);
            }
        break;
    }
    case pattern_ring: {
        // vertical radius, one contour or two, horizontal centre; contours two pixels thick
        int cx2 = 2 * p3, cy2 = height;
        auto contour = [&](int x, int y, int r) {
            int ry2 = 2 * r, rx2 = 2 * width_for(r);
            return in_ellipse(x, y, cx2, cy2, rx2, ry2) &&
                !in_ellipse(x, y, cx2, cy2, rx2 - 5, ry2 - 4);
        };
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                c.set(x, y, contour(x, y, p1) || (p2 == 2 && contour(x, y, p1 - 6)));
        break;
    }
    case pattern_diamond: {
        // vertical half-diagonal, one contour or two, horizontal centre
        int b = p1, a = width_for(p1), cx = p3, cy = height / 2;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                // |dx| / a + |dy| / b against 1, in units of 1 / (a b)
                int s = abs(2 * x + 1 - 2 * cx) * b + abs(2 * y + 1 - 2 * cy) * a;
                int edge = 2 * a * b, thick = 4 * (a > b ? a : b);
                bool outer = s <= edge && s > edge - thick;
                bool inner = s <= edge - 3 * thick && s > edge - 4 * thick;
                c.set(x, y, outer || (p2 == 2 && inner));
            }
        break;
    }
    case pattern_mirror: {
        // A figure symmetric about the panel's middle: a dashed axis, above it a flag on each
        // side facing away from it, below an ell on each side. p1: the lower right ell is the
        // mirror image of the left one (0), a copy (1) or the left one turned half way (2);
        // p2: its size; p3: the size of the other figures; p4: their distance from the axis.
        for (int y = 0; y < height; y += 4)
            fill_rect(c, {width / 2 - 1, y + 1, 2, 2});
        auto beside = [&](int size, bool right, int row) {
            int w = width_for(size);
            return box{right ? width / 2 + p4 : width / 2 - p4 - w,
                       row * height / 2 + (height / 2 - size) / 2, w, size};
        };
        draw_shape(c, beside(p3, false, 0), flag, solid, 4, no_mark);
        draw_shape(c, beside(p3, true, 0), flag, solid, 0, no_mark);
        draw_shape(c, beside(p3, false, 1), ell, solid, 1, no_mark);
        const int right_pose[3] = {compose_pose(4, 1), 1, compose_pose(2, 1)};
        draw_shape(c, beside(p2, true, 1), ell, solid, right_pose[p1], no_mark);
        break;
    }
    case pattern_diagonals: {
        // A lattice of whole figures p3 high whose shapes keep to the rising diagonals and
        // fills to the falling ones, each diagonal its own in no repeating order, so that a
        // row is the row above moved one cell to the left in shape and one to the right in
        // fill, and neither continues along its row alone; p1 and p2 shift the two orders.
        const int shapes[4] = {circle, square, triangle, diamond};
        const int shape_order[16] = {0, 1, 2, 0, 3, 1, 3, 2, 1, 0, 2, 3, 0, 1, 3, 2};
        const int fill_order[16] = {0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 1, 1, 0, 1, 0};
        for (int row = 0; (row + 1) * diagonal_pitch_y <= height; row++)
            for (int col = 0; (col + 1) * diagonal_pitch_x <= width; col++) {
                int w = width_for(p3);
                box b = {col * diagonal_pitch_x + (diagonal_pitch_x - w) / 2,
                         row * diagonal_pitch_y + (diagonal_pitch_y - p3) / 2, w, p3};
                draw_shape(c, b, shapes[shape_order[(col + row + p1) % 16]],
                           fill_order[(col - row + 6 + p2) % 16] ? outline : solid, 0, no_mark);
            }
        break;
    }
    }
    return c;
}

void copy_part(canvas &c, box b, const canvas &panel, int x0, int y0)
{
    for (int y = 0; y < b.h; y++)
        for (int x = 0; x < b.w; x++)
            c.set(b.x + x, b.y + y, panel.at(x0 + x, y0 + y));
}
