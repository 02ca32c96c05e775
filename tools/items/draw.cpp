/*
 * Draws shapes into 0/1 canvases, lays a mask onto a picture in a fill style, and measures or
 * compares the ink of picture parts. Canvases are written through set and read through at, which
 * drop or read as 0 what lies off the canvas, so shapes may cross its edges. The visible
 * comparison first copies both parts into patches with blank margins, so that ink outside the
 * boxes has no say.
 */
#include "draw.h"

#include <stdint.h>
#include <stdlib.h>

#include <algorithm>

void fill_rect(canvas &c, box b, uint8_t v)
{
    for (int y = b.y; y < b.y + b.h; y++)
        for (int x = b.x; x < b.x + b.w; x++)
            c.set(x, y, v);
}

void frame_rect(canvas &c, box b)
{
    for (int x = b.x; x < b.x + b.w; x++) {
        c.set(x, b.y);
        c.set(x, b.y + b.h - 1);
    }
    for (int y = b.y; y < b.y + b.h; y++) {
        c.set(b.x, y);
        c.set(b.x + b.w - 1, y);
    }
}

// Bresenham's line with both ends drawn; dy is kept negative so that one error term serves all
// directions. From (0, 0) to (3, 1) it sets (0, 0), (1, 0), (2, 1) and (3, 1).
void draw_line(canvas &c, int x0, int y0, int x1, int y1)
{
    int dx = abs(x1 - x0), dy = -abs(y1 - y0);
    int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
        c.set(x0, y0);
        if (x0 == x1 && y0 == y1)
            return;
        // Taken once before either step, so that both tests see the same error and a diagonal move
        // can change x and y together.
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

void fill_ellipse(canvas &c, box b)
{
    // In half pixels the centre is (2x + w, 2y + h) and the radii are w and h.
    int64_t rx = b.w, ry = b.h;
    for (int y = b.y; y < b.y + b.h; y++)
        for (int x = b.x; x < b.x + b.w; x++) {
            // A 4 x 4 box loses just its corners: there dx and dy are 3 in size, and 144 + 144 is
            // more than 256. The products need 64 bits: 320 x 200 already gives 320 * 320 * 200 *
            // 200, about 4.1 billion.
            int64_t dx = 2 * x + 1 - (2 * b.x + b.w), dy = 2 * y + 1 - (2 * b.y + b.h);
            if (dx * dx * ry * ry + dy * dy * rx * rx <= rx * rx * ry * ry)
                c.set(x, y);
        }
}

void fill_polygon(canvas &c, const std::vector<half_point> &v)
{
    // Needs at least one vertex.
    int min_y = v[0].y, max_y = v[0].y, min_x = v[0].x, max_x = v[0].x;
    for (const half_point &p : v) {
        min_y = p.y < min_y ? p.y : min_y;
        max_y = p.y > max_y ? p.y : max_y;
        min_x = p.x < min_x ? p.x : min_x;
        max_x = p.x > max_x ? p.x : max_x;
    }
    // A pixel wider on each side, because division rounds negative half pixels towards zero.
    for (int y = min_y / 2 - 1; y <= max_y / 2 + 1; y++)
        for (int x = min_x / 2 - 1; x <= max_x / 2 + 1; x++) {
            // Crossing number at the pixel's centre; the centre is at odd half-pixel
            // coordinates and vertices at even or odd ones, so a centre on an edge is
            // decided consistently by the half-open rule.
            int64_t px = 2 * x + 1, py = 2 * y + 1;
            bool inside = false;
            // j trails i and starts at the last vertex, which closes the polygon.
            for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
                int64_t xi = v[i].x, yi = v[i].y, xj = v[j].x, yj = v[j].y;
                if ((yi > py) != (yj > py)) {
                    // px < xi + (py - yi) * (xj - xi) / (yj - yi), without division
                    int64_t lhs = (px - xi) * (yj - yi), rhs = (py - yi) * (xj - xi);
                    // Multiplying by a negative yj - yi turns the comparison round.
                    if (yj - yi > 0 ? lhs < rhs : lhs > rhs)
                        inside = !inside;
                }
            }
            if (inside)
                c.set(x, y);
        }
}

