// QZ.COM on DOSBox, headless: each suite starts DOSBox once and runs its cases from the
// autoexec batch, each case in a folder of its own; the tests then read what the runs left.
// The host's qz_replay runs on the same pictures and keys for comparison.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "cut/cut.h"
#include "driver/driver.h"
#include "pc/host/font.h"
#include "pc/host/host.h"
#include "pictures/pictures.h"
#include "../test_front.h"
#include "errorlevel.h"

namespace {

const std::string enter = "\r";
const std::string esc = "\x1b";
const std::string up = std::string("\0H", 2);
const std::string down = std::string("\0P", 2);
const std::string left = std::string("\0K", 2);
const std::string right = std::string("\0M", 2);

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

bool exists(const std::string &path)
{
    return access(path.c_str(), F_OK) == 0;
}

std::string make_dir(const std::string &path)
{
    mkdir(path.c_str(), 0755);
    return path;
}

// A UTF-8 text in code page 866, as the program writes it.
std::string cp866(const std::string &utf8)
{
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        uint8_t c = uint8_t(utf8[i]);
        int n = c < 0x80 ? 1 : c < 0xe0 ? 2 : 3;
        uint16_t u = n == 1 ? c : n == 2 ? c & 0x1f : c & 0x0f;
        for (int k = 1; k < n; k++)
            u = uint16_t(u << 6 | (utf8[i + k] & 0x3f));
        i += n;
        int code = u;
        if (u >= 0x80) {
            code = 0;
            while (code < 255 && cp866_unicode[code] != u)
                code++;
        }
        out += char(code);
    }
    return out;
}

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
    for (int16_t i = 0; i < item_count; i++) {
        char name[10];
        item_file_name(i, name);
        write_bytes(dir + "/" + name, cut_picture(item_picture(i, busy), 320, 200));
    }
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

// Runs a batch in DOSBox with the folder as drive C:, headless, and never for long.
void run_dosbox(const std::string &dir, const std::string &machine, const std::string &batch)
{
    write_file(dir + "/dosbox.conf",
               "[dosbox]\nmachine=" + machine + "\n[cpu]\ncycles=max\n[mixer]\nnosound=true\n"
               "[autoexec]\nmount c " + dir + "\nc:\n" + batch + "exit\n");
    std::string cmd = "cd " + dir + " && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "
                      "timeout 120 dosbox -conf dosbox.conf -noconsole > dosbox.log 2>&1";
    int r = system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(r) && WEXITSTATUS(r) == 0) << "DOSBox failed or hung: " << r;
}

// Runs qz_replay in a folder with the keys, and with a snapshot folder if asked; returns
// its status.
int run_replay(const std::string &dir, const std::string &keys, bool snapshots)
{
    write_file(dir + "/keys", keys);
    if (snapshots)
        make_dir(dir + "/snaps");
    std::string cmd = "cd " + dir + " && " QZ_REPLAY " keys" + (snapshots ? " snaps" : "") +
                      " > out.txt";
    int r = system(cmd.c_str());
    return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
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
    std::map<uint64_t, uint64_t> glyphs;
    int glyphs_unlike = 0;      // cells whose DOS glyph is not the one seen before
};

// The ink of a text cell, a bit a pixel.
uint64_t cell_ink(const uint8_t *video, int col, int row)
{
    uint64_t ink = 0;
    for (int16_t j = 0; j < 8; j++)
        for (int16_t i = 0; i < 8; i++)
            ink = ink << 1 | (host_pixel(video, int16_t(col * 8 + i), int16_t(row * 8 + j)) != 0);
    return ink;
}

// Compares a host frame buffer with a DOS one: outside the text rows byte for byte; in the
// text rows cell by cell, where the two consoles' fonts may draw a glyph differently.
void compare(const std::string &host, const std::string &dos, comparison &c)
{
    const uint8_t *h = reinterpret_cast<const uint8_t *>(host.data());
    const uint8_t *d = reinterpret_cast<const uint8_t *>(dos.data());
    for (int16_t y = 0; y < 200; y++)
        for (int16_t x = 0; x < 320; x += 4) {
            int offset = (y & 1) * 0x2000 + (y >> 1) * 80 + x / 4;
            if (!text_row(y / 8) && h[offset] != d[offset])
                c.picture_bytes++;
        }
    for (int row = 0; row < 25; row++) {
        if (!text_row(row))
            continue;
        for (int col = 0; col < 40; col++) {
            int differ = 0;
            bool host_ink = false, dos_ink = false;
            for (int16_t j = 0; j < 8; j++)
                for (int16_t i = 0; i < 8; i++) {
                    uint8_t a = host_pixel(h, int16_t(col * 8 + i), int16_t(row * 8 + j));
                    uint8_t b = host_pixel(d, int16_t(col * 8 + i), int16_t(row * 8 + j));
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
                uint64_t glyph = cell_ink(d, col, row);
                auto seen = c.glyphs.emplace(cell_ink(h, col, row), glyph).first;
                c.glyphs_unlike += seen->second != glyph;
            }
        }
    }
}

