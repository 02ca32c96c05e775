#include "pictures.h"

#include "../pc/pc.h"
#include "../screen/screen.h"

namespace {

const int16_t literal_max = 128;   // count bytes 1 to 128 are literals, above that runs

// The picture is read a block at a time and decoded from memory.
const int16_t block_size = 4096;
uint8_t block[block_size];

// Reads the next block of the file into `block`; returns how many bytes it holds, 0 at the
// end of the file.
int16_t read_block(int16_t stream)
{
    int16_t n = pc_file_read(stream, block, block_size);
    return n > 0 ? n : 0;
}

// The file being decoded, and the bytes of its last block not yet decoded: next to end.
struct input {
    int16_t stream;
    const uint8_t *next, *end;
};

// The next byte of the file, 0 to 255, or -1 at its end.
inline int16_t next_byte(input &in)
{
    if (in.next == in.end) {
        int16_t n = read_block(in.stream);
        if (n == 0)
            return -1;
        in.next = block;
        in.end = block + n;
    }
    return *in.next++;
}

// Reads a little-endian word into `word`; false when the file ends within it.
inline bool read_word(input &in, int16_t &word)
{
    int16_t lo = next_byte(in);
    if (lo < 0)
        return false;
    int16_t hi = next_byte(in);
    if (hi < 0)
        return false;
    word = int16_t(uint16_t(lo | hi << 8));
    return true;
}

// Plots one pixel of a row at x and returns the x of the next; pixels off the screen are
// dropped, and x stops at the right edge so that a long row cannot wrap it around.
int16_t put_pixel(int16_t x, int16_t y, int16_t value)
{
    if (x >= screen_width)
        return x;
    if (value != 0 && y < screen_height)
        xor_pixel(x, y, value & 1);
    return x + 1;
}

// Plots a run of `count` pixels of one value from x, as `count` calls of put_pixel would,
// without their per-pixel checks (a run of 0, most of a picture, only moves x), and returns
// the x after it. x is never past the right edge, so the run's end is never left of x.
int16_t put_run(int16_t x, int16_t y, int16_t count, int16_t value)
{
    int16_t end = int16_t(x + count);
    if (end > screen_width)
        end = screen_width;
    if (value != 0 && y < screen_height)
        for (int16_t i = x; i < end; i++)
            xor_pixel(i, y, value & 1);
    return end;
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
    input in = {stream, block, block};
    int16_t width, height, reserved, length;
    if (!read_word(in, width) || !read_word(in, height) || !read_word(in, reserved))
        return;
    for (int16_t y = 0; y < height; y++) {
        int16_t x = 0;
        if (!read_word(in, length))
            return;
        for (;;) {
            int16_t n = next_byte(in);
            if (n < 0)
                return;
            if (n == 0)
                break;
            if (n > literal_max) {
                int16_t v = next_byte(in);
                if (v < 0)
                    return;
                x = put_run(x, y, n - literal_max, v);
            } else {
                for (int16_t i = n; i > 0; i--) {
                    int16_t v = next_byte(in);
                    if (v < 0)
                        return;
                    x = put_pixel(x, y, v);
                }
            }
        }
    }
}
