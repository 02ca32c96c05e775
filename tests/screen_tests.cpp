/*
 * Checks the drawing code by its effect on the emulated PC, whose state sits in the shared machine
 * object. Each test calls start_pc first for a fresh machine, and the drawing tests then set
 * graphics mode, which fills the row_offset table. The last two tests cover get_video_mode, which
 * either returns a text mode or ends the program.
 */
#include <gtest/gtest.h>

#include "front.h"
#include "pc/host/host.h"
#include "pc.h"
#include "screen/screen.h"
#include "support.h"

TEST(set_video_mode, builds_row_table_in_two_banks)
{
    start_pc();
    set_video_mode(graphics_mode);
    EXPECT_EQ(row_offset[0], 0);
    EXPECT_EQ(row_offset[1], 0x2000);
    EXPECT_EQ(row_offset[2], 80);
    // Row 198 is the 99th even row after row 0: 99 * 80 = 7920 = 0x1ef0. Row 199 adds the bank's
    // 0x2000.
    EXPECT_EQ(row_offset[198], 0x1ef0);
    EXPECT_EQ(row_offset[199], 0x3ef0);
    EXPECT_EQ(screen_width, 320);
    EXPECT_EQ(screen_height, 200);
}

TEST(set_video_mode, other_modes_keep_the_tables)
{
    start_pc();
    set_video_mode(graphics_mode);
    // A wrong value planted here shows which mode change rebuilds the table.
    row_offset[5] = 1234;
    set_video_mode(clearing_mode);
    EXPECT_EQ(row_offset[5], 1234);
    EXPECT_EQ(machine.mode, clearing_mode);
    set_video_mode(graphics_mode);
    EXPECT_EQ(row_offset[5], 2 * 80 + 0x2000);
}

// Four pixels share a byte, two bits each. For x = 5, y = 199: 0x3ef0 + 5 / 4 = 0x3ef1, and colour
// 3 in the second pair of bits gives 0x30.
TEST(xor_pixel, lands_on_its_bits)
{
    struct {
        int16_t x, y;
        uint8_t colour;
        int offset;
        uint8_t byte;
    } cases[] = {
        {0, 0, 1, 0, 0x40},        // leftmost pixel: the two high bits
        {3, 0, 3, 0, 0x03},
        {4, 0, 2, 1, 0x80},
        {319, 0, 1, 79, 0x01},
        {0, 1, 1, 0x2000, 0x40},   // odd rows in the second bank
        {5, 199, 3, 0x3ef1, 0x30},
    };
    for (auto &c : cases) {
        start_pc();
        set_video_mode(graphics_mode);
        xor_pixel(c.x, c.y, c.colour);
        for (int i = 0; i < pc_video_size; i++)
            ASSERT_EQ(machine.video[i], i == c.offset ? c.byte : 0)
                << "pixel " << c.x << "," << c.y << " byte " << i;
    }
}

TEST(xor_pixel, twice_restores_the_screen)
{
    start_pc();
    set_video_mode(graphics_mode);
    xor_pixel(10, 10, 1);
    xor_pixel(10, 10, 2);
    EXPECT_EQ(host_pixel(machine.video, 10, 10), 3);
    xor_pixel(10, 10, 2);
    xor_pixel(10, 10, 1);
    for (uint8_t b : machine.video)
        ASSERT_EQ(b, 0);
}

TEST(get_video_mode, refuses_monochrome_leaving_the_mode)
{
    start_pc("", mono_mode);
    testing::internal::CaptureStdout();
    int status = exit_status([] { get_video_mode(); });
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, status_mono);
    EXPECT_EQ(out, mono_text + "\n\n");
    EXPECT_TRUE(modes_set.empty());
    EXPECT_EQ(machine.mode, mono_mode);
}

TEST(get_video_mode, returns_text_modes)
{
    for (uint8_t mode : {0, 1, 2, 3}) {
        start_pc("", mode);
        EXPECT_EQ(get_video_mode(), mode);
    }
}
