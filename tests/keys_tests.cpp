/*
 * Checks how key presses and typed text become the byte codes of DOS. key_codes takes one key
 * event and gives one code, or a 0 and a second code, or nothing when the key is text or a
 * modifier alone. text_codes takes UTF-8 and gives code page 866 within the room it is told of.
 * Two helpers turn each function's buffer and count into a vector, so that a test compares whole
 * results and an empty vector means no codes.
 */
#include <gtest/gtest.h>

#include <vector>

#include <SDL_scancode.h>

#include "pc/host/keys.h"

namespace {

// Keys by SDL's names for them, which are the USB HID usages the table takes.
std::vector<uint8_t> codes_of(SDL_Scancode scancode, uint32_t character, uint16_t mods,
                              bool repeat = false)
{
    key_event key = {uint16_t(scancode), character, mods, repeat};
    // The longest answer is a pair such as 0, 72 for up, so two bytes are enough.
    uint8_t codes[2];
    int16_t n = key_codes(key, codes);
    return std::vector<uint8_t>(codes, codes + n);
}

std::vector<uint8_t> text_of(const char *utf8)
{
    // Ample for the strings tested here, which give four codes at most; the limit itself has its
    // own test below.
    uint8_t codes[32];
    int16_t n = text_codes(utf8, codes, sizeof codes);
    return std::vector<uint8_t>(codes, codes + n);
}

struct key_case {
    const char *what;
    SDL_Scancode scancode;
    uint32_t character;
    uint16_t mods;
    std::vector<uint8_t> codes;
};

const uint16_t none = 0;

TEST(key_codes, give_the_codes_of_dos)
{
    const key_case cases[] = {
        {"up", SDL_SCANCODE_UP, 0, none, {0, 72}},
        {"down", SDL_SCANCODE_DOWN, 0, none, {0, 80}},
        {"left", SDL_SCANCODE_LEFT, 0, none, {0, 75}},
        {"right", SDL_SCANCODE_RIGHT, 0, none, {0, 77}},
        {"shifted right", SDL_SCANCODE_RIGHT, 0, mod_shift, {0, 77}},
        {"keypad up", SDL_SCANCODE_KP_8, 0, none, {0, 72}},
        {"keypad down", SDL_SCANCODE_KP_2, 0, none, {0, 80}},
        {"keypad left", SDL_SCANCODE_KP_4, 0, none, {0, 75}},
        {"keypad right", SDL_SCANCODE_KP_6, 0, none, {0, 77}},
        {"keypad delete", SDL_SCANCODE_KP_PERIOD, 0, none, {0, 83}},
        {"keypad 8 with Num Lock is text", SDL_SCANCODE_KP_8, 0, mod_num_lock, {}},
        {"enter", SDL_SCANCODE_RETURN, 0, none, {13}},
        {"keypad enter", SDL_SCANCODE_KP_ENTER, 0, mod_num_lock, {13}},
        {"esc", SDL_SCANCODE_ESCAPE, 0, none, {27}},
        {"backspace", SDL_SCANCODE_BACKSPACE, 0, none, {8}},
        {"tab", SDL_SCANCODE_TAB, 0, none, {9}},
        {"shift tab", SDL_SCANCODE_TAB, 0, mod_shift, {0, 15}},
        {"F1", SDL_SCANCODE_F1, 0, none, {0, 59}},
        {"F10", SDL_SCANCODE_F10, 0, none, {0, 68}},
        {"F12", SDL_SCANCODE_F12, 0, none, {0, 134}},
        {"home", SDL_SCANCODE_HOME, 0, none, {0, 71}},
        {"page down", SDL_SCANCODE_PAGEDOWN, 0, none, {0, 81}},
        {"ctrl-c", SDL_SCANCODE_C, 'c', mod_ctrl, {3}},
        {"ctrl-c on a Russian layout", SDL_SCANCODE_C, 0x441, mod_ctrl, {3}},
        {"ctrl-c on a layout with c elsewhere", SDL_SCANCODE_I, 'c', mod_ctrl, {3}},
        {"ctrl-shift-c, its character shifted", SDL_SCANCODE_C, 'C', mod_ctrl | mod_shift, {3}},
        {"alt-x", SDL_SCANCODE_X, 'x', mod_left_alt, {0, 45}},
        {"altgr-q types text", SDL_SCANCODE_Q, 'q', none, {}},
        {"a letter is text", SDL_SCANCODE_H, 'h', mod_shift, {}},
        {"a digit is text", SDL_SCANCODE_1, '1', none, {}},
        {"space is text", SDL_SCANCODE_SPACE, ' ', none, {}},
        {"shift alone gives nothing", SDL_SCANCODE_LSHIFT, 0, mod_shift, {}},
    };
    for (const key_case &c : cases)
        EXPECT_EQ(codes_of(c.scancode, c.character, c.mods), c.codes) << c.what;
}

TEST(key_codes, count_a_held_enter_or_esc_once)
{
    using bytes = std::vector<uint8_t>;
    // codes holds what a repeat gives. Ctrl-m makes the same code 13 as enter, so it is held back
    // too, while ctrl-c goes on repeating.
    const key_case cases[] = {
        {"enter", SDL_SCANCODE_RETURN, 0, none, {}},
        {"keypad enter", SDL_SCANCODE_KP_ENTER, 0, none, {}},
        {"ctrl-m, an enter too", SDL_SCANCODE_M, 'm', mod_ctrl, {}},
        {"esc", SDL_SCANCODE_ESCAPE, 0, none, {}},
        {"right repeats", SDL_SCANCODE_RIGHT, 0, none, {0, 77}},
        {"keypad up repeats", SDL_SCANCODE_KP_8, 0, none, {0, 72}},
        {"F1 repeats", SDL_SCANCODE_F1, 0, none, {0, 59}},
        {"ctrl-c repeats", SDL_SCANCODE_C, 'c', mod_ctrl, {3}},
    };
    for (const key_case &c : cases) {
        EXPECT_EQ(codes_of(c.scancode, c.character, c.mods, true), c.codes) << c.what;
        // Without this, an empty row would also pass for a key that never gives codes at all.
        EXPECT_NE(codes_of(c.scancode, c.character, c.mods), bytes{}) << c.what << ", pressed";
    }
}

TEST(text_codes, give_code_page_866)
{
    using bytes = std::vector<uint8_t>;
    EXPECT_EQ(text_of("HKMP"), (bytes{72, 75, 77, 80}));
    EXPECT_EQ(text_of(" 1~"), (bytes{32, 49, 126}));
    // The two bytes make U+0416. Capitals run from U+0410 at 0x80, so this one is 0x80 + 6.
    EXPECT_EQ(text_of("\xd0\x96"), (bytes{0x86}));                 // Ж
    // The last two letters lie outside the alphabet's run in Unicode and have codes of their own,
    // 0xf1 and 0xf0.
    EXPECT_EQ(text_of("\xd1\x8f\xd1\x91\xd0\x81"), (bytes{0xef, 0xf1, 0xf0}));   // яёЁ
    EXPECT_EQ(text_of("\xe2\x96\x91"), (bytes{0xb0}));             // ░, three bytes
    // A character without a code is dropped, with nothing put in its place.
    EXPECT_EQ(text_of("\xe2\x82\xac"), bytes{});                    // €: not in code page 866
    // The literal is split because a is a hex digit and would be read as part of the escape before
    // it.
    EXPECT_EQ(text_of("\xf0\x9f\x98\x80" "a"), bytes{'a'});         // an emoji, then a
    // A continuation byte with no lead and a lead byte cut off by the end give nothing, and the
    // letter between them survives.
    EXPECT_EQ(text_of("\x96" "a\xd0"), bytes{'a'});                 // broken sequences
}

TEST(text_codes, stop_at_the_room_given)
{
    // Three characters into room for two: the count returned is of codes written, not of
    // characters in the text.
    uint8_t codes[2] = {};
    EXPECT_EQ(text_codes("abc", codes, 2), 2);
    EXPECT_EQ(codes[1], 'b');
}

}
