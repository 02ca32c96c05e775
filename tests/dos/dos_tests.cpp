// QZ.COM on DOSBox, headless: each suite starts DOSBox once and runs its cases from the
// autoexec batch, each case in a folder of its own; the tests then read what the runs left.
// The host's qz_replay runs on the same pictures and keys for comparison.
#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dosbox.h"
#include "driver/driver.h"
#include "support.h"

namespace {

// Three tiny programs, as machine code. GETMODE.COM ends with the BIOS video mode as its status:
// mov ah,0Fh; int 10h; mov ah,4Ch; int 21h. MODE4.COM leaves the display in graphics mode 4:
// mov ax,0004h; int 10h; mov ax,4C00h; int 21h. VEC23.COM writes the Ctrl-Break vector (offset,
// segment) to standard output: mov ax,3523h; int 21h; mov [11Fh],bx; mov [121h],es;
// mov ah,40h; mov bx,1; mov cx,4; mov dx,11Fh; int 21h; mov ax,4C00h; int 21h; then 4 bytes.
const std::string get_mode_com = "\xb4\x0f\xcd\x10\xb4\x4c\xcd\x21";
const std::string mode4_com = std::string("\xb8\x04\x00\xcd\x10\xb8\x00\x4c\xcd\x21", 10);
const std::string vector_com = std::string(
    "\xb8\x23\x35\xcd\x21\x89\x1e\x1f\x01\x8c\x06\x21\x01\xb4\x40\xbb\x01\x00"
    "\xb9\x04\x00\xba\x1f\x01\xcd\x21\xb8\x00\x4c\xcd\x21\x00\x00\x00\x00", 35);

// Item i's picture for the comparison of frame buffers covers the whole screen, the text
// cells and the markers' places too, so that what the text replaces shows: blocks whose size
// depends on the item, in odd values (ink) and even ones (none), with a diagonal of single
// pixels that makes literal packets. The other cases get a bar whose length tells the items
// apart: DOSBox takes seconds to draw sixty busy pictures.
std::vector<uint8_t> item_picture(int i, bool busy)
{
    std::vector<uint8_t> v(320 * 200);
    const uint8_t values[] = {1, 0, 3, 2, 0xff, 0, 0xfe};
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++) {
            uint8_t &p = v[size_t(y * 320 + x)];
            if (!busy)
                p = y == 20 && x >= 10 && x < 20 + 4 * i;
            else if ((x + y + i) % 11 == 0)
                p = uint8_t(x & 1);
            else
                p = values[(x / (5 + i % 7) + y / (3 + i % 5)) % 7];
        }
    return v;
}

void write_pictures(const std::string &dir, bool busy = false)
{
    put_items(dir, [busy](int i) { return item_picture(i, busy); }, 320, 200);
}

// The keys of a whole run: each item gets a few moves of its own, some of them to no effect
// (Up in the upper row, a 0 then 0, Ctrl-C, "P" for Down), then Enter.
std::string run_keys()
{
    const std::string moves[] = {
        "",
        right + right + down,
        down + right + up + left + left,
        "P" + right + "\x03" + std::string("\0\0", 2) + up + up,
        right + right + right + right + right + right + right,
    };
    std::string k;
    for (int i = 0; i < item_count; i++)
        k += moves[i % 5] + enter;
    return k;
}

// The text rows of the screen: the label's and the hints'.
bool text_row(int row)
{
    return row == 0 || row == 23 || row == 24;
}

struct comparison {
    int picture_bytes = 0;      // bytes outside the text rows that differ
    int cells_unlike = 0;       // text-row cells empty in one frame buffer only
    int text_cells = 0;         // cells where both show text and differ
    int glyph_pixels = 0;       // pixels that differ in those cells
    // The DOS glyph seen for each host glyph: the same character must look the same
    // wherever it is, and two characters must not look alike.
    std::map<std::string, std::string> glyphs;
    int glyphs_unlike = 0;      // cells whose DOS glyph is not the one seen before
};

// A text cell as its ink, '#', and no ink, '.', a row a line.
std::string ink(const std::string &video, int col, int row)
{
    std::string s = cell(video, col, row);
    for (char &p : s)
        if (p != '.' && p != '\n')
            p = '#';
    return s;
}

