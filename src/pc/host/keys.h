// What the window's keyboard events become in the emulated PC's key queue: the codes that DOS
// delivers for the same keys.
#ifndef QZ_KEYS_H
#define QZ_KEYS_H

#include <stdint.h>

#include <SDL_keyboard.h>

// The codes of a key press that yields no text: 1 (Enter 13, Esc 27, Ctrl-C 3 ...), 2 (0 and
// a scan code: arrows, function keys, keypad keys with Num Lock off, Alt+letter), or 0 when
// the key is a text key, which arrives as text instead, or a key DOS does not deliver.
int16_t key_codes(const SDL_Keysym &key, uint8_t codes[2]);

// The code page 866 byte of each character of a UTF-8 text, in order; characters that code
// page 866 lacks are dropped. Returns the number of bytes written, at most `room`.
int16_t text_codes(const char *utf8, uint8_t *codes, int16_t room);

#endif
