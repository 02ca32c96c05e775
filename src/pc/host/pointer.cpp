#include "pointer.h"

#include "../../answers/answers.h"
#include "../../pc.h"
#include "host.h"

namespace {

// The marker's glyph, under or over which its option lies.
const int16_t marker_w = 9;
const int16_t marker_h = 5;
// How far past the options' frames a press still counts: a finger is wide.
const int16_t slack = 6;

int16_t centre_x(int16_t item, int16_t option)
{
    int16_t x, y;
    marker_position(item, option, x, y);
    return x + marker_w / 2;
}

}

int16_t option_at(int16_t item, int16_t x, int16_t y)
{
    int16_t half = option_count(item) / 2;
    int16_t ux, upper_y, lx, lower_y;
    marker_position(item, 1, ux, upper_y);
    marker_position(item, half + 1, lx, lower_y);
    // The upper row hangs under its markers, the lower row stands on its own; they meet
    // halfway between the two rows of markers.
    int16_t middle = (upper_y + marker_h + lower_y) / 2;
    if (y < upper_y - slack || y > lower_y + marker_h + slack)
        return 0;
    int16_t first = y < middle ? 1 : half + 1;
    for (int16_t k = 0; k < half; k++) {
        int16_t option = first + k;
        int16_t c = centre_x(item, option);
        int16_t left = k > 0 ? (c + centre_x(item, option - 1)) / 2
                             : c - (centre_x(item, option + 1) - c) / 2;
        int16_t right = k + 1 < half ? (c + centre_x(item, option + 1)) / 2
                                     : c + (c - centre_x(item, option - 1)) / 2;
        if (x >= left && x < right)
            return option;
    }
    return 0;
}

int16_t marking_scans(int16_t item, int16_t option, uint8_t scans[max_marking])
{
    int16_t half = option_count(item) / 2;
    int16_t n = 0;
    scans[n++] = key_up;
    for (int16_t k = 1; k < half; k++)
        scans[n++] = key_left;
    if (option > half)
        scans[n++] = key_down;
    for (int16_t k = 1; k < (option - 1) % half + 1; k++)
        scans[n++] = key_right;
    return n;
}

int16_t pointer_press(int16_t item, int16_t marked, int16_t x, int16_t y)
{
    int16_t option = option_at(item, x, y);
    if (option == 0)
        return 0;
    if (option == marked) {
        const uint8_t enter = key_enter;
        host_push_key(&enter, 1);
        return -option;
    }
    uint8_t scans[max_marking];
    int16_t n = marking_scans(item, option, scans);
    for (int16_t k = 0; k < n; k++) {
        const uint8_t codes[2] = {0, scans[k]};
        host_push_key(codes, 2);
    }
    return option;
}