// Compares a host frame buffer with a DOS one: outside the text rows byte for byte; in the
// text rows cell by cell, where the two consoles' fonts may draw a glyph differently.
void compare(const std::string &host, const std::string &dos, comparison &c)
{
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x += 4) {
            size_t offset = size_t((y & 1) * 0x2000 + (y >> 1) * 80 + x / 4);
            if (!text_row(y / 8) && host.at(offset) != dos.at(offset))
                c.picture_bytes++;
        }
    for (int row = 0; row < 25; row++) {
        if (!text_row(row))
            continue;
        for (int col = 0; col < 40; col++) {
            int differ = 0;
            bool host_ink = false, dos_ink = false;
            for (int j = 0; j < 8; j++)
                for (int i = 0; i < 8; i++) {
                    uint8_t a = pixel(host, col * 8 + i, row * 8 + j);
                    uint8_t b = pixel(dos, col * 8 + i, row * 8 + j);
                    host_ink |= a != 0;
                    dos_ink |= b != 0;
                    differ += a != b;
                }
            if (differ == 0)
                continue;
            if (host_ink != dos_ink) {
                c.cells_unlike++;
            } else {
                c.text_cells++;
                c.glyph_pixels += differ;
                std::string glyph = ink(dos, col, row);
                auto seen = c.glyphs.emplace(ink(host, col, row), glyph).first;
                c.glyphs_unlike += seen->second != glyph;
            }
        }
    }
}

class dos_cga : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        top.reset(new temp_dir);
        // The runs of FULL and SNAP on the host.
        host = make_dir(top->path + "/host");
        write_pictures(make_dir(host + "/FULL"));
        full_status = run_replay(host + "/FULL", run_keys()).status;
        write_pictures(make_dir(host + "/SNAP"), true);
        replay_options snap;
        snap.snapshots = make_dir(host + "/SNAP/snaps");
        snap_status = run_replay(host + "/SNAP", run_keys(), snap).status;

        dos = make_dir(top->path + "/dos");
        write_file(dos + "/QZ.COM", read_file(QZ_COM));
        write_file(dos + "/QZSNAP.COM", read_file(QZSNAP_COM));
        write_file(dos + "/GETMODE.COM", get_mode_com);
        write_file(dos + "/MODE4.COM", mode4_com);
        write_file(dos + "/QZBREAK.COM", read_file(QZBREAK_COM));
        write_file(dos + "/VEC23.COM", vector_com);
        for (const char *c : {"FULL", "ESC", "RUNOUT", "MISSING", "NODIR", "NOWRITE", "BREAK"})
            write_pictures(make_dir(dos + "/" + c));
        write_pictures(make_dir(dos + "/SNAP"), true);

        // An earlier result is replaced by a whole run.
        write_file(dos + "/FULL/QZ_RESLT.DAT", "earlier");
        write_file(dos + "/FULL/KEYS.BIN", run_keys());
        write_file(dos + "/SNAP/KEYS.BIN", run_keys());
        // The keys after the end are never read: had they been, they would end the run.
        write_file(dos + "/ESC/KEYS.BIN", enters(5) + right + esc + enter);
        write_file(dos + "/RUNOUT/KEYS.BIN", enters(10));
        ASSERT_EQ(unlink((dos + "/MISSING/E12.CUT").c_str()), 0);
        write_file(dos + "/MISSING/KEYS.BIN", enters(59) + esc);
        ASSERT_EQ(unlink((dos + "/NODIR/A1.CUT").c_str()), 0);
        make_dir(dos + "/NODIR/A1.CUT");
        write_file(dos + "/NODIR/KEYS.BIN", esc);
        make_dir(dos + "/NOWRITE/QZ_RESLT.DAT");
        write_file(dos + "/NOWRITE/KEYS.BIN", enters() + esc);
        write_file(dos + "/BREAK/KEYS.BIN", run_keys());

        // ESC starts in graphics mode, which the console start-up turns into text mode 3;
        // GETMODE then tells the mode that the program left. MISSING and NOWRITE have their
        // output redirected. BREAK comes last: were Ctrl-Break to end the program, it would end
        // the batch too.
        ASSERT_EQ(run_dosbox(dos, "cga",
                   "mount c " + dos + "\nc:\nkeyb ru 866\n"
                   "cd \\FULL\nC:\\QZ.COM < KEYS.BIN\n" + level_lines("EL") +
                   "cd \\SNAP\nC:\\QZSNAP.COM < KEYS.BIN\n" + level_lines("EL") +
                   "cd \\ESC\nC:\\MODE4.COM\nC:\\QZ.COM < KEYS.BIN\n" + level_lines("EL") +
                   "C:\\GETMODE.COM\n" + level_lines("MODE") +
                   "cd \\RUNOUT\nC:\\QZ.COM < KEYS.BIN\n" + level_lines("EL") +
                   "cd \\MISSING\nC:\\QZ.COM < KEYS.BIN > OUT.TXT\n" + level_lines("EL") +
                   "cd \\NODIR\nC:\\QZ.COM < KEYS.BIN > OUT.TXT\n" + level_lines("EL") +
                   "cd \\NOWRITE\nC:\\QZ.COM < KEYS.BIN > OUT.TXT\n" + level_lines("EL") +
                   "cd \\BREAK\nC:\\VEC23.COM > VECTOR1.BIN\n"
                   "C:\\QZBREAK.COM < KEYS.BIN > OUT.TXT\n" + level_lines("EL") +
                   "C:\\VEC23.COM > VECTOR2.BIN\n"),
                  "");
    }
    static void TearDownTestSuite() { top.reset(); }

    static std::unique_ptr<temp_dir> top;
    static std::string host, dos;
    static int full_status, snap_status;
};

