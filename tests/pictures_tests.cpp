#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cut/cut.h"
#include "front.h"
#include "pc/host/host.h"
#include "pc.h"
#include "pictures/pictures.h"
#include "screen/screen.h"
#include "support.h"

TEST(item_file_name, names_series_and_number)
{
    struct {
        int16_t item;
        const char *name;
    } cases[] = {
        {0, "A1.CUT"}, {8, "A9.CUT"}, {9, "A10.CUT"}, {11, "A12.CUT"},
        {12, "B1.CUT"}, {33, "C10.CUT"}, {59, "E12.CUT"},
    };
    for (auto &c : cases) {
        char buffer[10] = "xxxxxxxxx";
        EXPECT_STREQ(item_file_name(c.item, buffer), c.name);
    }
}

namespace {

typedef std::vector<uint8_t> bytes;

bytes header(int height)
{
    return {0x40, 0x01, uint8_t(height), uint8_t(height >> 8), 0, 0};
}

// Header and rows, each row given as its packets after a length word (which the decoder
// ignores: 0x5555 here).
bytes picture(int height, const std::vector<bytes> &rows)
{
    bytes out = header(height);
    for (const bytes &r : rows) {
        out.push_back(0x55);
        out.push_back(0x55);
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

// The size of the decoder's reads.
const size_t block = 16384;

void draw_file(const std::string &path, const bytes &file)
{
    write_file(path, file);
    start_pc();
    set_video_mode(graphics_mode);
    int16_t f = pc_file_open(path.c_str());
    EXPECT_GE(f, 0);
    draw_picture(f);
    pc_file_close(f);
}

// Decodes bytes on a cleared mode-4 screen. The decoder reads its file a block at a time, so
// how far it decoded shows on the screen alone: the tests end pictures with a row that shows.
// A picture of runs of ink as long as two blocks comes first, so that what the decoder keeps
// of it is not zeros that a decoder reading past its file's end could take for the file.
void decode(const bytes &file)
{
    static const temp_dir dir;
    static bytes ink;
    for (size_t i = ink.size(); i < 2 * block; i += 2)
        ink.insert(ink.end(), {0x81, 0x01});
    draw_file(dir.path + "/ink.cut", picture(1, {ink}));
    draw_file(dir.path + "/picture.cut", file);
}

// A row of one pixel of ink at column 0, after the row of a case: it lands there only when
// the decoder took exactly the case's bytes.
const bytes last_row = {0x81, 0x01, 0x00};

// The colours of the first n pixels of a row, as a string of digits.
std::string row_colours(int16_t y, int16_t n)
{
    std::string s;
    for (int16_t x = 0; x < n; x++)
        s += char('0' + host_pixel(machine.video, x, y));
    return s;
}

}

TEST(draw_picture, packets)
{
    struct {
        const char *what;
        bytes row;
        const char *colours;
    } cases[] = {
        {"literal with a 0 value", {0x03, 0x01, 0x00, 0x01, 0x00}, "10100000"},
        {"run", {0x85, 0x01, 0x00}, "11111000"},
        {"run of 0 skips", {0x85, 0x00, 0x82, 0x03, 0x00}, "00000110"},
        {"even values leave pixels", {0x05, 0x02, 0x04, 0xfe, 0x03, 0xff, 0x00}, "00011000"},
        {"run of an even value", {0x83, 0x02, 0x81, 0x01, 0x00}, "00010000"},
        {"single-pixel run", {0x81, 0x01, 0x00}, "10000000"},
    };
    for (auto &c : cases) {
        decode(picture(2, {c.row, last_row}));
        EXPECT_EQ(row_colours(0, 8), c.colours) << c.what;
        EXPECT_EQ(row_colours(1, 8), "10000000") << c.what;
    }
}

TEST(draw_picture, count_80h_is_a_literal_of_128)
{
    bytes row = {0x80};
    for (int i = 0; i < 128; i++)
        row.push_back(i % 2 ? 1 : 0);
    row.insert(row.end(), {0x81, 0x01, 0x00});
    decode(picture(1, {row}));
    EXPECT_EQ(row_colours(0, 4), "0101");
    EXPECT_EQ(row_colours(0, 130).substr(124), "010110");
}

TEST(draw_picture, rows_go_down_and_xor)
{
    // Rows 0 and 1 share no byte: row 1 is in the second bank.
    decode(picture(3, {{0x82, 0x01, 0x00}, {0x00}, {0x01, 0x01, 0x81, 0x03, 0x00}}));
    EXPECT_EQ(row_colours(0, 3), "110");
    EXPECT_EQ(row_colours(1, 3), "000");
    EXPECT_EQ(row_colours(2, 3), "110");
}

TEST(draw_picture, ignores_width_and_row_length)
{
    bytes file = picture(1, {{0x82, 0x01, 0x00}});
    file[0] = file[1] = 0xff;   // width
    file[6] = 0x01;             // row length of 1, though the row has 3 bytes
    file[7] = 0x00;
    decode(file);
    EXPECT_EQ(row_colours(0, 3), "110");
}

TEST(draw_picture, height_zero_or_negative_draws_nothing)
{
    for (int height : {0, -1, -32768}) {
        decode(picture(height, {{0x82, 0x01, 0x00}}));
        EXPECT_TRUE(screen_blank()) << height;
    }
}

TEST(draw_picture, stops_where_the_file_ends)
{
    bytes whole = picture(2, {{0x82, 0x01, 0x00}, {0x01, 0x01, 0x83, 0x01, 0x00}});
    for (size_t size = 0; size < whole.size(); size++) {
        bytes part(whole.begin(), whole.begin() + long(size));
        decode(part);
        // What was drawn before the end stays; nothing is made up after it.
        EXPECT_EQ(row_colours(0, 3), size >= 10 ? "110" : "000") << size;
        EXPECT_EQ(row_colours(1, 5), size >= 17 ? "1111" "0" : size >= 15 ? "1000" "0" : "00000") << size;
    }
}

TEST(draw_picture, stops_within_the_longest_literal)
{
    // Cut at every byte of a literal of 128 values: the values that are there are drawn, and
    // the run of the row after it once its two bytes are.
    bytes row = {0x80};
    row.insert(row.end(), 128, 0x01);
    row.push_back(0x00);
    bytes whole = picture(2, {row, last_row});
    const size_t values_from = header(2).size() + 2 + 1;
    for (size_t size = values_from - 1; size <= whole.size(); size++) {
        decode(bytes(whole.begin(), whole.begin() + long(size)));
        size_t shown = std::min<size_t>(size - std::min(size, values_from), 128);
        EXPECT_EQ(row_colours(0, 130), std::string(shown, '1') + std::string(130 - shown, '0'))
            << size;
        EXPECT_EQ(row_colours(1, 2), size + 1 >= whole.size() ? "10" : "00") << size;
    }
}

TEST(draw_picture, drops_pixels_right_of_the_screen)
{
    // 3 x 127 + 20 pixels of ink in row 0: past column 319 they would land in row 2.
    bytes row = {0xff, 0x01, 0xff, 0x01, 0xff, 0x01, 0x94, 0x01, 0x00};
    decode(picture(2, {row, last_row}));
    EXPECT_EQ(host_pixel(machine.video, 319, 0), 1);
    EXPECT_EQ(row_colours(1, 2), "10");
    EXPECT_EQ(row_colours(2, 320), std::string(320, '0'));
}

TEST(draw_picture, draws_only_rows_on_the_screen)
{
    // A height of 32767 over 210 rows: the file ends first, rows past 199 are read and dropped.
    std::vector<bytes> rows(210, bytes{0x81, 0x01, 0x00});
    decode(picture(32767, rows));
    for (int16_t y = 0; y < 200; y++)
        ASSERT_EQ(row_colours(y, 2), "10") << y;
}

TEST(draw_picture, packets_across_blocks)
{
    // A first row of runs of 0 (nothing to see) puts the second row's packets, a literal of
    // 128 values, a run and a short literal, across the end of the decoder's first block at
    // each of their bytes and at every place where the block is read on before it.
    bytes probe = {0x80};
    std::string colours;
    for (int i = 0; i < 128; i++) {
        bool ink = i % 3 == 0 || i == 127;
        probe.push_back(ink ? 0x01 : 0x02);
        colours += ink ? '1' : '0';
    }
    probe.insert(probe.end(), {0x85, 0x01, 0x03, 0x01, 0x00, 0x01, 0x00});
    colours += "11111" "101";
    for (size_t at = 0; at < 2 * probe.size(); at++) {
        // Header, row 0's length, its packets, its end and row 1's length come before the probe.
        size_t packets = block - at - (6 + 2 + 1 + 2);
        bytes row;
        if (packets % 2) {
            row = {0x02, 0x00, 0x00};
            packets -= 3;
        }
        for (; packets > 0; packets -= 2)
            row.insert(row.end(), {0xff, 0x00});
        row.push_back(0x00);
        decode(picture(2, {row, probe}));
        EXPECT_EQ(row_colours(0, 320), std::string(320, '0')) << at;
        EXPECT_EQ(row_colours(1, int16_t(colours.size() + 1)), colours + "0") << at;
    }
}

TEST(draw_picture, matches_the_encoder)
{
    // A picture of every kind of row that the encoder writes.
    std::vector<uint8_t> values(320 * 4);
    for (int x = 0; x < 320; x++) {
        values[x] = x % 7 == 0;
        values[320 + x] = 1;
        values[640 + x] = x > 100 && x < 104;
        values[960 + x] = (x / 3) % 2;
    }
    decode(cut_picture(values, 320, 4));
    for (int16_t y = 0; y < 4; y++)
        for (int16_t x = 0; x < 320; x++)
            ASSERT_EQ(host_pixel(machine.video, x, y), values[size_t(y * 320 + x)]) << x << "," << y;
}