void paint(canvas &c, const canvas &mask, fill_style style, int top_row)
{
    for (int y = 0; y < mask.height; y++)
        for (int x = 0; x < mask.width; x++) {
            if (!mask.at(x, y))
                continue;
            bool edge = !mask.at(x - 1, y) || !mask.at(x + 1, y) || !mask.at(x, y - 1) ||
                !mask.at(x, y + 1);
            // Stripes fall on rows top_row + 2, + 5, + 8 and so on. Pixels are only set, so ink
            // already in the picture stays.
            if (style == solid || edge || (style == stripes && (y - top_row) % 3 == 2))
                c.set(x, y);
        }
}

// The size comes from ba; of bb only the corner is used.
int difference(const canvas &a, box ba, const canvas &b, box bb)
{
    int n = 0;
    for (int y = 0; y < ba.h; y++)
        for (int x = 0; x < ba.w; x++)
            n += a.at(ba.x + x, ba.y + y) != b.at(bb.x + x, bb.y + y);
    return n;
}

namespace {

// The part of a picture in a box, with a margin of blank pixels around it.
struct patch {
    int w, h, m;
    std::vector<uint8_t> ink;
    patch(const canvas &c, box b, int margin)
        : w(b.w), h(b.h), m(margin), ink(size_t((b.w + 2 * margin) * (b.h + 2 * margin)))
    {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                ink[size_t((y + m) * (w + 2 * m) + x + m)] = c.at(b.x + x, b.y + y) != 0;
    }
    // 0 outside the patch and its margin.
    int at(int x, int y) const
    {
        x += m;
        y += m;
        return x < 0 || y < 0 || x >= w + 2 * m || y >= h + 2 * m
            ? 0
            : ink[size_t(y * (w + 2 * m) + x)];
    }
    // The ink in the 3 x 3 pixels around and including this one, 0 to 9.
    int around(int x, int y) const
    {
        int n = 0;
        for (int j = -1; j <= 1; j++)
            for (int i = -1; i <= 1; i++)
                n += at(x + i, y + j);
        return n;
    }
};

}

int visible_difference(const canvas &a, box ba, const canvas &b, box bb)
{
    // 3 - 2 = 1, so nine shifts are tried.
    const int most_shift = least_seen_shift - 2;
    patch pa(a, ba, most_shift + 1), pb(b, bb, most_shift + 1);
    int least = -1;
    for (int dy = -most_shift; dy <= most_shift; dy++)
        for (int dx = -most_shift; dx <= most_shift; dx++) {
            // Only where both parts are seen, a pixel in from where either ends.
            int n = 0;
            // For a height of 10, dy = 1 compares rows 2 to 8 and dy = -1 rows 1 to 7.
            for (int y = std::max(dy, 0) + 1; y < ba.h + std::min(dy, 0) - 1; y++)
                for (int x = std::max(dx, 0) + 1; x < ba.w + std::min(dx, 0) - 1; x++) {
                    int na = pa.around(x - dx, y - dy), nb = pb.around(x, y);
                    bool apart = (pa.at(x - dx, y - dy) && nb == 0) || (pb.at(x, y) && na == 0);
                    // At least 5 of the 9 pixels is more than half.
                    n += apart || abs(na - nb) >= 5;
                }
            least = least < 0 || n < least ? n : least;
        }
    return least;
}

box ink_box(const canvas &c, box b)
{
    // The bounds start crossed over, so the first ink pixel sets all four, and x1 stays below x0
    // when there is none.
    int x0 = b.x + b.w, y0 = b.y + b.h, x1 = b.x - 1, y1 = b.y - 1;
    for (int y = b.y; y < b.y + b.h; y++)
        for (int x = b.x; x < b.x + b.w; x++)
            if (c.at(x, y)) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    return x1 < x0 ? box{b.x, b.y, 0, 0} : box{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}
