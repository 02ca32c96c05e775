// make_pictures DIR: writes sixty small item pictures A1.CUT to E12.CUT into DIR, each told
// apart from the others: a frame round each option, one bar per item number in the problem
// band, and a one-pixel diagonal whose slope is the series, which shows how rows are scaled.
#include <stdio.h>

#include <string>
#include <vector>

#include "cut/cut.h"

namespace {

const int items = 60;
const int width = 320;
const int height = 184;           // clear of the hint lines

struct picture {
    std::vector<uint8_t> ink = std::vector<uint8_t>(width * height);
    void dot(int x, int y) { ink[y * width + x] = 1; }
    void frame(int x0, int y0, int x1, int y1)
    {
        for (int x = x0; x <= x1; x++) {
            dot(x, y0);
            dot(x, y1);
        }
        for (int y = y0; y <= y1; y++) {
            dot(x0, y);
            dot(x1, y);
        }
    }
};

picture item_picture(int item)
{
    picture p;
    bool six = item < 24;
    const int six_x[] = {111, 181, 251};
    const int eight_x[] = {81, 151, 221, 281};
    int half = six ? 3 : 4;
    int box = six ? 29 : 27;
    for (int row = 0; row < 2; row++)
        for (int i = 0; i < half; i++) {
            int cx = six ? six_x[i] : eight_x[i];
            int y0 = row == 0 ? 88 : 122;
            p.frame(cx - box, y0, cx + box - 2, y0 + 24);
        }
    for (int bar = 0; bar <= item % 12; bar++)
        for (int y = 14; y < 40; y++)
            for (int x = 0; x < 4; x++)
                p.dot(60 + bar * 8 + x, y);
    for (int x = 0; x < 200; x++) {
        int y = 44 + x * (item / 12 + 1) / 20;
        if (y < 78)
            p.dot(60 + x, y);
    }
    return p;
}

}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: make_pictures DIR\n");
        return 2;
    }
    for (int item = 0; item < items; item++) {
        char name[16];
        snprintf(name, sizeof name, "%c%d.CUT", 'A' + item / 12, item % 12 + 1);
        picture p = item_picture(item);
        if (!cut_write(std::string(argv[1]) + "/" + name, p.ink, width, height)) {
            fprintf(stderr, "make_pictures: cannot write %s\n", name);
            return 1;
        }
    }
}
