// Item pictures that are not plain readable files: each ends the run with the message and
// status 2 at once, without waiting on the file and without touching the earlier result; an
// empty picture is an item with nothing drawn.
#include <gtest/gtest.h>

#include "support.h"

namespace {

TEST(picture_file, refused)
{
    const struct {
        const char *what;
        const char *name;
        const char *setup;         // shell commands run in the folder, after the items are in
        bool unprivileged;
    } cases[] = {
        {"missing", "A1.CUT", "rm A1.CUT", false},
        {"a folder", "A1.CUT", "rm A1.CUT && mkdir A1.CUT", false},
        {"without read permission", "A1.CUT", "chmod 0200 A1.CUT", true},
        // Opening a FIFO to read would wait for a writer; one that is never refused would.
        {"a FIFO", "A1.CUT", "rm A1.CUT && mkfifo A1.CUT", false},
        {"a FIFO at the last item", "E12.CUT", "rm E12.CUT && mkfifo E12.CUT", false},
        // A device that never ends, where a read would go on for ever.
        {"a device", "A1.CUT", "rm A1.CUT && ln -s /dev/urandom A1.CUT", false},
        {"a link to nothing", "A1.CUT", "rm A1.CUT && ln -s nowhere A1.CUT", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir root;
        const std::string work = make_dir(root.path + "/work", 0777);
        put_items(work);
        write_file(work + "/qz_reslt.dat", earlier_result);
        ASSERT_EQ(run({"sh", "-c", c.setup}, {work}).status, 0);
        auto before = contents(work);

        outcome o = run_replay(work, enters(), {c.unprivileged});
        EXPECT_EQ(o.status, 2) << o.err;
        EXPECT_EQ(o.out, cannot_open_text(c.name) + "\n");
        EXPECT_EQ(differences(before, contents(work)), "");
    }
}

TEST(picture_file, empty)
{
    temp_dir root;
    const std::string work = make_dir(root.path + "/work", 0777);
    put_items(work);
    write_file(work + "/A1.CUT", "");
    outcome o = run_replay(work, enters());
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(read_file(work + "/qz_reslt.dat"), result_for(std::string(item_count, '1')));
}

}
