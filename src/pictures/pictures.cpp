#include "pictures.h"

#include "../pc.h"
#include "../screen/screen.h"

namespace {

const int16_t literal_max = 128;   // count bytes 1 to 128 are literals, above that runs
const int16_t packet_max = 1 + literal_max;   // the longest packet: a count and 128 values
const int16_t header_size = 6;
const int16_t word_size = 2;

// The picture is read a block at a time and decoded from memory, a whole packet at a time:
// the block is read on whenever less than the longest packet is left in it. Behind the last
// byte of the file the block holds a packet's worth of zeros, which a packet that the file
// cuts short takes as values that plot nothing and then as the end of its row; so the end
// of the file needs looking for only where a row starts.
const int16_t block_size = 16384;
uint8_t block[block_size + packet_max];

// The end of the file's bytes in the block, and the place from which the block is to be read
// on. Once the file's last bytes are in the block that is the block's end, which nothing
// reaches: a packet that starts before the zeros behind the file ends within them.
const uint8_t *data_end;
const uint8_t *refill_at;

// Moves the bytes from `next` on, not yet decoded, to the front of the block and reads on
// after them; returns where they now start. A read that gives fewer bytes than asked has met
// the end of the file.
const uint8_t *read_on(int16_t stream, const uint8_t *next)
{
    int16_t kept = int16_t(data_end - next);
    for (int16_t i = 0; i < kept; i++)
        block[i] = next[i];
    int16_t room = int16_t(block_size - kept);
    int16_t n = pc_file_read(stream, block + kept, room);
    if (n < 0)
        n = 0;
    data_end = block + kept + n;
    if (n < room) {
        for (int16_t i = 0; i < packet_max; i++)
            block[kept + n + i] = 0;
        refill_at = block + sizeof block;
    } else {
        refill_at = data_end - packet_max;
    }
    return block;
}

// The little-endian word at p.
inline int16_t word_at(const uint8_t *p)
{
    return int16_t(uint16_t(p[0] | p[1] << 8));
}

// The column after `count` pixels from x. Pixels off the screen are dropped, and x stops at
// the right edge so that a long row cannot wrap it around; x is never past that edge, so the
// end is never left of x.
int16_t end_of(int16_t x, int16_t count, int16_t width)
{
    int16_t end = int16_t(x + count);
    return end < width ? end : width;
}

// Plots one pixel of row y, which is on the screen, at x and returns the x after it.
int16_t put_pixel(int16_t x, int16_t y, int16_t value, int16_t width)
{
    if (x >= width)
        return x;
    if (value != 0)
        xor_pixel(x, y, value & 1);
    return x + 1;
}

// Plots a run of `count` pixels of one value in row y from x and returns the x after it; a
// run of 0, most of a picture, only moves x.
int16_t put_run(int16_t x, int16_t y, int16_t count, int16_t value, int16_t width)
{
    int16_t end = end_of(x, count, width);
    if (value != 0) {
#pragma GCC unroll 4
        for (int16_t i = x; i < end; i++)
            xor_pixel(i, y, value & 1);
    }
    return end;
}

// Plots the `count` values of a literal in row y from x, a pixel each, and returns the x
// after them.
int16_t put_literal(int16_t x, int16_t y, const uint8_t *values, int16_t count, int16_t width)
{
    int16_t end = end_of(x, count, width);
    for (int16_t i = x; i < end; i++, values++)
        if (*values != 0)
            xor_pixel(i, y, *values & 1);
    return end;
}

// Passes over the packets of a row below the screen, which draws nothing; returns where the
// next row starts.
const uint8_t *skip_row(int16_t stream, const uint8_t *p)
{
    for (;;) {
        if (p >= refill_at)
            p = read_on(stream, p);
        int16_t n = *p++;
        if (n == 0)
            return p;
        p += n > literal_max ? 1 : n;
    }
}

}

void draw_picture(int16_t stream)
{
    // The next byte to decode. Before each packet the block is read on if the packet might
    // not be whole in it.
    data_end = refill_at = block;
    const uint8_t *p = read_on(stream, block);
    if (data_end - p < header_size)
        return;
    int16_t height = word_at(p + word_size);   // width and reserved are not used
    const int16_t width = screen_width;
    p += header_size;
    for (int16_t y = 0; y < height; y++) {
        if (p >= refill_at)
            p = read_on(stream, p);
        if (data_end - p < word_size)
            return;
        p += word_size;   // the row's length, not used
        if (y >= screen_height) {
            p = skip_row(stream, p);
            continue;
        }
        int16_t x = 0;
        for (;;) {
            if (p >= refill_at)
                p = read_on(stream, p);
            int16_t n = p[0];
            if (n > literal_max) {
                x = put_run(x, y, n - literal_max, p[1], width);
                p += 2;
            } else if (n == 1) {
                x = put_pixel(x, y, p[1], width);   // the commonest literal
                p += 2;
            } else if (n == 0) {
                p++;
                break;
            } else {
                const uint8_t *values = p + 1;
                p = values + n;
                x = put_literal(x, y, values, n, width);
            }
        }
    }
}