std::unique_ptr<temp_dir> dos_cga::top;
std::string dos_cga::host, dos_cga::dos;
int dos_cga::full_status, dos_cga::snap_status;

}

TEST_F(dos_cga, full_run_writes_the_result_that_the_replay_writes)
{
    ASSERT_EQ(full_status, 0);
    ASSERT_EQ(snap_status, 0);
    std::string expected = read_file(host + "/FULL/" + result_name);
    ASSERT_EQ(expected.size(), 11u);
    EXPECT_NE(expected, std::string("1212121212") + '\0');
    EXPECT_EQ(read_file(host + "/SNAP/" + result_name), expected);
    EXPECT_EQ(level(dos + "/FULL", "EL"), 0);
    EXPECT_EQ(read_file(dos + "/FULL/QZ_RESLT.DAT"), expected);
    EXPECT_FALSE(exists(dos + "/FULL/QZ_RESLT.TMP"));
    EXPECT_EQ(level(dos + "/SNAP", "EL"), 0);
    EXPECT_EQ(read_file(dos + "/SNAP/QZ_RESLT.DAT"), expected);
}

TEST_F(dos_cga, frame_buffers_match_the_replay)
{
    int count = 0;
    comparison c;
    for (int n = 1;; n++) {
        char name[16];
        snprintf(name, sizeof name, "%03d", n);
        bool in_host = exists(host + "/SNAP/snaps/" + name + ".bin");
        bool in_dos = exists(dos + "/SNAP/" + name + ".BIN");
        ASSERT_EQ(in_host, in_dos) << name;
        if (!in_host)
            break;
        std::string h = read_file(host + "/SNAP/snaps/" + name + ".bin");
        std::string d = read_file(dos + "/SNAP/" + name + ".BIN");
        ASSERT_EQ(h.size(), 0x4000u);
        ASSERT_EQ(d.size(), 0x4000u) << name;
        compare(h, d, c);
        ASSERT_EQ(c.picture_bytes, 0) << name;
        ASSERT_EQ(c.cells_unlike, 0) << name;
        ASSERT_EQ(c.glyphs_unlike, 0) << name;
        count++;
    }
    ASSERT_EQ(count, int(run_keys().size()));
    std::set<std::string> dos_glyphs;
    for (auto &g : c.glyphs)
        dos_glyphs.insert(g.second);
    EXPECT_EQ(dos_glyphs.size(), c.glyphs.size());
    EXPECT_GT(c.text_cells, 0);
    printf("%d frame buffers alike but for the glyphs of %d text cells (%zu characters): "
           "%d pixels differ, %.1f a cell\n",
           count, c.text_cells, c.glyphs.size(), c.glyph_pixels,
           double(c.glyph_pixels) / c.text_cells);
}

