/*
 * Checks how an answer is marked and chosen, reading the pixels back from the emulated machine's
 * video memory. The marker's shape, place and erasure are tested first by themselves; the key
 * tests then feed queued keys to choose_answer, check the option it returns, and use a second
 * toggle_marker call to show that no stray marker is left. Esc is tested apart, since it ends the
 * program instead of returning an option.
 */
#include <gtest/gtest.h>

#include <string>

#include "answers/answers.h"
#include "front.h"
#include "pc/host/host.h"
#include "screen/screen.h"
#include "support.h"

TEST(toggle_marker, glyph_and_place)
{
    struct {
        int16_t item, option, x, y;
        bool points_down;
    } cases[] = {
        {0, 1, 107, 80, true},
        {0, 4, 107, 149, false},
        {23, 6, 247, 149, false},
        {24, 4, 277, 80, true},     // the last column steps by 60
        {59, 8, 277, 149, false},
        {33, 1, 47, 81, true},      // C10 has its own layout
        {33, 5, 47, 161, false},
        {33, 4, 267, 81, true},
        {32, 5, 77, 149, false},
        {34, 5, 77, 149, false},
    };
    for (auto &c : cases) {
        start_pc();
        set_video_mode(graphics_mode);
        toggle_marker(c.item, c.option);
        // x is the marker's left edge and y its top row, whichever way it points. Item 0's option
        // 1 has its wide edge at y 80, x 107 to 115, and its tip at (111, 84); option 4 has its
        // tip at (111, 149) and its wide edge at y 153.
        int16_t top = c.points_down ? c.y : c.y + 4;      // the wide edge
        int16_t tip = c.points_down ? c.y + 4 : c.y;
        for (int16_t i = 0; i < 9; i++)
            EXPECT_EQ(host_pixel(machine.video, c.x + i, top), 2) << c.item << "/" << c.option;
        EXPECT_EQ(host_pixel(machine.video, c.x + 4, tip), 2);
        EXPECT_EQ(host_pixel(machine.video, c.x + 3, tip), 0);
        EXPECT_EQ(host_pixel(machine.video, c.x + 5, tip), 0);
        EXPECT_EQ(host_pixel(machine.video, c.x - 1, top), 0);
        EXPECT_EQ(host_pixel(machine.video, c.x + 9, top), 0);
        int ink = 0;
        // Counting the whole screen also catches ink drawn away from the marker.
        for (int16_t y = 0; y < 200; y++)
            for (int16_t x = 0; x < 320; x++)
                ink += host_pixel(machine.video, x, y) != 0;
        EXPECT_EQ(ink, 9 + 7 + 5 + 3 + 1);
        toggle_marker(c.item, c.option);
        EXPECT_TRUE(screen_blank());
    }
}

TEST(choose_answer, walks_the_key_table)
{
    // Item 0 has three options in a row, so Down goes from 1 to 4; item 24 has four, so it goes
    // from 1 to 5. Moves past either end, or up from the upper row and down from the lower, do
    // nothing. Down, Right, Right, Up, Left on item 0 visits 4, 5, 6, 3, 2.
    struct {
        int16_t item;
        std::string keys;
        int16_t option;
    } cases[] = {
        {0, enter, 1},
        {0, right + right + right + enter, 4},    // on along the upper row into the lower
        {0, down + enter, 4},
        {0, down + down + enter, 4},
        {0, right + up + enter, 2},
        {0, right + right + right + right + right + right + right + enter, 6},
        {0, down + right + right + up + left + enter, 2},
        {24, left + enter, 1},
        {24, right + right + right + right + right + right + right + enter, 8},
        {24, down + right + up + enter, 2},
        {24, right + right + right + down + enter, 8},
        {24, down + left + enter, 4},             // back from the lower row to the upper
        {33, down + right + right + right + enter, 8},
        {0, "P" + enter, 4},                      // the letters share the arrows' codes
        {24, "PH" + enter, 1},
        {24, "MMK" + enter, 2},
        {0, std::string("\x03\0\0", 3) + enter, 1},  // Ctrl-C and 0 0 change nothing
        {24, "x1 " + enter, 1},
        {24, std::string(1, '\0') + enter, 1},    // an extended code 13 confirms
    };
    for (auto &c : cases) {
        start_pc(c.keys);
        set_video_mode(graphics_mode);
        EXPECT_EQ(choose_answer(c.item, 3), c.option) << c.item << " " << c.keys.size();
        EXPECT_FALSE(host_key_waiting());
        // The confirmed option's marker stays; it is the only thing on the screen.
        toggle_marker(c.item, c.option);
        // A marker left on an option passed along the way would still show here.
        EXPECT_TRUE(screen_blank());
    }
}

TEST(choose_answer, esc_restores_the_saved_mode_and_ends)
{
    // The last string is an extended code 27, which ends the run just as a plain Esc does.
    for (const std::string &keys : {esc, right + down + esc, std::string(1, '\0') + esc}) {
        start_pc(keys);
        set_video_mode(graphics_mode);
        int status = exit_status([] { choose_answer(40, 2); });
        EXPECT_EQ(status, status_abandoned);
        EXPECT_EQ(modes_set.back(), 2);
        EXPECT_EQ(machine.mode, 2);
    }
}

TEST(choose_answer, keys_typed_ahead_wait_for_the_next_item)
{
    // The first call must stop reading at its Enter; the second Enter then confirms option 1,
    // where each item starts.
    start_pc(right + enter + enter);
    set_video_mode(graphics_mode);
    EXPECT_EQ(choose_answer(0, 3), 2);
    EXPECT_EQ(choose_answer(1, 3), 1);
}
