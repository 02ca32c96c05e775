#include "screen.h"

#include "../pc.h"

int16_t screen_width;
int16_t screen_height;

int16_t column_offset[pc_screen_width];
uint8_t shift_table[pc_screen_width];
int16_t row_offset[pc_screen_height];

namespace {

const int16_t pixels_per_byte = 4;
const int16_t bits_per_pixel = 2;
const int16_t row_bytes = 80;
const int16_t odd_bank = 0x2000;

// "Нельзя работать на монохромном адаптере.", in code page 866.
const char mono_text[] =
    "\x8d\xa5\xab\xec\xa7\xef \xe0\xa0\xa1\xae\xe2\xa0\xe2\xec \xad\xa0 "
    "\xac\xae\xad\xae\xe5\xe0\xae\xac\xad\xae\xac \xa0\xa4\xa0\xaf\xe2\xa5\xe0\xa5.\n";

// The tables come from the constants rather than from the variables just set, so that the
// compiler can unroll the inner loop into four stores: no division, no loop per column.
void build_tables()
{
    screen_width = pc_screen_width;
    screen_height = pc_screen_height;
    for (int16_t r = 0, k = 0; r < pc_screen_height; r += 2, k++) {
        row_offset[r] = int16_t(k * row_bytes);
        row_offset[r + 1] = int16_t(k * row_bytes + odd_bank);
    }
    // b is x / pixels per byte, i is x mod pixels per byte.
    for (int16_t x = 0, b = 0; x < pc_screen_width; b++)
        for (int16_t i = 0; i < pixels_per_byte; i++, x++) {
            shift_table[x] = uint8_t(6 - i * bits_per_pixel);
            column_offset[x] = b;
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

