#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "answers/answers.h"
#include "driver/driver.h"
#include "front.h"
#include "support.h"

namespace {

// Each test works in a folder of its own, as the program works in the current folder.
class results : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(getcwd(home, sizeof home));
        ASSERT_EQ(chdir(dir.path.c_str()), 0);
        start_pc();
    }
    void TearDown() override { ASSERT_EQ(chdir(home), 0); }
    temp_dir dir;
    char home[4096];
};

// Answers with the given number of correct items at the head of each series, the others wrong.
std::string answers_scoring(const int (&scores)[series_count])
{
    std::string a(answer_key, item_count);
    for (int i = 0; i < item_count; i++)
        if (i % series_items >= scores[i / series_items])
            a[i] = char('1' + (a[i] - '1' + 1) % option_count(int16_t(i)));
    return a;
}

}

TEST_F(results, writes_five_scores_and_a_zero)
{
    struct {
        int scores[series_count];
        const char *file;
    } cases[] = {
        {{12, 12, 12, 12, 12}, "1212121212"},
        {{0, 0, 0, 0, 0}, " 0 0 0 0 0"},
        {{12, 9, 10, 7, 0}, "12 910 7 0"},
        {{1, 0, 11, 3, 12}, " 1 011 312"},
    };
    for (auto &c : cases) {
        write_results(answers_scoring(c.scores).c_str());
        EXPECT_EQ(read_file(result_name), std::string(c.file) + '\0');
    }
}

TEST_F(results, each_series_counts_its_own_items)
{
    // Item 24 is the first of series C: only its score moves.
    std::string a = answers_scoring({0, 0, 0, 0, 0});
    a[24] = answer_key[24];
    a[23] = answer_key[23];
    write_results(a.c_str());
    EXPECT_EQ(read_file(result_name), std::string(" 0 1 1 0 0") + '\0');
}

TEST_F(results, replaces_an_earlier_file_whole)
{
    write_file(result_name, "an earlier and much longer result file");
    write_results(answer_key);
    EXPECT_EQ(read_file(result_name), std::string("1212121212") + '\0');
    EXPECT_FALSE(exists("qz_reslt.tmp"));
}
