// The display: BIOS video modes, the refusal of a monochrome display, and XOR plotting into
// the mode-4 frame buffer through tables built at every switch to mode 4.
#ifndef QZ_SCREEN_H
#define QZ_SCREEN_H

#include <stdint.h>

#include "../pc.h"

#include "../qz.h"

const int16_t graphics_mode = 4;   // 320 x 200, four colours
const int16_t clearing_mode = 1;   // 40 x 25 colour text, used to clear the screen
const int16_t mono_mode = 7;       // monochrome text, refused

// Mode-4 parameters: zero until mode 4 is first selected.
extern int16_t screen_width;
extern int16_t screen_height;

// Byte of a row that holds column x, the left shift of a 2-bit colour within that byte,
// and the frame-buffer offset of each row's first byte (even rows in the first bank).
extern int16_t column_offset[pc_screen_width];
extern uint8_t shift_table[pc_screen_width];
extern int16_t row_offset[pc_screen_height];

// The current video mode. On mode 7 it writes the monochrome message and ends the program
// with status 7, leaving the mode as it is.
int16_t get_video_mode();

// Selects a video mode (building the mode-4 tables first when it is 4) and returns it.
int16_t set_video_mode(int16_t mode);

// XORs the pixel (x, y) with a colour from 0 to 3. No checks: mode 4 must be in force and
// x, y on the screen. Inline, as every pixel drawn goes through it.
inline void xor_pixel(int16_t x, int16_t y, uint8_t colour)
{
    pc_xor_video(uint16_t(column_offset[x] + row_offset[y]), uint8_t(colour << shift_table[x]));
}

// Writes a terminated string to standard output.
void put_text(const char *text);

#endif
