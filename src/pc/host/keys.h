// What a keyboard's key presses become in the emulated PC's key queue: the codes that DOS
// delivers for the same keys. The front ends name a key by its place on the keyboard, as a USB
// HID usage of the keyboard page: SDL's scancodes are those numbers, and a browser's key codes
// ("ArrowUp", "KeyA") name them.
#ifndef QZ_KEYS_H
#define QZ_KEYS_H

#include <stdint.h>

// Modifiers held, or in force, at a key press.
const uint16_t mod_shift = 1;
const uint16_t mod_ctrl = 2;
const uint16_t mod_left_alt = 4;   // the right Alt is AltGr on many layouts, which types text
const uint16_t mod_num_lock = 8;

// USB HID usages of the keyboard page: the keys that DOS gives codes of their own.
const uint16_t usage_a = 0x04;       // to Z, 0x1d
const uint16_t usage_z = 0x1d;
const uint16_t usage_enter = 0x28;
const uint16_t usage_esc = 0x29;
const uint16_t usage_backspace = 0x2a;
const uint16_t usage_tab = 0x2b;
const uint16_t usage_insert = 0x49;
const uint16_t usage_home = 0x4a;
const uint16_t usage_page_up = 0x4b;
const uint16_t usage_delete = 0x4c;
const uint16_t usage_end = 0x4d;
const uint16_t usage_page_down = 0x4e;
const uint16_t usage_right = 0x4f;
const uint16_t usage_left = 0x50;
const uint16_t usage_down = 0x51;
const uint16_t usage_up = 0x52;
const uint16_t usage_kp_enter = 0x58;
const uint16_t usage_kp_point = 0x63;

constexpr uint16_t usage_f(int n)    // F1 to F12
{
    return uint16_t(0x39 + n);
}

constexpr uint16_t usage_kp(int digit)
{
    return uint16_t(digit == 0 ? 0x62 : 0x58 + digit);
}

struct key_event {
    uint16_t usage;                // the key's USB HID usage (keyboard page)
    uint32_t character;            // the Unicode character the layout gives the key, or 0
    uint16_t mods;
    bool repeat;                   // the key is held, and the keyboard repeats it
};

// The codes of a key press that yields no text: 1 (Enter 13, Esc 27, Ctrl-C 3 ...), 2 (0 and
// a scan code: arrows, function keys, keypad keys with Num Lock off, Alt+letter), or 0 when
// the key is a text key, which arrives as text instead, or a key DOS does not deliver. A held
// Enter or Esc counts once: its repeats give nothing, so that holding it a moment answers one
// item, not twenty; the other keys repeat as a PC's do.
int16_t key_codes(const key_event &key, uint8_t codes[2]);

// The code page 866 byte of a Unicode character, or -1 when code page 866 lacks it.
int16_t char_code(uint32_t u);

// The code page 866 byte of each character of a UTF-8 text, in order; characters that code
// page 866 lacks are dropped. Returns the number of bytes written, at most `room`.
int16_t text_codes(const char *utf8, uint8_t *codes, int16_t room);

#endif
