// Checks on item picture files: the generated set as the program and ImageMagick read it,
// its packets, cut2png's pictures of it, whole runs of it through qz_replay, and png2cut,
// which makes an examiner's own pictures into such files.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "answers/answers.h"
#include "decode.h"
#include "driver/driver.h"
#include "pictures/pictures.h"
#include "support.h"

namespace {

std::string path_of(int index)
{
    char name[10];
    return std::string(QZ_ITEMS) + "/" + item_file_name(int16_t(index), name);
}

// The file name up to its dot, used to label failures and to rebuild file names with a chosen
// extension.
std::string name_of(int index)
{
    char name[10];
    item_file_name(int16_t(index), name);
    return std::string(name, strchr(name, '.'));
}

// The 320 x 200 ink mask that ImageMagick reads from a picture file, by way of a raw file.
std::vector<uint8_t> imagemagick_ink(const std::string &path, const std::string &raw)
{
    EXPECT_EQ(run({QZ_CONVERT, path, "-depth", "8", "gray:" + raw}).status, 0);
    std::string gray = read_file(raw);
    std::vector<uint8_t> ink;
    for (char g : gray)
        ink.push_back(g != 0);
    return ink;
}

// Each item is decoded twice, by the program's code and by ImageMagick. Both results are reduced
// to ink or no ink before they are compared, so different non-zero values count as equal.
TEST(item_files, decode_alike_in_the_program_and_in_imagemagick)
{
    for (int i = 0; i < item_count; i++) {
        SCOPED_TRACE(name_of(i));
        canvas program;
        ASSERT_TRUE(program_decode(path_of(i), program));
        temp_dir t;
        std::vector<uint8_t> magick = imagemagick_ink(path_of(i), t.path + "/item.gray");
        // A short raw file must stop the test here: the loop below runs over the magick pixels
        // alone, so it would pass with pixels missing.
        ASSERT_EQ(magick.size(), size_t(picture_width * picture_height));
        int differing = 0;
        for (size_t p = 0; p < magick.size(); p++)
            differing += magick[p] != (program.pixels[p] != 0);
        EXPECT_EQ(differing, 0) << "pixels where ImageMagick disagrees";
    }
}

// Walks each file packet by packet without drawing it. The index moves by what the packets say,
// and the length word is then checked against the distance moved, so a wrong length cannot lead
// the walk astray.
TEST(item_files, hold_only_standard_packets_and_true_row_lengths)
{
    for (int i = 0; i < item_count; i++) {
        SCOPED_TRACE(name_of(i));
        std::string file = read_file(path_of(i));
        std::vector<uint8_t> b(file.begin(), file.end());
        // The three header words are read without further checks, so six bytes must be there.
        ASSERT_GE(b.size(), 6u);
        auto word = [&](size_t at) { return b[at] | b[at + 1] << 8; };
        EXPECT_EQ(word(0), picture_width);
        EXPECT_EQ(word(2), picture_height);
        EXPECT_EQ(word(4), 0);
        size_t at = 6;
        for (int y = 0; y < picture_height; y++) {
            // Keeps the length word of this row inside the file before word reads it.
            ASSERT_LE(at + 2, b.size());
            size_t length = size_t(word(at)), start = at + 2;
            at = start;
            int pixels = 0;
            for (;;) {
                ASSERT_LT(at, b.size());
                uint8_t n = b[at++];
                if (n == 0)
                    break;
                // Without this check 0x80 would reach the else branch below and pass as 128
                // literal values.
                ASSERT_NE(n, 0x80) << "row " << y;
                if (n > 0x80) {
                    // A run takes two bytes, whatever its length: ff 01 gives 127 pixels of value
                    // 1.
                    pixels += n - 0x80;
                    at++;
                } else {
                    pixels += n;
                    // A literal packet may carry the index past the end of the file; the check at
                    // the top of the loop then stops the test before anything is read.
                    at += n;
                }
            }
            // The length counts the closing 0 but not the length word itself. A full ink row ff 01
            // ff 01 c2 01 00 has length 7 and 127 + 127 + 66 = 320 pixels.
            EXPECT_EQ(at - start, length) << "row " << y;
            EXPECT_EQ(pixels, picture_width) << "row " << y;
        }
        // Nothing may follow the last row.
        EXPECT_EQ(at, b.size());
    }
}

// The PNG is turned into raw grey bytes and each is traced back to the picture pixel it came from,
// with the program's own decoding as the reference.
TEST(cut2png, draws_a_picture_scaled_and_stretched_to_a_4_to_3_screen)
{
    const int index = 26;
    temp_dir t;
    std::string png = t.path + "/stretched.png";
    ASSERT_EQ(run({QZ_CUT2PNG, "-s", "2", "-a", path_of(index), png}).status, 0);
    std::string raw = t.path + "/stretched.gray";
    ASSERT_EQ(run({QZ_CONVERT, png, "-depth", "8", "gray:" + raw}).status, 0);
    std::string gray = read_file(raw);
    const int w = 640, h = 480;
    ASSERT_EQ(gray.size(), size_t(w * h));
    canvas c;
    ASSERT_TRUE(program_decode(path_of(index), c));
    int differing = 0;
    // Twelve output rows cover five picture rows, by integer division: rows 0 to 2 show picture
    // row 0, rows 3 and 4 show row 1, and the last row, 479, shows 199.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            differing += (gray[size_t(y * w + x)] == 0) != (c.at(x / 2, y * 5 / 12) != 0);
    EXPECT_EQ(differing, 0) << "ink is black on white, each pixel 2 wide and 2.4 high";
}

// The keys that choose each item's answer, from option 1 of each item.
std::string keys_choosing(const std::string &answers)
{
    std::string keys;
    for (int i = 0; i < item_count; i++) {
        // The options lie in two rows of equal length. With six options, answer 5 is past the half
        // of 3, so it takes down, leaving 2, then one right and enter. An answer is a single
        // digit.
        int half = option_count(int16_t(i)) / 2, option = answers[size_t(i)] - '0';
        if (option > half) {
            keys += down;
            option -= half;
        }
        for (int k = 1; k < option; k++)
            keys += right;
        keys += enter;
    }
    return keys;
}

// Plays the whole set twice, first with the key's own answers, which earn 12 in each series, then
// with option 1 throughout. The second run shows that the scores follow the answers given.
TEST(item_set, scores_full_marks_when_answered_by_the_key_and_the_key_count_for_option_one)
{
    const std::string key(answer_key, item_count), ones(item_count, '1');
    for (const std::string &answers : {key, ones}) {
        temp_dir t;
        // The items are copied into a fresh folder for each run, so the result file read
        // afterwards cannot come from the run before.
        for (int i = 0; i < item_count; i++)
            write_file(t.path + "/" + name_of(i) + ".CUT", read_file(path_of(i)));
        EXPECT_EQ(run_replay(t.path, keys_choosing(answers)).status, 0);
        EXPECT_EQ(read_file(t.path + "/qz_reslt.dat"), result_for(answers));
    }
}

// The comparison is of bytes, not pixels: png2cut must also choose the same header, packets and
// row lengths as the generated file has.
TEST(png2cut, turns_an_item_drawn_as_a_png_back_into_the_same_file)
{
    temp_dir t;
    std::string png = t.path + "/item.png", cut = t.path + "/item.CUT";
    // A sample that includes the first and the last item; the same two output paths are
    // overwritten each time.
    for (int index : {0, 26, 33, 59}) {
        SCOPED_TRACE(name_of(index));
        ASSERT_EQ(run({QZ_CUT2PNG, path_of(index), png}).status, 0);
        ASSERT_EQ(run({QZ_PNG2CUT, png, cut}).status, 0);
        EXPECT_EQ(read_file(cut), read_file(path_of(index)));
    }
}

// Each case carries a rule that says which pixels should be ink. The converted file is checked
// against that rule and also decoded by ImageMagick, so an error in the conversion can be told
// from a disagreement between decoders.
TEST(png2cut, reads_grey_and_two_colour_pictures_into_files_that_both_decoders_read_alike)
{
    // A grey ramp, made into a PNG by ImageMagick, and a red drawing on yellow in a palette.
    temp_dir t;
    std::string ramp = t.path + "/ramp.png", palette = t.path + "/palette.png";
    std::vector<uint8_t> grey(size_t(picture_width * picture_height));
    for (int y = 0; y < picture_height; y++)
        for (int x = 0; x < picture_width; x++)
            grey[size_t(y * picture_width + x)] = uint8_t((x + 2 * y) % 256);
    write_file(t.path + "/ramp.gray", grey);
    ASSERT_EQ(
        run({QZ_CONVERT, "-size", "320x200", "-depth", "8", "gray:" + t.path + "/ramp.gray", ramp})
            .status,
        0);
    ASSERT_EQ(run({QZ_CONVERT, "-size", "320x200", "xc:yellow", "-fill", "red", "-draw",
                   "rectangle 10,20 100,80", "-type", "Palette", "png8:" + palette})
                  .status,
              0);
    // The first two rules fix which side the threshold itself falls on: with -t 100 a grey of 100
    // is not ink, while with -i and -t 200 a grey of 200 is. The palette case gives no threshold,
    // and its rectangle includes both corners. The lambdas refer to grey, so it must outlive this
    // table.
    struct {
        const char *what;
        std::vector<std::string> args;
        std::function<bool(int, int)> ink;
    } cases[] = {
        {"grey, darker than 100",
         {"-t", "100", ramp},
         [&](int x, int y) { return grey[size_t(y * picture_width + x)] < 100; }},
        {"grey, the lighter as ink",
         {"-i", "-t", "200", ramp},
         [&](int x, int y) { return grey[size_t(y * picture_width + x)] >= 200; }},
        {"two colours",
         {palette},
         [](int x, int y) { return x >= 10 && x <= 100 && y >= 20 && y <= 80; }},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        std::string cut = t.path + "/own.CUT";
        std::vector<std::string> args = {QZ_PNG2CUT};
        // Options and the input come from the case, and the output path goes last.
        args.insert(args.end(), k.args.begin(), k.args.end());
        args.push_back(cut);
        ASSERT_EQ(run(args).status, 0);
        canvas program;
        ASSERT_TRUE(program_decode(cut, program));
        std::vector<uint8_t> magick = imagemagick_ink(cut, cut + ".gray");
        ASSERT_EQ(magick.size(), size_t(picture_width * picture_height));
        int wrong = 0, disagree = 0;
        for (int y = 0; y < picture_height; y++)
            for (int x = 0; x < picture_width; x++) {
                // Counts pixels that break the case's rule; the next count compares the two
                // decoders and ignores the rule.
                wrong += (program.at(x, y) != 0) != k.ink(x, y);
                disagree += (program.at(x, y) != 0) != (magick[size_t(y * picture_width + x)] != 0);
            }
        EXPECT_EQ(wrong, 0) << "pixels the program shows otherwise than the picture has them";
        EXPECT_EQ(disagree, 0) << "pixels where ImageMagick disagrees with the program";
    }
}

// Checks three things for each refusal: the exit status, a telling part of the message, and that
// the file at the output path is untouched.
TEST(png2cut, refuses_a_picture_it_cannot_use_and_leaves_the_earlier_file)
{
    temp_dir t;
    std::string wide = t.path + "/wide.png", text = t.path + "/text.png",
                out = t.path + "/earlier.CUT";
    // One pixel too wide, with the right height, so the width alone is the reason for refusal.
    ASSERT_EQ(run({QZ_CONVERT, "-size", "321x200", "xc:white", wide}).status, 0);
    write_file(text, "not a picture\n");
    // Status 1 is for a picture that cannot be used and 2 for a bad option. The threshold cases
    // pass the wide picture, which alone would give 1, so a status of 2 shows that the option is
    // what gets reported.
    struct {
        const char *what;
        std::vector<std::string> args;
        int status;
        std::string says;
    } cases[] = {
        {"321 x 200 pixels", {wide}, 1, "is 321 x 200 pixels; an item picture is 320 x 200"},
        {"not a PNG", {text}, 1, "cannot read"},
        {"no such file", {t.path + "/missing.png"}, 1, "cannot read"},
        {"a threshold of 0", {"-t", "0", wide}, 2, "the threshold is a number from 1 to 255"},
        {"a threshold that is not a number",
         {"-t", "dark", wide},
         2,
         "the threshold is a number from 1 to 255"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        // Written anew before each case, so that damage done in one case does not show up as a
        // failure in the next.
        write_file(out, "earlier");
        std::vector<std::string> args = {QZ_PNG2CUT};
        args.insert(args.end(), k.args.begin(), k.args.end());
        args.push_back(out);
        outcome o = run(args);
        EXPECT_EQ(o.status, k.status);
        EXPECT_NE(o.err.find(k.says), std::string::npos) << o.err;
        EXPECT_EQ(read_file(out), "earlier");
    }
}

}