TEST_F(dos_cga, esc_ends_with_status_1_in_the_text_mode_of_the_start)
{
    EXPECT_EQ(level(dos + "/ESC", "EL"), 1);
    EXPECT_EQ(level(dos + "/ESC", "MODE"), 3);
    EXPECT_FALSE(exists(dos + "/ESC/QZ_RESLT.DAT"));
    EXPECT_FALSE(exists(dos + "/ESC/QZ_RESLT.TMP"));
}

TEST_F(dos_cga, keys_running_out_end_like_esc)
{
    EXPECT_EQ(level(dos + "/RUNOUT", "EL"), 1);
    EXPECT_FALSE(exists(dos + "/RUNOUT/QZ_RESLT.DAT"));
}

TEST_F(dos_cga, missing_last_picture_ends_with_status_2_after_59_items)
{
    EXPECT_EQ(level(dos + "/MISSING", "EL"), 2);
    // Redirected output arrives whole and byte for byte, arrows and all.
    EXPECT_EQ(read_file(dos + "/MISSING/OUT.TXT"),
              dos_item_texts(59) + dos_text(cannot_open_text("E12.CUT") + "\n"));
    EXPECT_FALSE(exists(dos + "/MISSING/QZ_RESLT.DAT"));
}

TEST_F(dos_cga, picture_that_is_a_folder_cannot_be_opened)
{
    EXPECT_EQ(level(dos + "/NODIR", "EL"), 2);
    EXPECT_EQ(read_file(dos + "/NODIR/OUT.TXT"), dos_text(cannot_open_text("A1.CUT") + "\n"));
}

TEST_F(dos_cga, unwritable_result_ends_with_status_3)
{
    EXPECT_EQ(level(dos + "/NOWRITE", "EL"), 3);
    EXPECT_EQ(read_file(dos + "/NOWRITE/OUT.TXT"),
              dos_item_texts(item_count) + dos_text(cannot_write_text + "\n"));
    EXPECT_FALSE(exists(dos + "/NOWRITE/QZ_RESLT.TMP"));
    struct stat st;
    EXPECT_TRUE(stat((dos + "/NOWRITE/QZ_RESLT.DAT").c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

// QZBREAK.COM calls INT 23h before every DOS call, as DOS does when it finds Ctrl-Break at a
// call; DOS's own handler would end the program at the first. The program's handler lets the
// run go on as if no key had been pressed, and DOS puts its own back at the end.
TEST_F(dos_cga, ctrl_break_at_every_dos_call_changes_nothing)
{
    EXPECT_EQ(level(dos + "/BREAK", "EL"), 0);
    EXPECT_EQ(read_file(dos + "/BREAK/QZ_RESLT.DAT"), read_file(host + "/FULL/" + result_name));
    EXPECT_EQ(read_file(dos + "/BREAK/OUT.TXT"), dos_item_texts(item_count));
    std::string before = read_file(dos + "/BREAK/VECTOR1.BIN");
    EXPECT_EQ(before.size(), 4u);
    EXPECT_EQ(read_file(dos + "/BREAK/VECTOR2.BIN"), before);
}

// A Hercules card starts DOSBox in the monochrome mode 7.
TEST(dos_mono, monochrome_display_is_refused_and_left_in_mode_7)
{
    temp_dir dir;
    write_file(dir.path + "/QZ.COM", read_file(QZ_COM));
    write_file(dir.path + "/GETMODE.COM", get_mode_com);
    write_file(dir.path + "/KEYS.BIN", esc);
    ASSERT_EQ(run_dosbox(dir.path, "hercules",
                         "mount c " + dir.path + "\nc:\nQZ.COM < KEYS.BIN\n" + level_lines("EL") +
                             "GETMODE.COM\n" + level_lines("MODE") +
                             "QZ.COM < KEYS.BIN > OUT.TXT\n"),
              "");
    EXPECT_EQ(level(dir.path, "EL"), 7);
    EXPECT_EQ(level(dir.path, "MODE"), 7);
    EXPECT_EQ(read_file(dir.path + "/OUT.TXT"), dos_text(mono_text + "\n\n"));
}
