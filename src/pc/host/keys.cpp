#include "keys.h"

#include <stddef.h>

#include "../pc.h"
#include "font.h"

namespace {

const uint8_t code_backspace = 8;
const uint8_t code_tab = 9;
const uint8_t scan_back_tab = 15;    // Shift+Tab

struct scan_key {
    SDL_Scancode key;
    uint8_t scan;                    // PC scan code, delivered after a 0
};

// Keys that give a 0 and their scan code whatever the modifiers.
const scan_key extended[] = {
    {SDL_SCANCODE_UP, key_up},   {SDL_SCANCODE_DOWN, key_down}, {SDL_SCANCODE_LEFT, key_left},
    {SDL_SCANCODE_RIGHT, key_right}, {SDL_SCANCODE_HOME, 71},      {SDL_SCANCODE_END, 79},
    {SDL_SCANCODE_PAGEUP, 73},   {SDL_SCANCODE_PAGEDOWN, 81},  {SDL_SCANCODE_INSERT, 82},
    {SDL_SCANCODE_DELETE, 83},   {SDL_SCANCODE_F1, 59},        {SDL_SCANCODE_F2, 60},
    {SDL_SCANCODE_F3, 61},       {SDL_SCANCODE_F4, 62},        {SDL_SCANCODE_F5, 63},
    {SDL_SCANCODE_F6, 64},       {SDL_SCANCODE_F7, 65},        {SDL_SCANCODE_F8, 66},
    {SDL_SCANCODE_F9, 67},       {SDL_SCANCODE_F10, 68},       {SDL_SCANCODE_F11, 133},
    {SDL_SCANCODE_F12, 134},
};

// The keypad's digits and point: with Num Lock on they are text, with it off they are the
// cursor keys printed on them.
const scan_key keypad[] = {
    {SDL_SCANCODE_KP_8, key_up}, {SDL_SCANCODE_KP_2, key_down}, {SDL_SCANCODE_KP_4, key_left},
    {SDL_SCANCODE_KP_6, key_right}, {SDL_SCANCODE_KP_7, 71},      {SDL_SCANCODE_KP_1, 79},
    {SDL_SCANCODE_KP_9, 73},     {SDL_SCANCODE_KP_3, 81},      {SDL_SCANCODE_KP_0, 82},
    {SDL_SCANCODE_KP_PERIOD, 83}, {SDL_SCANCODE_KP_5, 76},
};

// PC scan codes of the letters A to Z, for Alt+letter.
const uint8_t letter_scan[26] = {
    0x1e, 0x30, 0x2e, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1f, 0x14, 0x16, 0x2f, 0x11, 0x2d, 0x15, 0x2c,
};

template <size_t n>
int16_t find_scan(const scan_key (&table)[n], SDL_Scancode key)
{
    for (const scan_key &k : table)
        if (k.key == key)
            return k.scan;
    return -1;
}

// The letter of a key, 0 to 25, by the layout's Latin letter or else by its place (a Russian
// layout's С key is Ctrl-C too); -1 for other keys.
int16_t letter_of(const SDL_Keysym &key)
{
    if (key.sym >= SDLK_a && key.sym <= SDLK_z)
        return int16_t(key.sym - SDLK_a);
    if (key.scancode >= SDL_SCANCODE_A && key.scancode <= SDL_SCANCODE_Z)
        return int16_t(key.scancode - SDL_SCANCODE_A);
    return -1;
}

int16_t extended_code(uint8_t scan, uint8_t codes[2])
{
    codes[0] = 0;
    codes[1] = scan;
    return 2;
}

int16_t single_code(uint8_t code, uint8_t codes[2])
{
    codes[0] = code;
    return 1;
}

}

int16_t key_codes(const SDL_Keysym &key, uint8_t codes[2])
{
    int16_t scan = find_scan(extended, key.scancode);
    if (scan < 0 && !(key.mod & KMOD_NUM))
        scan = find_scan(keypad, key.scancode);
    if (scan >= 0)
        return extended_code(uint8_t(scan), codes);

    switch (key.scancode) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
        return single_code(key_enter, codes);
    case SDL_SCANCODE_ESCAPE:
        return single_code(key_esc, codes);
    case SDL_SCANCODE_BACKSPACE:
        return single_code(code_backspace, codes);
    case SDL_SCANCODE_TAB:
        return key.mod & KMOD_SHIFT ? extended_code(scan_back_tab, codes)
                                    : single_code(code_tab, codes);
    default:
        break;
    }

    int16_t letter = letter_of(key);
    if (letter >= 0 && (key.mod & KMOD_CTRL))
        return single_code(uint8_t(letter + 1), codes);   // Ctrl-A is 1, Ctrl-C 3
    // Right Alt is AltGr on many layouts, which types text.
    if (letter >= 0 && (key.mod & KMOD_LALT))
        return extended_code(letter_scan[letter], codes);
    return 0;
}

int16_t text_codes(const char *utf8, uint8_t *codes, int16_t room)
{
    int16_t count = 0;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(utf8);
    while (*p && count < room) {
        // One character: its lead byte says how many continuation bytes follow.
        uint32_t u = *p++;
        if ((u & 0xc0) == 0x80)
            continue;   // a continuation byte without its lead
        int16_t more = u >= 0xf0 ? 3 : u >= 0xe0 ? 2 : u >= 0xc0 ? 1 : 0;
        u &= more ? 0x3f >> more : 0x7f;
        for (; more > 0 && (*p & 0xc0) == 0x80; more--)
            u = u << 6 | (*p++ & 0x3f);
        if (more > 0)
            continue;   // cut short: not a character
        // The printable codes; 0 to 1Fh are control codes however their glyphs look.
        for (int16_t c = 0x20; c < 0x100; c++)
            if (cp866_unicode[c] == u) {
                codes[count++] = uint8_t(c);
                break;
            }
    }
    return count;
}
