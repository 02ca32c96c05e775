/*
 * Lets the examinee pick an option with the keyboard, showing the choice as a small triangle
 * beside it. choose_answer keeps the current option and moves the marker by calling toggle_marker
 * twice, once to erase and once to draw. This works because the marker is XORed into the picture,
 * so the calls must stay paired.
 */
#include "answers.h"

#include "../pc.h"
#include "../screen/screen.h"

namespace {

struct point {
    int16_t x, y;
};

// The upper row comes first, so option - 1 is the index and options up to half the count lie
// above.
const point six_layout[6] = {
    {107, 80}, {177, 80}, {247, 80}, {107, 149}, {177, 149}, {247, 149},
};
const point eight_layout[8] = {
    {77, 80}, {147, 80}, {217, 80}, {277, 80}, {77, 149}, {147, 149}, {217, 149}, {277, 149},
};
const point wide_layout[8] = {
    {47, 81}, {127, 81}, {197, 81}, {267, 81}, {47, 161}, {127, 161}, {197, 161}, {267, 161},
};

const int16_t glyph_w = 9;
const int16_t glyph_h = 5;

// Colours of the marker pixels: 2 is XORed in, 0 leaves the pixel.
const uint8_t down_glyph[glyph_h][glyph_w] = {
    {2, 2, 2, 2, 2, 2, 2, 2, 2},
    {0, 2, 2, 2, 2, 2, 2, 2, 0},
    {0, 0, 2, 2, 2, 2, 2, 0, 0},
    {0, 0, 0, 2, 2, 2, 0, 0, 0},
    {0, 0, 0, 0, 2, 0, 0, 0, 0},
};
const uint8_t up_glyph[glyph_h][glyph_w] = {
    {0, 0, 0, 0, 2, 0, 0, 0, 0},
    {0, 0, 0, 2, 2, 2, 0, 0, 0},
    {0, 0, 2, 2, 2, 2, 2, 0, 0},
    {0, 2, 2, 2, 2, 2, 2, 2, 0},
    {2, 2, 2, 2, 2, 2, 2, 2, 2},
};

}

// Options count from 1. The position is the top left corner of the marker.
void marker_position(int16_t item, int16_t option, int16_t &x, int16_t &y)
{
    const point *layout = item < six_option_items ? six_layout
                        : item == wide_item ? wide_layout
                        : eight_layout;
    x = layout[option - 1].x;
    y = layout[option - 1].y;
}

void toggle_marker(int16_t item, int16_t option)
{
    int16_t x, y;
    marker_position(item, option, x, y);
    // The upper row's marker points down at its option, the lower row's points up.
    const uint8_t(*glyph)[glyph_w] = option <= option_count(item) / 2 ? down_glyph : up_glyph;
    // Row by row; a cell of colour 0 would XOR nothing, so it is not plotted.
    for (int16_t j = 0; j < glyph_h; j++)
        for (int16_t i = 0; i < glyph_w; i++)
            if (glyph[j][i] != 0)
                xor_pixel(x + i, y + j, glyph[j][i]);
}

int16_t choose_answer(int16_t item, int16_t saved_mode)
{
    int16_t count = option_count(item);
    int16_t half = count / 2;
    int16_t option = 1;
    toggle_marker(item, option);
    for (;;) {
        int16_t code = pc_read_key();
        // Erased at the old option before the key can change it; drawing again would otherwise
        // miss it and leave a stray marker.
        toggle_marker(item, option);
        // A 0 announces an extended key such as an arrow, whose own code comes with the next read.
        if (code == 0)
            code = pc_read_key();
        switch (code) {
        case key_up:
            // With eight options, up takes 6 to 2 and leaves 2 where it is.
            if (option > half)
                option -= half;
            break;
        case key_down:
            if (option <= half)
                option += half;
            break;
        case key_left:
            if (option > 1)
                option--;
            break;
        case key_right:
            // Left and right follow the numbering across rows, so with eight options right goes
            // from 4 to 5.
            if (option < count)
                option++;
            break;
        case key_esc:
            set_video_mode(saved_mode);
            pc_exit(status_abandoned);
        }
        toggle_marker(item, option);
        // The marker has just been redrawn, so it is still on the screen when the option is
        // returned.
        if (code == key_enter)
            return option;
    }
}
