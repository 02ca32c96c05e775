// A mouse or a touch screen on the emulated PC: a click or a tap on an option of the picture
// marks it, and one on the option already marked confirms it. The front ends type the keys
// the system reads: the arrows to the option, then Enter.
#ifndef QZ_POINTER_H
#define QZ_POINTER_H

#include <stdint.h>

// The option whose area holds pixel (x, y) of the 320 x 200 screen at an item, or 0. The
// areas come from the system's option layouts: each option's marker and the option below
// (upper row) or above it (lower row), out to halfway to its neighbours.
int16_t option_at(int16_t item, int16_t x, int16_t y);

// The scan codes of the arrows that move an item's marker from any option to `option`: up and
// left as far as they go, then down and right. Returns their number, at most max_marking.
const int16_t max_marking = 8;
int16_t marking_scans(int16_t item, int16_t option, uint8_t scans[max_marking]);

// What a front end does with a press at (x, y) of an item whose marked option it knows
// (`marked`, or 0 when keys may have moved the marker since): marks the option under it, or
// confirms it when it is marked already. Pushes the keys; returns the option marked or
// confirmed (negative when confirmed), or 0 when the press is on no option.
int16_t pointer_press(int16_t item, int16_t marked, int16_t x, int16_t y);

#endif
