// QZ.COM on DOSBox when the result file cannot be written, a full disk and a read-only
// folder, and when a picture may not be read. One DOSBox run does all cases, as nobody when
// the tests run as root so that the modes count. The statuses and the redirected output go to
// a drive of their own, D:, which the full disk cannot refuse.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dosbox.h"
#include "support.h"

namespace {

TEST(dos_faults, result_and_pictures)
{
    temp_dir root;
    const std::string c = root.path + "/c", d = root.path + "/d", e = root.path + "/e";
    for (const std::string &f : {c, c + "/RO", c + "/NOREAD", d, e})
        make_dir(f, 0777);
    write_file(c + "/QZ.COM", read_file(QZ_COM));
    write_file(c + "/KEYS.BIN", enters());
    put_items(c + "/RO");
    write_file(c + "/RO/QZ_RESLT.DAT", earlier_result);
    put_items(c + "/NOREAD");
    ASSERT_EQ(chmod((c + "/NOREAD/A1.CUT").c_str(), 0200), 0);
    const bool as_root = geteuid() == 0;
    std::string batch = "mount c " + c + "\nmount d " + d + "\nc:\n";
    for (const char *f : {"RO", "NOREAD"})
        batch += std::string("cd \\") + f + "\nC:\\QZ.COM < C:\\KEYS.BIN > D:\\" + f + ".TXT\n" +
                 level_lines(f, "D:\\");

    // The full disk is a small tmpfs, E:, filled before the run.
    bool full = as_root && mount("qz_full", e.c_str(), "tmpfs", 0, "size=512k,mode=0777") == 0;
    if (full) {
        put_items(e);
        write_file(e + "/QZ_RESLT.DAT", earlier_result);
        fill_disk(e, "FILLER");
        batch += "mount e " + e + "\ne:\nC:\\QZ.COM < C:\\KEYS.BIN > D:\\FULL.TXT\n" +
                 level_lines("FULL", "D:\\");
    }
    const auto ro_before = contents(c + "/RO");
    const auto full_before = contents(e);
    ASSERT_EQ(chmod((c + "/RO").c_str(), 0555), 0);

    ASSERT_EQ(run_dosbox(root.path, "cga", batch, true), "");

    // Each run shows all sixty items before it fails to write the result.
    const std::string cannot_write =
        dos_item_texts(item_count) + dos_text(cannot_write_text + "\n");
    EXPECT_EQ(level(d, "RO"), 3);
    EXPECT_EQ(read_file(d + "/RO.TXT"), cannot_write);
    EXPECT_EQ(differences(ro_before, contents(c + "/RO")), "");

    EXPECT_EQ(level(d, "NOREAD"), 2);
    EXPECT_EQ(read_file(d + "/NOREAD.TXT"), dos_text(cannot_open_text("A1.CUT") + "\n"));

    if (!full)
        GTEST_SKIP() << "the full disk needs root, to mount a small tmpfs";
    EXPECT_EQ(level(d, "FULL"), 3);
    EXPECT_EQ(read_file(d + "/FULL.TXT"), cannot_write);
    EXPECT_EQ(differences(full_before, contents(e)), "");
}

}
