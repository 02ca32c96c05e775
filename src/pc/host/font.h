// Code page 866 for the emulated console: 8 x 8 glyphs (top row first, leftmost pixel in the
// high bit) and the Unicode character of each code, made by tools/make_font.py.
#ifndef QZ_FONT_H
#define QZ_FONT_H

#include <stdint.h>

extern const uint8_t cp866_font[256][8];
extern const uint16_t cp866_unicode[256];

#endif
