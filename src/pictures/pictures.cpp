#include "pictures.h"

#include "../pc/pc.h"
#include "../screen/screen.h"

namespace {

const int16_t literal_max = 128;   // count bytes 1 to 128 are literals, above that runs

// Reads a little-endian word into `word`; false when the file ends within it.
bool read_word(int16_t stream, int16_t &word)
{
    int16_t lo = pc_file_read(stream);
    if (lo < 0)
        return false;
    int16_t hi = pc_file_read(stream);
    if (hi < 0)
        return false;
    word = int16_t(uint16_t(lo | hi << 8));
    return true;
}

// Plots one pixel of a row and moves x on; pixels off the screen are dropped, and x stops
// at the right edge so that a long row cannot wrap it around.
void put_pixel(int16_t &x, int16_t y, int16_t value)
{
    if (x >= screen_width)
        return;
    if (value != 0 && y < screen_height)
        xor_pixel(x, y, value & 1);
    x++;
}

// Plots a run of `count` pixels of one value, as `count` calls of put_pixel would, without
// their per-pixel checks: a run of 0, most of a picture, only moves x.
void put_run(int16_t &x, int16_t y, int16_t count, int16_t value)
{
    int16_t end = x + count < screen_width ? int16_t(x + count) : screen_width;
    if (value != 0 && y < screen_height)
        for (int16_t i = x; i < end; i++)
            xor_pixel(i, y, value & 1);
    if (x < end)
        x = end;
}

}

char *item_file_name(int16_t item, char *buffer)
{
    int16_t number = item % series_items + 1;
    char *p = buffer;
    *p++ = char('A' + item / series_items);
    if (number >= 10)
        *p++ = char('0' + number / 10);
    *p++ = char('0' + number % 10);
    const char *ext = ".CUT";
    while ((*p++ = *ext++))
        ;
    return buffer;
}

void draw_picture(int16_t stream)
{
    int16_t width, height, reserved, length;
    if (!read_word(stream, width) || !read_word(stream, height) ||
        !read_word(stream, reserved))
        return;
    for (int16_t y = 0; y < height; y++) {
        int16_t x = 0;
        if (!read_word(stream, length))
            return;
        for (;;) {
            int16_t n = pc_file_read(stream);
            if (n < 0)
                return;
            if (n == 0)
                break;
            if (n > literal_max) {
                int16_t v = pc_file_read(stream);
                if (v < 0)
                    return;
                put_run(x, y, n - literal_max, v);
            } else {
                for (int16_t i = n; i > 0; i--) {
                    int16_t v = pc_file_read(stream);
                    if (v < 0)
                        return;
                    put_pixel(x, y, v);
                }
            }
        }
    }
}
