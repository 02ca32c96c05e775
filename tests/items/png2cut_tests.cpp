// Checks on png2cut: an examiner's own pictures as item picture files that the program and
// ImageMagick read alike.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "decode.h"
#include "pictures/pictures.h"
#include "support.h"

namespace {

// Joins the items directory to the name item_file_name builds from the index, so 33 gives C10.CUT.
// The ten bytes of name have room for that name and its ending zero.
std::string path_of(int index)
{
    char name[10];
    return std::string(QZ_ITEMS) + "/" + item_file_name(int16_t(index), name);
}

// The 320 x 200 ink mask that ImageMagick reads from a picture file.
std::vector<uint8_t> imagemagick_ink(const std::string &path)
{
    // The raw output goes beside the picture, so path has to be in a directory that can be written
    // to.
    std::string raw = path + ".gray";
    // EXPECT, not ASSERT: gtest's ASSERT macros return without a value, which a function returning
    // a vector cannot do.
    EXPECT_EQ(run({QZ_CONVERT, path, "-depth", "8", "gray:" + raw}).status, 0);
    std::string gray = read_file(raw);
    std::vector<uint8_t> ink;
    for (char g : gray)
        ink.push_back(g != 0);
    return ink;
}

// Compares bytes, not pixels: a change in how png2cut packs a row fails here even when the new
// file would decode to the same picture.
TEST(png2cut, turns_an_item_drawn_as_a_png_back_into_the_same_file)
{
    temp_dir t;
    std::string png = t.path + "/item.png", cut = t.path + "/item.CUT";
    // Twelve items make a series, so these are A1, C3 (26 = 2 x 12 + 2), C10 and E12.
    for (int index : {0, 26, 33, 59}) {
        SCOPED_TRACE(path_of(index));
        // Each index reuses the same two paths. Going on after a failed step could compare a file
        // left by the index before.
        ASSERT_EQ(run({QZ_CUT2PNG, path_of(index), png}).status, 0);
        ASSERT_EQ(run({QZ_PNG2CUT, png, cut}).status, 0);
        EXPECT_EQ(read_file(cut), read_file(path_of(index)));
    }
}

TEST(png2cut, reads_grey_and_two_colour_pictures_into_files_that_both_decoders_read_alike)
{
    // A grey ramp, made into a PNG by ImageMagick, and a red drawing on yellow in a palette.
    temp_dir t;
    std::string ramp = t.path + "/ramp.png", palette = t.path + "/palette.png";
    std::vector<uint8_t> grey(size_t(picture_width * picture_height));
    // Each row of 320 runs through all 256 greys, so both thresholds below are crossed in every
    // row. In row 0, x = 99 is ink under a threshold of 100 and x = 100 is not.
    for (int y = 0; y < picture_height; y++)
        for (int x = 0; x < picture_width; x++)
            grey[size_t(y * picture_width + x)] = uint8_t((x + 2 * y) % 256);
    write_file(t.path + "/ramp.gray", grey);
    // Raw grey bytes carry no header, so size and depth have to come before the input name.
    ASSERT_EQ(
        run({QZ_CONVERT, "-size", "320x200", "-depth", "8", "gray:" + t.path + "/ramp.gray", ramp})
            .status,
        0);
    ASSERT_EQ(run({QZ_CONVERT, "-size", "320x200", "xc:yellow", "-fill", "red", "-draw",
                   "rectangle 10,20 100,80", "-type", "Palette", "png8:" + palette})
                  .status,
              0);
    // ink tells whether a pixel should come out as ink. The threshold itself counts as light: with
    // -i and 200, grey 200 is ink and 199 is not. The palette case gives no threshold and expects
    // the red, darker than the yellow, as ink; both corners of the rectangle belong to it.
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
        args.insert(args.end(), k.args.begin(), k.args.end());
        args.push_back(cut);
        ASSERT_EQ(run(args).status, 0);
        canvas program;
        ASSERT_TRUE(program_decode(cut, program));
        std::vector<uint8_t> magick = imagemagick_ink(cut);
        // The loop below indexes magick by pixel, so a short result has to stop the test here.
        ASSERT_EQ(magick.size(), size_t(picture_width * picture_height));
        // Differences are counted so that a bad picture gives one message with a total, not up to
        // 64000.
        int wrong = 0, disagree = 0;
        for (int y = 0; y < picture_height; y++)
            for (int x = 0; x < picture_width; x++) {
                wrong += (program.at(x, y) != 0) != k.ink(x, y);
                disagree += (program.at(x, y) != 0) != (magick[size_t(y * picture_width + x)] != 0);
            }
        EXPECT_EQ(wrong, 0) << "pixels the program shows otherwise than the picture has them";
        EXPECT_EQ(disagree, 0) << "pixels where ImageMagick disagrees with the program";
    }
}

TEST(png2cut, refuses_a_picture_it_cannot_use_and_leaves_the_earlier_file)
{
    temp_dir t;
    std::string wide = t.path + "/wide.png", text = t.path + "/text.png",
                out = t.path + "/earlier.CUT";
    // One column too wide, the smallest excess.
    ASSERT_EQ(run({QZ_CONVERT, "-size", "321x200", "xc:white", wide}).status, 0);
    write_file(text, "not a picture\n");
    // Status 1 stands for a picture that cannot be used, 2 for a bad option. The threshold cases
    // pass the wide picture, which alone would give 1, so their 2 shows that the option is refused
    // first.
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
        // Written anew for each case, so that one case's damage cannot show up in the next.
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
