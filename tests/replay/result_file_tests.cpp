// The result file under faults: a step of its writing failing or the program killed at it,
// things in the way of its names, a read-only folder and a full disk. In every case the
// earlier result file is either wholly replaced or wholly intact, and nothing is written
// anywhere but the current folder.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support.h"

namespace {

const std::string result = "qz_reslt.dat";
const std::string temp = "qz_reslt.tmp";

// What the folder held before the run, with the result file the run should leave.
std::map<std::string, std::string> with_result(std::map<std::string, std::string> folder,
                                               const std::string &data)
{
    folder[result] = data;
    return folder;
}

TEST(result_file, fault_at_each_step)
{
    const int killed = 128 + SIGKILL;
    const std::string fresh = result_for(std::string(item_count, '1'));
    ASSERT_NE(fresh, earlier_result);
    const struct {
        const char *fault;         // QZ_FAULT, see fault_seam.cpp
        int status;
        bool replaced;             // the new result in place, or the earlier one
    } cases[] = {
        {"create:fail", 3, false},
        {"write:fail", 3, false},
        {"close:fail", 3, false},
        {"close:lose", 3, false},
        {"replace:fail", 3, false},
        {"create:die", killed, false},
        {"create:die_after", killed, false},
        {"write:die", killed, false},
        {"write:torn", killed, false},
        {"write:die_after", killed, false},
        {"close:die", killed, false},
        {"close:die_after", killed, false},
        {"replace:die", killed, false},
        {"replace:die_after", killed, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fault);
        temp_dir root;
        const std::string work = make_dir(root.path + "/work", 0777);
        put_items(work);
        write_file(work + "/" + result, earlier_result);
        const auto before = contents(work);

        outcome o = run_replay(work, enters(), {false, c.fault});
        EXPECT_EQ(o.status, c.status) << o.err;
        auto after = contents(work);
        if (c.status == 3) {
            EXPECT_EQ(o.out, cannot_write_text + "\n");
            EXPECT_EQ(differences(before, after), "");
        } else {
            // A killed program may leave its temporary file, holding no more than the start
            // of the new result.
            if (after.count(temp)) {
                const std::string part = after[temp];
                EXPECT_EQ(part, fresh.substr(0, part.size()));
                after.erase(temp);
            }
            auto expected = with_result(before, c.replaced ? fresh : earlier_result);
            EXPECT_EQ(differences(expected, after), "");
        }

        // The next run replaces the result whatever the last one left behind.
        outcome again = run_replay(work, enters());
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(differences(with_result(before, fresh), contents(work)), "");
    }
}

TEST(result_file, things_in_the_way)
{
    const std::string fresh = result_for(std::string(item_count, '1'));
    const struct {
        const char *what;
        const char *setup;         // shell commands run in the folder before the program
        int status;
    } cases[] = {
        {"an empty folder named qz_reslt.dat", "rm qz_reslt.dat && mkdir qz_reslt.dat", 3},
        {"a folder named qz_reslt.dat",
         "rm qz_reslt.dat && mkdir qz_reslt.dat && echo x > qz_reslt.dat/x", 3},
        {"a folder named qz_reslt.tmp", "mkdir qz_reslt.tmp", 3},
        {"qz_reslt.tmp a link to a file elsewhere", "ln -s ../elsewhere qz_reslt.tmp", 0},
        {"qz_reslt.dat a link to a file elsewhere",
         "rm qz_reslt.dat && ln -s ../elsewhere qz_reslt.dat", 0},
        {"qz_reslt.tmp a FIFO", "mkfifo -m 0666 qz_reslt.tmp", 0},
        {"qz_reslt.tmp a read-only file", "echo x > qz_reslt.tmp && chmod 0444 qz_reslt.tmp", 0},
    };
    for (const auto &c : cases)
        for (bool unprivileged : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (unprivileged ? ", as nobody" : ""));
            temp_dir root;
            const std::string work = make_dir(root.path + "/work", 0777);
            put_items(work);
            write_file(work + "/" + result, earlier_result);
            const std::string elsewhere = "not a result";
            write_file(root.path + "/elsewhere", elsewhere);
            chmod((root.path + "/elsewhere").c_str(), 0666);
            ASSERT_EQ(run({"sh", "-c", c.setup}, {work}).status, 0);
            auto before = contents(work);

            outcome o = run_replay(work, enters(), {unprivileged});
            EXPECT_EQ(o.status, c.status) << o.err;
            EXPECT_EQ(o.out, c.status == 3 ? cannot_write_text + "\n" : "");
            EXPECT_EQ(read_file(root.path + "/elsewhere"), elsewhere);
            if (c.status == 3) {
                EXPECT_EQ(differences(before, contents(work)), "");
            } else {
                // Whatever stood in the way of the temporary file has gone with it.
                before.erase(temp);
                EXPECT_EQ(differences(with_result(before, fresh), contents(work)), "");
            }
        }
}

TEST(result_file, read_only_folder)
{
    temp_dir root;
    const std::string work = make_dir(root.path + "/work", 0777);
    put_items(work);
    write_file(work + "/" + result, earlier_result);
    chmod((work + "/" + result).c_str(), 0666);
    auto before = contents(work);
    chmod(work.c_str(), 0555);

    // Run as root, the folder's mode would not stop the program; nobody is stopped by it.
    outcome o = run_replay(work, enters(), {true});
    EXPECT_EQ(o.status, 3) << o.err;
    EXPECT_EQ(o.out, cannot_write_text + "\n");
    EXPECT_EQ(differences(before, contents(work)), "");
}

TEST(result_file, full_disk)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    temp_dir root;
    const std::string work = make_dir(root.path + "/work", 0777);
    if (mount("qz_full", work.c_str(), "tmpfs", 0, "size=512k,mode=0777") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << strerror(errno);
    put_items(work);
    write_file(work + "/" + result, earlier_result);
    fill_disk(work);
    auto before = contents(work);

    outcome o = run_replay(work, enters());
    EXPECT_EQ(o.status, 3) << o.err;
    EXPECT_EQ(o.out, cannot_write_text + "\n");
    EXPECT_EQ(differences(before, contents(work)), "");

    // With room again the same run writes its result.
    unlink((work + "/filler").c_str());
    EXPECT_EQ(run_replay(work, enters()).status, 0);
    EXPECT_EQ(read_file(work + "/" + result), result_for(std::string(item_count, '1')));
}

}
