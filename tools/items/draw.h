// A small integer drawing library for 0/1 pictures: rectangles, lines, ellipses and polygons
// as masks, and the three fills (outline, solid, stripes every third row). Coordinates are
// pixels; polygon vertices are in half pixels so that shapes can be centred on a pixel edge.
#ifndef QZ_ITEMS_DRAW_H
#define QZ_ITEMS_DRAW_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "pc.h"

const int picture_width = pc_screen_width;
const int picture_height = pc_screen_height;

struct canvas {
    int width, height;
    std::vector<uint8_t> pixels;

    canvas(int w = picture_width, int h = picture_height)
        : width(w), height(h), pixels(size_t(w) * size_t(h)) {}

    // 0 off the canvas.
    uint8_t at(int x, int y) const
    {
        return x < 0 || y < 0 || x >= width || y >= height
            ? 0
            : pixels[size_t(y) * size_t(width) + size_t(x)];
    }
    // Off the canvas nothing happens.
    void set(int x, int y, uint8_t v = 1)
    {
        if (x >= 0 && y >= 0 && x < width && y < height)
            pixels[size_t(y) * size_t(width) + size_t(x)] = v;
    }
};

struct box {
    int x, y, w, h;   // top-left pixel and size
};

// A point in half pixels: (2x, 2y) is the top-left corner of pixel (x, y).
struct half_point {
    int x, y;
};

enum fill_style { outline, solid, stripes };

void fill_rect(canvas &c, box b, uint8_t v = 1);
void frame_rect(canvas &c, box b);
void draw_line(canvas &c, int x0, int y0, int x1, int y1);

// The pixels whose centres lie in the ellipse that fills the box.
void fill_ellipse(canvas &c, box b);

// The pixels whose centres lie inside the polygon.
void fill_polygon(canvas &c, const std::vector<half_point> &vertices);

// Paints a mask onto a picture in a fill style: the outline is the mask's pixels that touch
// a pixel outside it; stripes add every third row of the inside, counted from top_row.
void paint(canvas &c, const canvas &mask, fill_style style, int top_row);

// Pixels in which two pictures differ within a box.
int difference(const canvas &a, box ba, const canvas &b, box bb);

// How differently two parts of pictures of one size look at the screen's size: the least,
// over shifts of one against the other by a pixel each way, of the pixels where the ink of
// one has no ink of the other within a pixel, or where the ink of their 3 x 3 neighbourhoods
// differs by more than half. A shift of two pixels, a line a pixel or two thicker and a size
// one or two pixels larger count for nothing; another texture, fill, orientation or a step
// of four pixels counts.
int visible_difference(const canvas &a, box ba, const canvas &b, box bb);

// The least shift of a line that visible_difference counts: it forgives a shift of one pixel
// and then ink within a pixel of ink, so that a line moved by three pixels is seen elsewhere,
// and a gap of three blank pixels is the least that parts two strokes to the eye.
const int least_seen_shift = 3;

// The smallest box that holds the ink of a part of a picture; empty (0 x 0) without ink.
box ink_box(const canvas &c, box b);

#endif
