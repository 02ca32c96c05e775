// Whole runs of the test through qz_replay, in a folder of small pictures made here.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "answers/answers.h"
#include "cut/cut.h"
#include "driver/driver.h"
#include "pc/host/font.h"
#include "pc/host/host.h"
#include "pictures/pictures.h"
#include "test_front.h"

namespace {

const std::string enter = "\r";
const std::string right = std::string("\0M", 2);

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
    void SetUp() override
    {
        dir = make_temp_dir();
        ASSERT_NE(dir, "");
        for (int16_t i = 0; i < item_count; i++) {
            char name[10];
            ASSERT_TRUE(write_bytes(dir + "/" + item_file_name(i, name),
                                    cut_picture(item_picture(i), 320, 200)));
        }
    }
    void TearDown() override
    {
        if (!HasFailure())
            system(("rm -rf " + dir).c_str());
    }

    // Runs qz_replay in the folder with these keys; returns its status and keeps its output.
    int run(const std::string &keys, const std::string &options = "", bool snapshots = false)
    {
        write_file(dir + "/keys", keys);
        std::string snaps = snapshots ? " snaps" : "";
        if (snapshots)
            mkdir((dir + "/snaps").c_str(), 0755);
        std::string cmd = "cd " + dir + " && " QZ_REPLAY " " + options + " keys" + snaps +
                          " > out.txt";
        int r = system(cmd.c_str());
        out = read_file(dir + "/out.txt");
        return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
    }

    std::string result() { return read_file(dir + "/" + result_name); }
    bool exists(const std::string &name) { return access((dir + "/" + name).c_str(), F_OK) == 0; }
    std::string snapshot(int n)
    {
        char name[16];
        snprintf(name, sizeof name, "/snaps/%03d.bin", n);
        return read_file(dir + name);
    }

    std::string dir, out;
};

// Whether text cell (col, row) of a frame buffer holds the glyph of a CP866 code in colour 3.
bool cell_shows(const std::string &video, int col, int row, uint8_t code)
{
    for (int j = 0; j < 8; j++)
        for (int i = 0; i < 8; i++) {
            int lit = cp866_font[code][j] >> (7 - i) & 1;
            uint8_t c = host_pixel(reinterpret_cast<const uint8_t *>(video.data()),
                                   int16_t(col * 8 + i), int16_t(row * 8 + j));
            if (c != (lit ? 3 : 0))
                return false;
        }
    return true;
}

}

TEST_F(replay, answering_the_key_scores_every_item)
{
    EXPECT_EQ(run(keys_for(std::string(answer_key, 60))), 0);
    EXPECT_EQ(result(), std::string("1212121212") + '\0');
    EXPECT_EQ(out, "");
    EXPECT_FALSE(exists("qz_reslt.tmp"));
}

TEST_F(replay, enter_throughout_scores_the_ones_of_the_key)
{
    std::string expected;
    for (int s = 0; s < 5; s++) {
        int n = 0;
        for (int j = 0; j < 12; j++)
            n += answer_key[s * 12 + j] == '1';
        char score[12];
        snprintf(score, sizeof score, "%2d", n);
        expected += score;
    }
    EXPECT_EQ(run(std::string(60, '\r')), 0);
    EXPECT_EQ(result(), expected + '\0');
}

TEST_F(replay, esc_on_item_30_keeps_the_earlier_result)
{
    write_file(dir + "/" + result_name, "earlier");
    EXPECT_EQ(run(std::string(30, '\r') + right + "\x1b" + std::string(40, '\r')), 1);
    EXPECT_EQ(result(), "earlier");
    EXPECT_EQ(out, "");
}

TEST_F(replay, keys_running_out_end_like_esc)
{
    EXPECT_EQ(run(std::string(10, '\r')), 1);
    EXPECT_FALSE(exists(result_name));
}

TEST_F(replay, missing_last_picture_ends_with_status_2_after_59_items)
{
    unlink((dir + "/E12.CUT").c_str());
    EXPECT_EQ(run(std::string(60, '\r'), "", true), 2);
    EXPECT_EQ(out, "Не могу открыть файл E12.CUT\n");
    EXPECT_FALSE(exists(result_name));
    EXPECT_TRUE(exists("snaps/059.bin"));
    EXPECT_FALSE(exists("snaps/060.bin"));
}

TEST_F(replay, picture_that_is_a_folder_cannot_be_opened)
{
    unlink((dir + "/A1.CUT").c_str());
    mkdir((dir + "/A1.CUT").c_str(), 0755);
    EXPECT_EQ(run(std::string(60, '\r')), 2);
    EXPECT_EQ(out, "Не могу открыть файл A1.CUT\n");
}

