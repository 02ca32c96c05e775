#include "figures.h"

#include <stdlib.h>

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
    {{-10, -30}, {10, -30}, {10, -10}, {30, -10}, {30, 10}, {10, 10},    // cross
     {10, 30}, {-10, 30}, {-10, 10}, {-30, 10}, {-30, -10}, {-10, -10}},
    {{-30, -30}, {-10, -30}, {-10, 12}, {24, 12}, {24, 30}, {-30, 30}},  // ell
    {{-28, -30}, {-16, -30}, {-16, -28}, {28, -12}, {-16, 4},            // flag
     {-16, 30}, {-28, 30}},
};

int div_round(int a, int b)
{
    return a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b);
}

// A reflection (u to -u) when bit 2 of the pose is set, then quarter turns clockwise.
unit_point posed(unit_point p, int pose)
{
    if (pose & 4)
        p.u = -p.u;
    for (int i = 0; i < (pose & 3); i++)
        p = {-p.v, p.u};
    return p;
}

half_point to_half(box b, unit_point p)
{
    return {2 * b.x + b.w + div_round(p.u * b.w, unit), 2 * b.y + b.h + div_round(p.v * b.h, unit)};
}

void shape_mask(canvas &mask, box b, int shape, int pose)
{
    if (shape == circle) {
        fill_ellipse(mask, b);
        return;
    }
    // A triangle turned on its side has its apex on the middle row of an odd number of rows,
    // which draws it as a one-pixel spike; half a pixel lower it spreads over two rows.
    int nudge = shape == triangle && (pose & 1) && b.h % 2 ? 1 : 0;
    std::vector<half_point> hp;
    for (unit_point p : shape_points[shape]) {
        half_point h = to_half(b, posed(p, pose));
        hp.push_back({h.x, h.y + nudge});
    }
    fill_polygon(mask, hp);
}

int width_for(int height)
{
    return (height * 6 + 2) / 5;
}

// A box of the given size centred on a point given in half pixels.
box centred(int cx2, int cy2, int w, int h)
{
    return {(cx2 - w) / 2, (cy2 - h) / 2, w, h};
}

void draw_mark(canvas &c, box fig, int shape, int pose, int mark, uint8_t ink)
{
    // A triangle's mark sits a little above its centroid, and smaller, where the triangle
    // is wide enough for it.
    unit_point centre = posed({0, shape == triangle ? 8 : 0}, pose);
    half_point at = to_half(fig, centre);
    int mh = shape == triangle ? fig.h / 3 : fig.h * 2 / 5;
    mh = mh > 5 ? mh : 5;
    int mw = width_for(mh);
    canvas m(c.width, c.height);
    fill_style style = solid;
    switch (mark) {
    case dot:
        fill_ellipse(m, centred(at.x, at.y, mw, mh));
        break;
    case ring:
        fill_ellipse(m, centred(at.x, at.y, mw + 2, mh + 2));
        style = outline;
        break;
    case bar:
        fill_rect(m, centred(at.x, at.y, mw + 3, 2));
        break;
    case plus_mark:
        fill_rect(m, centred(at.x, at.y, mw + 1, 1));
        fill_rect(m, centred(at.x, at.y, 1, mh + 1));
        break;
    default:
        return;
    }
    canvas painted(c.width, c.height);
    paint(painted, m, style, 0);
    for (int y = 0; y < c.height; y++)
        for (int x = 0; x < c.width; x++)
            if (painted.at(x, y))
                c.set(x, y, ink);
}

void draw_shape(canvas &c, box fig, int shape, int fill, int pose, int mark)
{
    canvas mask(c.width, c.height);
    shape_mask(mask, fig, shape, pose);
    paint(c, mask, fill_style(fill), fig.y);
    // On a solid figure the mark is cut out.
    draw_mark(c, fig, shape, pose, mark, fill == solid ? 0 : 1);
}

// Count arrangements: offsets of the figures' centres in steps of half a figure pitch.
const int arrangement[5][4][2] = {
    {},
    {{0, 0}},
    {{-1, 0}, {1, 0}},
    {{0, -1}, {-1, 1}, {1, 1}},
    {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}},
};

