#include "screen.h"

#include "../pc/pc.h"

int16_t screen_width;
int16_t screen_height;
int16_t colour_mask;
int16_t pixels_per_byte;

int16_t column_offset[max_columns];
uint8_t shift_table[max_columns];
int16_t row_offset[200];

namespace {

const int16_t bits_per_pixel = 2;
const int16_t row_bytes = 80;
const int16_t odd_bank = 0x2000;

// "Нельзя работать на монохромном адаптере.", in code page 866.
const char mono_text[] =
    "\x8d\xa5\xab\xec\xa7\xef \xe0\xa0\xa1\xae\xe2\xa0\xe2\xec \xad\xa0 "
    "\xac\xae\xad\xae\xe5\xe0\xae\xac\xad\xae\xac \xa0\xa4\xa0\xaf\xe2\xa5\xe0\xa5.\n";

void build_tables()
{
    screen_width = 320;
    screen_height = 200;
    colour_mask = 3;
    pixels_per_byte = 4;
    for (int16_t r = 0, k = 0; r < screen_height; r += 2, k++) {
        row_offset[r] = k * row_bytes;
        row_offset[r + 1] = k * row_bytes + odd_bank;
    }
    for (int16_t x = 0; x < screen_width; x++) {
        shift_table[x] = 6 - (x % pixels_per_byte) * bits_per_pixel;
        column_offset[x] = x / pixels_per_byte;
    }
}

}

void put_text(const char *text)
{
    int16_t n = 0;
    while (text[n])
        n++;
    pc_write_stdout(text, n);
}

int16_t get_video_mode()
{
    int16_t mode = pc_get_mode();
    if (mode == mono_mode) {
        // Line output adds a line end of its own after the message's.
        put_text(mono_text);
        put_text("\n");
        pc_exit(status_mono);
    }
    return mode;
}

int16_t set_video_mode(int16_t mode)
{
    if (mode == graphics_mode)
        build_tables();
    pc_set_mode(uint8_t(mode));
    return mode;
}

