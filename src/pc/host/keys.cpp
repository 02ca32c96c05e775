#include "keys.h"

#include <stddef.h>

#include "../../pc.h"
#include "font.h"

namespace {

const uint8_t code_backspace = 8;
const uint8_t code_tab = 9;
const uint8_t scan_back_tab = 15;    // Shift+Tab

struct scan_key {
    uint16_t usage;
    uint8_t scan;                    // PC scan code, delivered after a 0
};

// Keys that give a 0 and their scan code whatever the modifiers.
const scan_key extended[] = {
    {usage_up, key_up},       {usage_down, key_down},   {usage_left, key_left},
    {usage_right, key_right}, {usage_home, 71},         {usage_end, 79},
    {usage_page_up, 73},      {usage_page_down, 81},    {usage_insert, 82},
    {usage_delete, 83},       {usage_f(1), 59},         {usage_f(2), 60},
    {usage_f(3), 61},         {usage_f(4), 62},         {usage_f(5), 63},
    {usage_f(6), 64},         {usage_f(7), 65},         {usage_f(8), 66},
    {usage_f(9), 67},         {usage_f(10), 68},        {usage_f(11), 133},
    {usage_f(12), 134},
};

// The keypad's digits and point: with Num Lock on they are text, with it off they are the
// cursor keys printed on them.
const scan_key keypad[] = {
    {usage_kp(8), key_up},    {usage_kp(2), key_down},  {usage_kp(4), key_left},
    {usage_kp(6), key_right}, {usage_kp(7), 71},        {usage_kp(1), 79},
    {usage_kp(9), 73},        {usage_kp(3), 81},        {usage_kp(0), 82},
    {usage_kp_point, 83},     {usage_kp(5), 76},
};

// PC scan codes of the letters A to Z, for Alt+letter.
const uint8_t letter_scan[26] = {
    0x1e, 0x30, 0x2e, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1f, 0x14, 0x16, 0x2f, 0x11, 0x2d, 0x15, 0x2c,
};

template <size_t n>
int16_t find_scan(const scan_key (&table)[n], uint16_t usage)
{
    for (const scan_key &k : table)
        if (k.usage == usage)
            return k.scan;
    return -1;
}

// The letter of a key, 0 to 25, by the layout's Latin letter or else by its place (a Russian
// layout's С key is Ctrl-C too); -1 for other keys.
int16_t letter_of(const key_event &key)
{
    if (key.character >= 'a' && key.character <= 'z')
        return int16_t(key.character - 'a');
    if (key.character >= 'A' && key.character <= 'Z')
        return int16_t(key.character - 'A');
    if (key.usage >= usage_a && key.usage <= usage_z)
        return int16_t(key.usage - usage_a);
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

// The codes of a key press, repeated or not.
int16_t press_codes(const key_event &key, uint8_t codes[2])
{
    int16_t scan = find_scan(extended, key.usage);
    if (scan < 0 && !(key.mods & mod_num_lock))
        scan = find_scan(keypad, key.usage);
    if (scan >= 0)
        return extended_code(uint8_t(scan), codes);

    switch (key.usage) {
    case usage_enter:
    case usage_kp_enter:
        return single_code(key_enter, codes);
    case usage_esc:
        return single_code(key_esc, codes);
    case usage_backspace:
        return single_code(code_backspace, codes);
    case usage_tab:
        return key.mods & mod_shift ? extended_code(scan_back_tab, codes)
                                    : single_code(code_tab, codes);
    default:
        break;
    }

    int16_t letter = letter_of(key);
    if (letter >= 0 && (key.mods & mod_ctrl))
        return single_code(uint8_t(letter + 1), codes);   // Ctrl-A is 1, Ctrl-C 3
    if (letter >= 0 && (key.mods & mod_left_alt))
        return extended_code(letter_scan[letter], codes);
    return 0;
}

}

int16_t key_codes(const key_event &key, uint8_t codes[2])
{
    int16_t count = press_codes(key, codes);
    // Ctrl-M is an Enter too, and held counts once as well.
    if (key.repeat && count == 1 && (codes[0] == key_enter || codes[0] == key_esc))
        return 0;
    return count;
}

int16_t char_code(uint32_t u)
{
    // The printable codes; 0 to 1Fh are control codes however their glyphs look.
    for (int16_t c = 0x20; c < 0x100; c++)
        if (cp866_unicode[c] == u)
            return c;
    return -1;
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
        int16_t c = char_code(u);
        if (c >= 0)
            codes[count++] = uint8_t(c);
    }
    return count;
}
