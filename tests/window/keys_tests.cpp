/*
 * Checks the two ways a key reaches the emulated PC: key_codes() for key presses and text_codes()
 * for typed text. The helpers codes_of() and text_of() turn the filled buffers into vectors, so
 * that a whole result is compared at once. Keys expected to give no codes in the first table are
 * those whose characters come as text instead, or bare modifiers.
 */
#include <gtest/gtest.h>

#include <vector>

#include "pc/host/keys.h"

namespace {

std::vector<uint8_t> codes_of(SDL_Scancode scancode, SDL_Keycode sym, uint16_t mod = KMOD_NONE)
{
    // Zeroed first, so the fields that a case does not set have a known value.
    SDL_Keysym key = {};
    key.scancode = scancode;
    key.sym = sym;
    key.mod = mod;
    uint8_t codes[2];
    int16_t n = key_codes(key, codes);
    // Only the first n bytes are taken, as the rest of the buffer is not initialised; n must not
    // exceed 2.
    return std::vector<uint8_t>(codes, codes + n);
}

std::vector<uint8_t> text_of(const char *utf8)
{
    uint8_t codes[32];
    int16_t n = text_codes(utf8, codes, sizeof codes);
    return std::vector<uint8_t>(codes, codes + n);
}

// One row of the table below; `what` names the row in a failure message.
struct key_case {
    const char *what;
    SDL_Scancode scancode;
    SDL_Keycode sym;
    uint16_t mod;
    std::vector<uint8_t> codes;
};

TEST(key_codes, give_the_codes_of_dos)
{
    const key_case cases[] = {
        {"up", SDL_SCANCODE_UP, SDLK_UP, KMOD_NONE, {0, 72}},
        {"down", SDL_SCANCODE_DOWN, SDLK_DOWN, KMOD_NONE, {0, 80}},
        {"left", SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_NONE, {0, 75}},
        {"right", SDL_SCANCODE_RIGHT, SDLK_RIGHT, KMOD_NONE, {0, 77}},
        {"shifted right", SDL_SCANCODE_RIGHT, SDLK_RIGHT, KMOD_LSHIFT, {0, 77}},
        {"keypad up", SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NONE, {0, 72}},
        {"keypad down", SDL_SCANCODE_KP_2, SDLK_KP_2, KMOD_NONE, {0, 80}},
        {"keypad left", SDL_SCANCODE_KP_4, SDLK_KP_4, KMOD_NONE, {0, 75}},
        {"keypad right", SDL_SCANCODE_KP_6, SDLK_KP_6, KMOD_NONE, {0, 77}},
        {"keypad delete", SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, KMOD_NONE, {0, 83}},
        {"keypad 8 with Num Lock is text", SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM, {}},
        {"enter", SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_NONE, {13}},
        {"keypad enter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_NUM, {13}},
        {"esc", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_NONE, {27}},
        {"backspace", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, KMOD_NONE, {8}},
        {"tab", SDL_SCANCODE_TAB, SDLK_TAB, KMOD_NONE, {9}},
        {"shift tab", SDL_SCANCODE_TAB, SDLK_TAB, KMOD_RSHIFT, {0, 15}},
        {"F1", SDL_SCANCODE_F1, SDLK_F1, KMOD_NONE, {0, 59}},
        {"F10", SDL_SCANCODE_F10, SDLK_F10, KMOD_NONE, {0, 68}},
        {"F12", SDL_SCANCODE_F12, SDLK_F12, KMOD_NONE, {0, 134}},
        {"home", SDL_SCANCODE_HOME, SDLK_HOME, KMOD_NONE, {0, 71}},
        {"page down", SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, KMOD_NONE, {0, 81}},
        {"ctrl-c", SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL, {3}},
        {"ctrl-c on a Russian layout", SDL_SCANCODE_C, 0x441, KMOD_RCTRL, {3}},
        {"ctrl-c on a layout with c elsewhere", SDL_SCANCODE_I, SDLK_c, KMOD_LCTRL, {3}},
        {"alt-x", SDL_SCANCODE_X, SDLK_x, KMOD_LALT, {0, 45}},
        {"altgr-q types text", SDL_SCANCODE_Q, SDLK_q, KMOD_RALT, {}},
        {"a letter is text", SDL_SCANCODE_H, SDLK_h, KMOD_LSHIFT, {}},
        {"a digit is text", SDL_SCANCODE_1, SDLK_1, KMOD_NONE, {}},
        {"space is text", SDL_SCANCODE_SPACE, SDLK_SPACE, KMOD_NONE, {}},
        {"shift alone gives nothing", SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT, {}},
    };
    // EXPECT_EQ does not stop the test, so a failing row does not hide later ones.
    for (const key_case &c : cases)
        EXPECT_EQ(codes_of(c.scancode, c.sym, c.mod), c.codes) << c.what;
}

TEST(text_codes, give_code_page_866)
{
    using bytes = std::vector<uint8_t>;
    // These letters have the same numbers as the second bytes of up, left, right and down (72, 75,
    // 77, 80); without a leading 0 they remain text.
    EXPECT_EQ(text_of("HKMP"), (bytes{72, 75, 77, 80}));
    EXPECT_EQ(text_of(" 1~"), (bytes{32, 49, 126}));
    EXPECT_EQ(text_of("\xd0\x96"), (bytes{0x86}));                 // Ж
    EXPECT_EQ(text_of("\xd1\x8f\xd1\x91\xd0\x81"), (bytes{0xef, 0xf1, 0xf0}));   // яёЁ
    EXPECT_EQ(text_of("\xe2\x96\x91"), (bytes{0xb0}));             // ░, three bytes
    EXPECT_EQ(text_of("\xe2\x82\xac"), bytes{});                    // €: not in code page 866
    // The literal is split because a hex escape takes in every hex digit after it, and "a" is one.
    EXPECT_EQ(text_of("\xf0\x9f\x98\x80" "a"), bytes{'a'});         // an emoji, then a
    // The stray continuation byte and the cut-off lead byte at the end are both dropped, and the
    // letter between them survives.
    EXPECT_EQ(text_of("\x96" "a\xd0"), bytes{'a'});                 // broken sequences
}

TEST(text_codes, stop_at_the_room_given)
{
    // Room for two of the three letters: the result counts the codes stored, not the length of the
    // text.
    uint8_t codes[2] = {};
    EXPECT_EQ(text_codes("abc", codes, 2), 2);
    EXPECT_EQ(codes[1], 'b');
}

}