TEST_F(replay, unwritable_result_ends_with_status_3)
{
    mkdir((dir + "/" + result_name).c_str(), 0755);
    EXPECT_EQ(run(std::string(60, '\r')), 3);
    EXPECT_EQ(out, "Не могу записать файл qz_reslt.dat\n");
    EXPECT_FALSE(exists("qz_reslt.tmp"));
}

TEST_F(replay, monochrome_display_is_refused)
{
    EXPECT_EQ(run(std::string(60, '\r'), "-m 7", true), 7);
    EXPECT_EQ(out, "Нельзя работать на монохромном адаптере.\n\n");
    EXPECT_FALSE(exists("snaps/001.bin"));
}

TEST_F(replay, bad_pictures_are_survived)
{
    // A truncated picture, a height far beyond the rows given, and rows running past the
    // right edge: each is drawn as far as it goes, and the test goes on.
    std::vector<uint8_t> a = cut_picture(item_picture(0), 320, 200);
    a.resize(a.size() / 2);
    ASSERT_TRUE(write_bytes(dir + "/A1.CUT", a));
    std::vector<uint8_t> b = {0x40, 0x01, 0xff, 0x7f, 0, 0};
    for (int y = 0; y < 300; y++)
        b.insert(b.end(), {5, 0, 0x81, 0x01, 0});
    ASSERT_TRUE(write_bytes(dir + "/A2.CUT", b));
    std::vector<uint8_t> c = {0x40, 0x01, 200, 0, 0, 0};
    for (int y = 0; y < 200; y++) {
        c.insert(c.end(), {0, 0});
        for (int k = 0; k < 5; k++)
            c.insert(c.end(), {0xff, uint8_t(y & 1)});
        c.push_back(0);
    }
    ASSERT_TRUE(write_bytes(dir + "/A3.CUT", c));
    ASSERT_TRUE(write_bytes(dir + "/A4.CUT", {}));

    EXPECT_EQ(run(std::string(60, '\r'), "", true), 0);
    std::string s2 = snapshot(2);
    // Between the label and the hints, every row of the screen got its pixel.
    for (int16_t y = 8; y < 184; y++)
        ASSERT_EQ(host_pixel(reinterpret_cast<const uint8_t *>(s2.data()), 0, y), 1) << y;
    std::string s3 = snapshot(3);
    EXPECT_EQ(host_pixel(reinterpret_cast<const uint8_t *>(s3.data()), 319, 101), 1);
    EXPECT_EQ(host_pixel(reinterpret_cast<const uint8_t *>(s3.data()), 100, 100), 0);
}

TEST_F(replay, snapshots_show_label_hints_and_marker)
{
    EXPECT_EQ(run(std::string(34, '\r'), "", true), 1);
    std::string s = snapshot(34);   // item C10, waiting for its first key
    ASSERT_EQ(s.size(), 0x4000u);
    EXPECT_TRUE(cell_shows(s, 0, 0, 'C'));
    EXPECT_TRUE(cell_shows(s, 1, 0, '1'));
    EXPECT_TRUE(cell_shows(s, 2, 0, '0'));
    EXPECT_TRUE(cell_shows(s, 3, 0, ' '));
    const char hint[] = "\x18\x19\x1a\x1b-\xe3\xaf\xe0\xa0\xa2";   // arrows, "-упра"
    for (int i = 0; hint[i]; i++)
        EXPECT_TRUE(cell_shows(s, i, 23, uint8_t(hint[i]))) << i;
    EXPECT_TRUE(cell_shows(s, 36, 23, 0xe0));   // the last letter of the first line
    EXPECT_TRUE(cell_shows(s, 37, 23, ' '));
    EXPECT_TRUE(cell_shows(s, 0, 24, 'E'));
    EXPECT_TRUE(cell_shows(s, 18, 24, 0xa4));
    EXPECT_TRUE(cell_shows(s, 19, 24, ' '));
    // The marker over option 1 of the wide layout, and the picture of item 33.
    const uint8_t *v = reinterpret_cast<const uint8_t *>(s.data());
    for (int16_t i = 0; i < 9; i++)
        EXPECT_EQ(host_pixel(v, 47 + i, 81), 2);
    EXPECT_EQ(host_pixel(v, 51, 85), 2);
    EXPECT_EQ(host_pixel(v, 19 + 4 * 33, 20), 1);
    EXPECT_EQ(host_pixel(v, 20 + 4 * 33, 20), 0);
    EXPECT_EQ(host_pixel(v, 100, 30), 1);
}
