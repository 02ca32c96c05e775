#include "draw.h"

#include <stdint.h>
#include <stdlib.h>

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

void draw_line(canvas &c, int x0, int y0, int x1, int y1)
{
    int dx = abs(x1 - x0), dy = -abs(y1 - y0);
    int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
        c.set(x0, y0);
        if (x0 == x1 && y0 == y1)
            return;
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
            int64_t dx = 2 * x + 1 - (2 * b.x + b.w), dy = 2 * y + 1 - (2 * b.y + b.h);
            if (dx * dx * ry * ry + dy * dy * rx * rx <= rx * rx * ry * ry)
                c.set(x, y);
        }
}

void fill_polygon(canvas &c, const std::vector<half_point> &v)
{
    int min_y = v[0].y, max_y = v[0].y, min_x = v[0].x, max_x = v[0].x;
    for (const half_point &p : v) {
        min_y = p.y < min_y ? p.y : min_y;
        max_y = p.y > max_y ? p.y : max_y;
        min_x = p.x < min_x ? p.x : min_x;
        max_x = p.x > max_x ? p.x : max_x;
    }
    for (int y = min_y / 2 - 1; y <= max_y / 2 + 1; y++)
        for (int x = min_x / 2 - 1; x <= max_x / 2 + 1; x++) {
            // Crossing number at the pixel's centre; the centre is at odd half-pixel
            // coordinates and vertices at even or odd ones, so a centre on an edge is
            // decided consistently by the half-open rule.
            int64_t px = 2 * x + 1, py = 2 * y + 1;
            bool inside = false;
            for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
                int64_t xi = v[i].x, yi = v[i].y, xj = v[j].x, yj = v[j].y;
                if ((yi > py) != (yj > py)) {
                    // px < xi + (py - yi) * (xj - xi) / (yj - yi), without division
                    int64_t lhs = (px - xi) * (yj - yi), rhs = (py - yi) * (xj - xi);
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
            bool edge = !mask.at(x - 1, y) || !mask.at(x + 1, y) || !mask.at(x, y - 1) || !mask.at(x, y + 1);
            bool ink = style == solid || edge || (style == stripes && (y - top_row) % 3 == 2);
            if (ink)
                c.set(x, y);
        }
}

int difference(const canvas &a, box ba, const canvas &b, box bb)
{
    int n = 0;
    for (int y = 0; y < ba.h; y++)
        for (int x = 0; x < ba.w; x++)
            n += a.at(ba.x + x, ba.y + y) != b.at(bb.x + x, bb.y + y);
    return n;
}