void draw_figures(canvas &c, box b, int shape, int size, int fill, int count, int pose, int place, int mark)
{
    if (shape == no_shape || count <= 0)
        return;
    int h = size_heights[size], w = width_for(h);
    if (count == 1) {
        // Places 0 to 8: three columns by three rows of the cell, 4 the middle.
        const int margin = 2;
        int col = place % 3, row = place / 3;
        int x = col == 0 ? b.x + margin : col == 1 ? b.x + (b.w - w) / 2 : b.x + b.w - margin - w;
        int y = row == 0 ? b.y + margin : row == 1 ? b.y + (b.h - h) / 2 : b.y + b.h - margin - h;
        draw_shape(c, {x, y, w, h}, shape, fill, pose, mark);
        return;
    }
    int pitch_x = w + 3, pitch_y = h + 2;
    for (int i = 0; i < count; i++) {
        int cx2 = 2 * b.x + b.w + arrangement[count][i][0] * pitch_x;
        int cy2 = 2 * b.y + b.h + arrangement[count][i][1] * pitch_y;
        draw_shape(c, centred(cx2, cy2, w, h), shape, fill, pose, mark);
    }
}

void draw_strokes(canvas &c, box b, int strokes)
{
    // Laid out for a 26 x 21 cell: edges inset by three pixels, bars through the middle,
    // diagonals between the edges, and a ring around the centre.
    struct segment {
        int x0, y0, x1, y1;
    };
    const segment lines[8] = {
        {5, 3, 20, 3}, {5, 17, 20, 17}, {3, 5, 3, 15}, {22, 5, 22, 15},
        {6, 10, 19, 10}, {12, 5, 12, 15},
        {6, 6, 19, 14}, {6, 14, 19, 6},
    };
    for (int i = 0; i < 8; i++)
        if (strokes & 1 << i)
            draw_line(c, b.x + lines[i].x0, b.y + lines[i].y0, b.x + lines[i].x1, b.y + lines[i].y1);
    if (strokes & centre_ring) {
        canvas m(c.width, c.height);
        fill_ellipse(m, {b.x + 7, b.y + 6, 11, 9});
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
    if (v[f_shape2] == no_shape) {
        draw_figures(c, b, v[f_shape], v[f_size], fill_styles[v[f_fill]], v[f_count], v[f_pose], v[f_place], v[f_mark]);
        return;
    }
    // Two figures side by side, each in half of the cell.
    box left = {b.x, b.y, b.w / 2, b.h}, right = {b.x + b.w / 2, b.y, b.w - b.w / 2, b.h};
    draw_figures(c, left, v[f_shape], v[f_size], fill_styles[v[f_fill]], v[f_count], v[f_pose], v[f_place], v[f_mark]);
    draw_figures(c, right, v[f_shape2], v[f_size2], fill_styles[v[f_fill2]], v[f_count2], v[f_pose2], 4, no_mark);
}

canvas render_pattern(const cell &k, int width, int height)
{
    const auto &v = k.v;
    canvas c(width, height);
    int p1 = v[f_p1], p2 = v[f_p2], p3 = v[f_p3], p4 = v[f_p4];
    switch (v[f_pattern]) {
    case pattern_stripes:
        // orientation, period, thickness, phase
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                c.set(x, y, mod(across(p1, x, y) + p4, p2) < p3);
        break;
    case pattern_double_stripes:
        // orientation, period, width of the broad stripe, phase; a thin stripe halfway
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                int m = mod(across(p1, x, y) + p4, p2);
                int thin = p3 + (p2 - p3) / 2;
                c.set(x, y, m < p3 || m == thin);
            }
        break;
    case pattern_dots: {
        // ring or dot, horizontal pitch, dot height, shift of every other row
        int pitch_y = p2 * 5 / 6, h = p3, w = width_for(p3);
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                int row = y / pitch_y;
                int lx = mod(x - (row % 2 ? p4 : 0), p2), ly = y % pitch_y;
                int cx2 = 2 + w, cy2 = 2 + h;
                bool in = in_ellipse(lx, ly, cx2, cy2, w, h);
                bool inner = in_ellipse(lx, ly, cx2, cy2, w - 4, h - 4);
                c.set(x, y, in && (p1 == 0 || !inner));
            }
        break;
    }
    case pattern_bricks:
        // bond (0 every other course shifted by half a brick, 1 stacked), brick length,
        // course height
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                // Offsets keep the mortar off the panel's edges.
                int course = (y + mortar_offset) / p3;
                int shift = course % 2 && p1 == 0 ? p2 / 2 : 0;
                c.set(x, y, (y + mortar_offset) % p3 == 0 || mod(x + shift + mortar_offset, p2) == 0);
            }
        break;
    case pattern_checks:
        // phase, check width (the height follows, for square checks), shift of every other
        // row of checks
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                int row = y / (p2 * 5 / 6);
                c.set(x, y, (mod(x + (row % 2) * p3, p2 * 2) / p2 + row + p1) % 2 == 1);
            }
        break;
    case pattern_growing_bars:
        // bar width at the hole's first bar (bar p4), growth per bar, pitch; each bar starts
        // two pixels into its pitch, clear of the panel's edge
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                int bar = x / p3;
                int w = p1 + p2 * (bar - p4);
                c.set(x, y, x % p3 >= 2 && x % p3 < 2 + w);
            }
        break;
    case pattern_growing_dots: {
        // dot height in the hole's first column (column p4), growth per column, pitch
        int pitch_y = 16;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                int col = x / p3, row = y / pitch_y;
                int h = p1 + p2 * (col - p4) + (row % 2) * 2;
                if (h < 2)
                    continue;
                int w = width_for(h);
                c.set(x, y, in_ellipse(x % p3, y % pitch_y, p3, pitch_y, w, h));
            }
        break;
    }
    case pattern_growing_grid: {
        // square size in the hole's first column (column p4), growth per column, growth per row
        const int pitch_x = 18, pitch_y = 16;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                int col = x / pitch_x, row = y / pitch_y;
                int h = p1 + p2 * (col - p4) + p3 * (row - 2);
                int w = width_for(h);
                int lx = x % pitch_x - (pitch_x - w) / 2, ly = y % pitch_y - (pitch_y - h) / 2;
                c.set(x, y, h > 0 && lx >= 0 && lx < w && ly >= 0 && ly < h);
            }
        break;
    }
    case pattern_ellipse: {
        // vertical radius, stripes inside or not, horizontal centre
        int cx2 = 2 * p3, cy2 = height, ry2 = 2 * p1, rx2 = 2 * width_for(p1);
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                bool in = in_ellipse(x, y, cx2, cy2, rx2, ry2);
                bool inner = in_ellipse(x, y, cx2, cy2, rx2 - 6, ry2 - 6);
                c.set(x, y, in && (!inner || (p2 && y % 3 == 2)));
            }
        break;
    }
    case pattern_diamond: {
        // vertical half-diagonal, a second contour inside or not, horizontal centre
        int b = p1, a = width_for(p1), cx = p3, cy = height / 2;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                // |dx| / a + |dy| / b against 1, in units of 1 / (a b)
                int s = abs(2 * x + 1 - 2 * cx) * b + abs(2 * y + 1 - 2 * cy) * a;
                int edge = 2 * a * b, thick = 4 * (a > b ? a : b);
                bool outer = s <= edge && s > edge - thick;
                bool inner = s <= edge - 4 * thick && s > edge - 5 * thick;
                c.set(x, y, outer || (p2 && inner));
            }
        break;
    }
    case pattern_mirror: {
        // a figure symmetric about the panel's middle: a ring in the middle, a flag on
        // each side facing away from it. p1: the right flag mirrored (0) or a copy of the
        // left (1); p2: the right flag's size; p3: the left flag's size; p4 its distance out
        canvas m(width, height);
        int ry = height / 2 - 4;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                bool in = in_ellipse(x, y, width, height, 2 * width_for(ry), 2 * ry);
                bool inner = in_ellipse(x, y, width, height, 2 * width_for(ry) - 4, 2 * ry - 4);
                c.set(x, y, in && !inner);
            }
        auto flag_box = [&](int size, bool right) {
            int h = size_heights[size], w = width_for(h);
            int x = right ? width - p4 - w : p4;
            return box{x, (height - h) / 2, w, h};
        };
        draw_shape(c, flag_box(p3, false), flag, solid, 4, no_mark);
        draw_shape(c, flag_box(p2, true), flag, solid, p1 ? 4 : 0, no_mark);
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
