// Whole runs of the test through qz_replay, in a folder of small pictures made here.
#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cut/cut.h"
#include "driver/driver.h"
#include "support.h"

namespace {

// Item i's picture: a bar in row 20 whose length tells the items apart, and a box.
std::vector<uint8_t> item_picture(int i)
{
    std::vector<uint8_t> v(320 * 200);
    for (int x = 10; x < 20 + 4 * i; x++)
        v[20 * 320 + x] = 1;
    for (int y = 30; y < 60; y++)
        for (int x = 100; x < 160; x++)
            v[size_t(y * 320 + x)] = y == 30 || y == 59 || x == 100 || x == 159 ? 3 : 0;
    return v;
}

// The keys that choose each answer with Right presses, then Enter.
std::string keys_for(const std::string &answers)
{
    std::string k;
    for (char a : answers) {
        for (int i = 1; i < a - '0'; i++)
            k += right;
        k += enter;
    }
    return k;
}

class replay : public testing::Test {
protected:
    void SetUp() override { put_items(dir.path, item_picture, 320, 200); }

    // Runs qz_replay in the folder with these keys, with snapshots in "snaps" when asked;
    // returns its status and keeps its output.
    int run(const std::string &keys, int mode = -1, bool snapshots = false)
    {
        replay_options options;
        options.mode = mode;
        if (snapshots)
            options.snapshots = make_dir(dir.path + "/snaps");
        outcome o = run_replay(dir.path, keys, options);
        out = o.out;
        return o.status;
    }

    std::string result() { return read_file(dir.path + "/" + result_name); }
    bool exists(const std::string &name) { return ::exists(dir.path + "/" + name); }
    std::string snapshot(int n)
    {
        char name[16];
        snprintf(name, sizeof name, "/snaps/%03d.bin", n);
        return read_file(dir.path + name);
    }

    temp_dir dir;
    std::string out;
};

}

TEST_F(replay, answering_the_key_scores_every_item)
{
    EXPECT_EQ(run(keys_for(std::string(answer_key, item_count))), 0);
    EXPECT_EQ(result(), std::string("1212121212") + '\0');
    EXPECT_EQ(out, "");
    EXPECT_FALSE(exists("qz_reslt.tmp"));
}

TEST_F(replay, enter_throughout_scores_the_ones_of_the_key)
{
    EXPECT_EQ(run(enters()), 0);
    EXPECT_EQ(result(), result_for(std::string(item_count, '1')));
}

TEST_F(replay, esc_on_item_30_keeps_the_earlier_result)
{
    write_file(dir.path + "/" + result_name, "earlier");
    EXPECT_EQ(run(enters(30) + right + esc + enters(40)), 1);
    EXPECT_EQ(result(), "earlier");
    EXPECT_EQ(out, "");
}

TEST_F(replay, keys_running_out_end_like_esc)
{
    EXPECT_EQ(run(enters(10)), 1);
    EXPECT_FALSE(exists(result_name));
}

TEST_F(replay, missing_last_picture_ends_with_status_2_after_59_items)
{
    ASSERT_EQ(unlink((dir.path + "/E12.CUT").c_str()), 0);
    EXPECT_EQ(run(enters(), -1, true), 2);
    EXPECT_EQ(out, cannot_open_text("E12.CUT") + "\n");
    EXPECT_FALSE(exists(result_name));
    EXPECT_TRUE(exists("snaps/059.bin"));
    EXPECT_FALSE(exists("snaps/060.bin"));
}

TEST_F(replay, monochrome_display_is_refused)
{
    EXPECT_EQ(run(enters(), 7, true), 7);
    EXPECT_EQ(out, mono_text + "\n\n");
    EXPECT_FALSE(exists("snaps/001.bin"));
}

TEST_F(replay, bad_pictures_are_survived)
{
    // A truncated picture, a height far beyond the rows given, and rows running past the
    // right edge: each is drawn as far as it goes, and the test goes on.
    std::vector<uint8_t> a = cut_picture(item_picture(0), 320, 200);
    a.resize(a.size() / 2);
    write_file(dir.path + "/A1.CUT", a);
    std::vector<uint8_t> b = {0x40, 0x01, 0xff, 0x7f, 0, 0};
    for (int y = 0; y < 300; y++)
        b.insert(b.end(), {5, 0, 0x81, 0x01, 0});
    write_file(dir.path + "/A2.CUT", b);
    std::vector<uint8_t> c = {0x40, 0x01, 200, 0, 0, 0};
    for (int y = 0; y < 200; y++) {
        c.insert(c.end(), {0, 0});
        for (int k = 0; k < 5; k++)
            c.insert(c.end(), {0xff, uint8_t(y & 1)});
        c.push_back(0);
    }
    write_file(dir.path + "/A3.CUT", c);
    write_file(dir.path + "/A4.CUT", "");

    EXPECT_EQ(run(enters(), -1, true), 0);
    std::string s2 = snapshot(2);
    // Between the label and the hints, every row of the screen got its pixel.
    for (int y = 8; y < 184; y++)
        ASSERT_EQ(pixel(s2, 0, y), 1) << y;
    std::string s3 = snapshot(3);
    EXPECT_EQ(pixel(s3, 319, 101), 1);
    EXPECT_EQ(pixel(s3, 100, 100), 0);
}

TEST_F(replay, snapshots_show_label_hints_and_marker)
{
    EXPECT_EQ(run(enters(34), -1, true), 1);
    std::string s = snapshot(34);   // item C10, waiting for its first key
    ASSERT_EQ(s.size(), 0x4000u);
    const std::string label = "C10 ";
    for (int i = 0; i < int(label.size()); i++)
        EXPECT_EQ(cell(s, i, 0), glyph(uint8_t(label[size_t(i)]))) << i;
    // The hint lines in rows 23 and 24, and nothing after them.
    const std::string hints = cp866(hint_text);
    const size_t line_end = hints.find('\n');
    const std::string lines[] = {hints.substr(0, line_end) + " ", hints.substr(line_end + 1) + " "};
    for (int row = 0; row < 2; row++)
        for (int i = 0; i < int(lines[row].size()); i++)
            EXPECT_EQ(cell(s, i, 23 + row), glyph(uint8_t(lines[row][size_t(i)])))
                << "row " << 23 + row << ", column " << i;
    // The marker over option 1 of the wide layout, and the picture of item 33.
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(pixel(s, 47 + i, 81), 2);
    EXPECT_EQ(pixel(s, 51, 85), 2);
    EXPECT_EQ(pixel(s, 19 + 4 * 33, 20), 1);
    EXPECT_EQ(pixel(s, 20 + 4 * 33, 20), 0);
    EXPECT_EQ(pixel(s, 100, 30), 1);
}
