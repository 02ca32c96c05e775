// bench_stand_ins [--blank] DIR: writes sixty stand-in item pictures, A1.CUT to E12.CUT, into
// DIR, for measuring before the real item set is built; with --blank, sixty pictures without
// ink, which tell the cost of an item apart from that of its ink. They have the item set's geometry and kinds of
// ink (grid lines, frames, outlined, solid and striped figures, a patterned panel), so the
// decoder meets runs and literals in about the proportions it will meet in the real items.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "cut/cut.h"
#include "pictures/pictures.h"

namespace {

const int width = 320;
const int height = 200;

struct picture {
    std::vector<uint8_t> v = std::vector<uint8_t>(width * height);

    void set(int x, int y)
    {
        if (x >= 0 && x < width && y >= 0 && y < height)
            v[size_t(y * width + x)] = 1;
    }
    void frame(int x0, int y0, int x1, int y1)
    {
        for (int x = x0; x <= x1; x++) {
            set(x, y0);
            set(x, y1);
        }
        for (int y = y0; y <= y1; y++) {
            set(x0, y);
            set(x1, y);
        }
    }
};

// SplitMix64: the same pictures on every machine.
uint64_t state;
int next(int n)
{
    uint64_t z = (state += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return int((z ^ (z >> 31)) % uint64_t(n));
}

enum fill { outline, solid, stripes };

// Whether (x, y) lies within a circle, square or diamond of radii rx, ry about the origin.
bool inside(int shape, int x, int y, int rx, int ry)
{
    if (rx <= 0 || ry <= 0)
        return false;
    if (shape == 0)
        return long(x) * x * ry * ry + long(y) * y * rx * rx <= long(rx) * rx * ry * ry;
    if (shape == 1)
        return abs(x) <= rx && abs(y) <= ry;
    return long(abs(x)) * ry + long(abs(y)) * rx <= long(rx) * ry;
}

// A figure of height h centred on (cx, cy); a pixel is 1.2 times taller than wide, so a
// round figure is 1.2 h wide. Stripes are every third row inside an outline.
void figure(picture &p, int shape, fill f, int cx, int cy, int h)
{
    int ry = h / 2, rx = ry * 6 / 5;
    for (int y = -ry; y <= ry; y++)
        for (int x = -rx; x <= rx; x++) {
            if (!inside(shape, x, y, rx, ry))
                continue;
            bool edge = !inside(shape, x, y, rx - 1, ry - 1);
            if (edge || f == solid || (f == stripes && (y + ry) % 3 == 0))
                p.set(cx + x, cy + y);
        }
}

void random_figure(picture &p, int cx, int cy)
{
    const int heights[] = {7, 11, 15, 19};
    figure(p, next(3), fill(next(3)), cx, cy, heights[next(4)]);
}

std::vector<uint8_t> stand_in(int item)
{
    state = uint64_t(item) + 1;
    picture p;
    bool six = item < 24;
    if (six) {
        // A patterned panel with a framed hole.
        int period = 2 + next(5);
        for (int y = 12; y < 76; y++)
            for (int x = 88; x < 232; x++)
                if ((x / period + y / period * (item % 3)) % 2 == 0 && (y % period) == 0)
                    p.set(x, y);
        for (int y = 30; y < 60; y++)
            for (int x = 150; x < 200; x++)
                p.v[size_t(y * width + x)] = 0;
        p.frame(150, 30, 199, 59);
        p.frame(87, 11, 232, 76);
    } else {
        // A 3 x 3 problem: cells of 26 x 21 inside 1-pixel grid lines.
        for (int i = 0; i <= 3; i++) {
            for (int y = 10; y <= 76; y++)
                p.set(119 + 27 * i, y);
            for (int x = 119; x <= 200; x++)
                p.set(x, 10 + 22 * i);
        }
        for (int cell = 0; cell < 8; cell++)
            random_figure(p, 119 + 27 * (cell % 3) + 14, 10 + 22 * (cell / 3) + 11);
    }
    const int six_x[] = {111, 181, 251};
    const int eight_x[] = {81, 151, 221, 281};
    int per_row = six ? 3 : 4, half_width = six ? 28 : 26;
    for (int row = 0; row < 2; row++)
        for (int i = 0; i < per_row; i++) {
            int cx = six ? six_x[i] : eight_x[i];
            int y0 = row == 0 ? 86 : 120;
            p.frame(cx - half_width + 4, y0, cx + half_width - 4, y0 + 28);
            random_figure(p, cx, y0 + 14);
        }
    return cut_picture(p.v, width, height);
}

}

int main(int argc, char **argv)
{
    bool blank = argc == 3 && strcmp(argv[1], "--blank") == 0;
    if (argc != 2 && !blank) {
        fprintf(stderr, "usage: bench_stand_ins [--blank] DIR\n");
        return 2;
    }
    const char *dir = argv[argc - 1];
    for (int16_t i = 0; i < item_count; i++) {
        char name[10];
        std::string path = std::string(dir) + "/" + item_file_name(i, name);
        std::vector<uint8_t> bytes = blank ? cut_picture(picture().v, width, height) : stand_in(i);
        if (!write_bytes(path, bytes)) {
            fprintf(stderr, "bench_stand_ins: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