class dos_cga : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        top = make_temp_dir();
        ASSERT_NE(top, "");
        // The runs of FULL and SNAP on the host.
        host = make_dir(top + "/host");
        write_pictures(make_dir(host + "/FULL"));
        full_status = run_replay(host + "/FULL", run_keys(), false);
        write_pictures(make_dir(host + "/SNAP"), true);
        snap_status = run_replay(host + "/SNAP", run_keys(), true);

        dos = make_dir(top + "/dos");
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
        write_file(dos + "/ESC/KEYS.BIN", std::string(5, '\r') + right + esc + enter);
        write_file(dos + "/RUNOUT/KEYS.BIN", std::string(10, '\r'));
        unlink((dos + "/MISSING/E12.CUT").c_str());
        write_file(dos + "/MISSING/KEYS.BIN", std::string(59, '\r') + esc);
        unlink((dos + "/NODIR/A1.CUT").c_str());
        make_dir(dos + "/NODIR/A1.CUT");
        write_file(dos + "/NODIR/KEYS.BIN", esc);
        make_dir(dos + "/NOWRITE/QZ_RESLT.DAT");
        write_file(dos + "/NOWRITE/KEYS.BIN", std::string(60, '\r') + esc);
        write_file(dos + "/BREAK/KEYS.BIN", run_keys());

        // ESC starts in graphics mode, which the console start-up turns into text mode 3;
        // GETMODE then tells the mode that the program left. MISSING and NOWRITE have their
        // output redirected. BREAK comes last: were Ctrl-Break to end the program, it would end
        // the batch too.
        run_dosbox(dos, "cga",
                   "keyb ru 866\n"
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
                   "C:\\VEC23.COM > VECTOR2.BIN\n");
    }
    static void TearDownTestSuite()
    {
        if (!testing::UnitTest::GetInstance()->Failed())
            system(("rm -rf " + top).c_str());
    }

    static std::string top, host, dos;
    static int full_status, snap_status;
};

std::string dos_cga::top, dos_cga::host, dos_cga::dos;
int dos_cga::full_status, dos_cga::snap_status;

// What a run writes to a redirected standard output for each item it shows: the label and
// the two hint lines, with the line end as CR LF.
std::string item_texts(int items)
{
    std::string s;
    for (int16_t i = 0; i < items; i++) {
        char name[10];
        item_file_name(i, name);
        s += std::string(name, strchr(name, '.')) +
             cp866("↑↓→←-управление курсором, ENTER-выбор\r\nESC-аварийный выход");
    }
    return s;
}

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
    std::set<uint64_t> dos_glyphs;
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
              item_texts(59) + cp866("Не могу открыть файл E12.CUT\r\n"));
    EXPECT_FALSE(exists(dos + "/MISSING/QZ_RESLT.DAT"));
}

TEST_F(dos_cga, picture_that_is_a_folder_cannot_be_opened)
{
    EXPECT_EQ(level(dos + "/NODIR", "EL"), 2);
    EXPECT_EQ(read_file(dos + "/NODIR/OUT.TXT"), cp866("Не могу открыть файл A1.CUT\r\n"));
}

TEST_F(dos_cga, unwritable_result_ends_with_status_3)
{
    EXPECT_EQ(level(dos + "/NOWRITE", "EL"), 3);
    EXPECT_EQ(read_file(dos + "/NOWRITE/OUT.TXT"),
              item_texts(60) + cp866("Не могу записать файл qz_reslt.dat\r\n"));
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
    EXPECT_EQ(read_file(dos + "/BREAK/OUT.TXT"), item_texts(60));
    std::string before = read_file(dos + "/BREAK/VECTOR1.BIN");
    EXPECT_EQ(before.size(), 4u);
    EXPECT_EQ(read_file(dos + "/BREAK/VECTOR2.BIN"), before);
}

// A Hercules card starts DOSBox in the monochrome mode 7.
TEST(dos_mono, monochrome_display_is_refused_and_left_in_mode_7)
{
    std::string dir = make_temp_dir();
    ASSERT_NE(dir, "");
    write_file(dir + "/QZ.COM", read_file(QZ_COM));
    write_file(dir + "/GETMODE.COM", get_mode_com);
    write_file(dir + "/KEYS.BIN", esc);
    run_dosbox(dir, "hercules",
               "QZ.COM < KEYS.BIN\n" + level_lines("EL") + "GETMODE.COM\n" +
               level_lines("MODE") + "QZ.COM < KEYS.BIN > OUT.TXT\n");
    EXPECT_EQ(level(dir, "EL"), 7);
    EXPECT_EQ(level(dir, "MODE"), 7);
    EXPECT_EQ(read_file(dir + "/OUT.TXT"),
              cp866("Нельзя работать на монохромном адаптере.\r\n\r\n"));
    if (!HasFailure())
        system(("rm -rf " + dir).c_str());
}
