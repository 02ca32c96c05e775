// Answer selection: the option layouts, the triangular marker and the key loop that yields
// one option number per item.
#ifndef QZ_ANSWERS_H
#define QZ_ANSWERS_H

#include <stdint.h>

#include "../qz.h"

// Top-left pixel of an option's marker (option 1 to the option count).
void marker_position(int16_t item, int16_t option, int16_t &x, int16_t &y);

// Draws the option's marker if it is off the screen, erases it if it is on (XOR).
void toggle_marker(int16_t item, int16_t option);

// Lets the examinee choose an option with the arrow keys and Enter, and returns it with its
// marker left drawn. Esc restores the saved video mode and ends the program with status 1.
int16_t choose_answer(int16_t item, int16_t saved_mode);

#endif
