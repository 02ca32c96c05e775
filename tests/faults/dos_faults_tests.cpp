// QZ.COM on DOSBox when the result file cannot be written, a full disk and a read-only
// folder, and when a picture may not be read. One DOSBox run does all cases, as nobody when
// the tests run as root so that the modes count. The statuses and the redirected output go to
// a drive of their own, D:, which the full disk cannot refuse.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dos/errorlevel.h"
#include "support.h"

namespace {

// The messages as QZ.COM writes them to a redirected output: code page 866, CR LF.
// "Не могу записать файл qz_reslt.dat", "Не могу открыть файл A1.CUT".
const std::string cannot_write_dos =
    "\x8d\xa5 \xac\xae\xa3\xe3 \xa7\xa0\xaf\xa8\xe1\xa0\xe2\xec \xe4\xa0\xa9\xab qz_reslt.dat\r\n";
const std::string cannot_open_dos =
    "\x8d\xa5 \xac\xae\xa3\xe3 \xae\xe2\xaa\xe0\xeb\xe2\xec \xe4\xa0\xa9\xab A1.CUT\r\n";

bool ends_with(const std::string &s, const std::string &end)
{
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

TEST(dos_faults, result_and_pictures)
{
    scratch s;
    const std::string c = s.root + "/c", d = s.root + "/d", home = s.root + "/home";
    for (const std::string &f : {c, c + "/RO", c + "/NOREAD", d, home}) {
        mkdir(f.c_str(), 0777);
        chmod(f.c_str(), 0777);
    }
    write_file(c + "/QZ.COM", read_file(QZ_COM));
    write_file(c + "/KEYS.BIN", enters());
    put_items(c + "/RO");
    write_file(c + "/RO/QZ_RESLT.DAT", earlier_result);
    put_items(c + "/NOREAD");
    chmod((c + "/NOREAD/A1.CUT").c_str(), 0200);
    const bool as_root = geteuid() == 0;
    std::string batch = "mount c " + c + "\nmount d " + d + "\nc:\n";
    for (const char *f : {"RO", "NOREAD"})
        batch += std::string("cd \\") + f + "\nC:\\QZ.COM < C:\\KEYS.BIN > D:\\" + f + ".TXT\n" +
                 level_lines(f, "D:\\");

    // The full disk is a small tmpfs, E:, filled before the run.
    bool full = as_root && mount("qz_full", s.work.c_str(), "tmpfs", 0, "size=512k,mode=0777") == 0;
    if (full) {
        put_items(s.work);
        write_file(s.work + "/QZ_RESLT.DAT", earlier_result);
        std::string fill = "dd if=/dev/zero of='" + s.work + "/FILLER' bs=4k 2>/dev/null";
        system(fill.c_str());
        batch += "mount e " + s.work + "\ne:\nC:\\QZ.COM < C:\\KEYS.BIN > D:\\FULL.TXT\n" +
                 level_lines("FULL", "D:\\");
    }
    const auto ro_before = contents(c + "/RO");
    const auto full_before = contents(s.work);
    chmod((c + "/RO").c_str(), 0555);

    const std::string conf = s.root + "/dosbox.conf";
    write_file(conf, "[dosbox]\nmachine=cga\n[cpu]\ncycles=max\n[mixer]\nnosound=true\n"
                     "[autoexec]\n" + batch + "exit\n");
    chmod(conf.c_str(), 0644);
    std::string command = "cd '" + s.root + "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "
                          "HOME='" + home + "' timeout 120 " +
                          (as_root ? "setpriv --reuid=nobody --regid=nogroup --clear-groups " : "") +
                          "dosbox -conf dosbox.conf -noconsole > dosbox.log 2>&1";
    int w = system(command.c_str());
    ASSERT_TRUE(WIFEXITED(w) && WEXITSTATUS(w) == 0) << "DOSBox failed or hung: " << w;

    EXPECT_EQ(level(d, "RO"), 3);
    EXPECT_TRUE(ends_with(read_file(d + "/RO.TXT"), cannot_write_dos));
    EXPECT_EQ(differences(ro_before, contents(c + "/RO")), "");

    EXPECT_EQ(level(d, "NOREAD"), 2);
    EXPECT_EQ(read_file(d + "/NOREAD.TXT"), cannot_open_dos);

    if (!full)
        GTEST_SKIP() << "the full disk needs root, to mount a small tmpfs";
    EXPECT_EQ(level(d, "FULL"), 3);
    EXPECT_TRUE(ends_with(read_file(d + "/FULL.TXT"), cannot_write_dos));
    EXPECT_EQ(differences(full_before, contents(s.work)), "");
}

}
