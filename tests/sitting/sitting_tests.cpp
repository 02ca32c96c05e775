// The record of a sitting: its digest, the times the emulated PC measures, the JSON document
// and its checks, the CSV table and the checks of what an examinee types.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "answers/answers.h"
#include "driver/driver.h"
#include "pc.h"
#include "pictures/pictures.h"
#include "screen/screen.h"
#include "sitting/sha256.h"
#include "sitting/sitting.h"
#include "front.h"
#include "support.h"

using nlohmann::json;

namespace {

// Hashes the message in pieces of chunk bytes, or in a single piece when chunk is 0, and returns
// the digest as 64 lower-case hex digits. Varying the chunk shows whether sha256_add carries a
// partly filled block from one call to the next.
std::string digest_hex(const std::string &message, size_t chunk = 0)
{
    sha256 s;
    sha256_start(s);
    // The added 1 keeps the loop's step above zero for an empty message, where the loop then makes
    // no call to sha256_add at all.
    if (chunk == 0)
        chunk = message.size() + 1;
    for (size_t i = 0; i < message.size(); i += chunk)
        sha256_add(s, message.data() + i, std::min(chunk, message.size() - i));
    uint8_t d[32];
    sha256_finish(s, d);
    // Two digits for each of 32 bytes and a terminator. Each snprintf writes its own terminator,
    // which the next pair overwrites.
    char hex[65];
    for (int i = 0; i < 32; i++)
        snprintf(hex + 2 * i, 3, "%02x", d[i]);
    return hex;
}

// What a shell command prints, without its last line end.
std::string shell(const std::string &command)
{
    // A pipe that cannot be opened gives an empty string, so a comparison with a real digest fails
    // instead of crashing.
    FILE *p = popen(command.c_str(), "r");
    std::string out;
    char buffer[256];
    size_t n;
    // Reading goes on until fread returns 0, as one call may bring only part of the output.
    while (p && (n = fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    if (p)
        pclose(p);
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// Each message is hashed whole and again in pieces. The length 997 is no multiple of the 64-byte
// block (997 = 15 * 64 + 37), so the pieces of the million-byte message end at shifting places
// within a block.
TEST(sha256, published_digests)
{
    struct {
        std::string message;
        const char *digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(digest_hex(c.message), c.digest) << c.message.size() << " bytes";
        EXPECT_EQ(digest_hex(c.message, 997), c.digest) << c.message.size() << " bytes in pieces";
    }
}

// The padding changes shape where the length nears a block's end.
TEST(sha256, lengths_around_a_block_as_sha256sum_gives)
{
    temp_dir dir;
    // Padding takes at least 9 bytes: one marker byte and an 8-byte length. With 55 bytes that
    // makes exactly 64, one block; with 56 it spills into a second. 119 and 120 are the same edge
    // one block later, and 63 to 65 and 127 to 129 straddle the block ends themselves.
    for (size_t n : {1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129}) {
        std::string message;
        // The bytes vary with their position, so that a block taken twice or in the wrong order
        // would change the digest.
        for (size_t i = 0; i < n; i++)
            message += char(i * 37 + 11);
        write_file(dir.path + "/m", message);
        // The expected value comes from the sha256sum command, which must be installed. It prints
        // the digest, then the file name, so cut keeps the first 64 characters.
        EXPECT_EQ(digest_hex(message), shell("sha256sum " + dir.path + "/m | cut -c1-64")) << n;
    }
}

// Published vectors (RFC 7914's, 64 bytes: two blocks), and a key longer than HMAC's block,
// which HMAC hashes first (as Python's hashlib.pbkdf2_hmac gives it).
TEST(pbkdf2_sha256, published_vectors)
{
    // The derived key is made in blocks of 32 bytes. A size of 64 takes two whole blocks; the last
    // case asks for 40, so the second block is cut after 8 bytes.
    struct {
        std::string password, salt;
        uint32_t rounds;
        size_t size;
        const char *derived;
    } cases[] = {
        {"passwd", "salt", 1, 64,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
         "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
        {"Password", "NaCl", 80000, 64,
         "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
         "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
        {std::string(100, 'k'), "salt", 2, 40,
         "2c1357648009149f57e4d5544c3435bbca87a6b231300fa3abb2a89b50f56ec3eb3e22ce8267e0fe"},
    };
    for (auto &c : cases) {
        // Room for the largest size in the table. A case with a longer output needs this buffer
        // and hex below enlarged together.
        uint8_t out[64];
        pbkdf2_sha256(c.password.data(), c.password.size(), c.salt.data(), c.salt.size(),
                      c.rounds, out, c.size);
        char hex[129];
        for (size_t i = 0; i < c.size; i++)
            snprintf(hex + 2 * i, 3, "%02x", out[i]);
        EXPECT_EQ(std::string(hex, 2 * c.size), c.derived) << c.password << " " << c.rounds;
    }
}

// Gives each test a folder holding one small picture file for each item, each with different
// contents, and makes it the current folder, since item_set_identity takes no path. The tests then
// alter single files and ask for the identity again.
class item_set : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(getcwd(home, sizeof home));
        ASSERT_EQ(chdir(dir.path.c_str()), 0);
        for (int16_t i = 0; i < item_count; i++)
            write_file(file(i), "picture " + std::to_string(i));
    }
    void TearDown() override
    {
        // The test leaves the folder here, while dir still exists: members are destroyed only
        // after TearDown has run.
        ASSERT_EQ(chdir(home), 0);
    }
    static std::string file(int16_t i)
    {
        // item_file_name fills this local buffer. The return type makes a std::string copy, which
        // outlives it.
        char name[10];
        return item_file_name(i, name);
    }
    temp_dir dir;
    char home[4096];
};

TEST_F(item_set, identity_is_the_digest_of_sha256sums_lines_in_item_order)
{
    // The names are listed without a folder, because sha256sum prints each name after its digest
    // and the second sha256sum hashes those lines whole. A path in front of the names would change
    // the identity, and so would another order of items.
    std::string names;
    for (int16_t i = 0; i < item_count; i++)
        names += " " + file(i);
    std::string identity = item_set_identity();
    EXPECT_EQ(identity, shell("sha256sum" + names + " | sha256sum | cut -c1-64"));

    // A byte moved from one picture to the next makes another set.
    write_file("A1.CUT", "picture ");
    write_file("A2.CUT", "0picture 1");
    // The two files joined still read "picture 0picture 1", as before. A digest of the joined
    // contents would not notice the move; one made from a digest of each file does.
    EXPECT_NE(item_set_identity(), identity);
    EXPECT_EQ(item_set_identity().size(), 64u);
}

// The identity is all or nothing: one unreadable picture out of the whole set gives an empty
// string, whether the name is absent, a FIFO or a folder.
TEST_F(item_set, unknown_when_a_picture_cannot_be_read)
{
    unlink("C7.CUT");
    EXPECT_EQ(item_set_identity(), "");
    // A FIFO is not read, so it cannot hang the start.
    ASSERT_EQ(mkfifo("C7.CUT", 0644), 0);
    // Opening a FIFO for reading normally blocks until something opens it for writing, and nothing
    // here does. A reader that did not check the file's type first would stop at this line.
    EXPECT_EQ(item_set_identity(), "");
    // The name has to be free again, as mkdir fails where something of that name exists.
    unlink("C7.CUT");
    ASSERT_EQ(mkdir("C7.CUT", 0755), 0);
    EXPECT_EQ(item_set_identity(), "");
}

// The emulated PC times each answer from the item's first wait for a key to the read of the
// Enter, by the front end's clock; here every wait takes 100 ms.
TEST(answer_times, from_the_first_key_wait_to_the_enter)
{
    // The keys for three items in a row. The first takes two moves right and Enter, the second
    // Enter alone, and the third a key that chooses nothing before its Enter.
    start_pc(right + right + enter + enter + "x" + enter);
    key_wait_ms = 100;
    set_video_mode(graphics_mode);
    // The same two steps are repeated for each item: choose_answer consumes keys up to an Enter,
    // and pc_answered then records the option with its time in answers_given.
    for (int16_t item = 0; item < 3; item++)
        pc_answered(item, choose_answer(item, 3));
    ASSERT_EQ(answers_given.size(), 3u);
    // Right is two codes, 0 and 77: each read is a wait.
    EXPECT_EQ(answers_given[0].item, 0);
    // The choice begins at option 1, so two moves right give 3. The waits are 2 + 2 codes for the
    // moves and 1 for Enter: 5 * 100 = 500 ms.
    EXPECT_EQ(answers_given[0].option, 3);
    EXPECT_EQ(answers_given[0].ms, 500);
    EXPECT_EQ(answers_given[1].option, 1);
    EXPECT_EQ(answers_given[1].ms, 100);
    // The ignored "x" leaves the option alone but still costs a wait, so the time is 200 ms. The
    // clock starts afresh for each item, or the times would add up.
    EXPECT_EQ(answers_given[2].item, 2);
    EXPECT_EQ(answers_given[2].ms, 200);
}

// A sitting abandoned at C7 (item 30) after answering A1 to C6, the first ten of each series
// right and the others wrong.
sitting abandoned_at_c7()
{
    // Most record tests start from this sitting, and their expected dates, scores and item names
    // follow from the numbers here. Changing one means changing those checks too.
    sitting s = begin_sitting("tests", 1700000000123);
    s.name = "Иванова Мария";
    s.group = "7Б";
    s.birth = "2011-04-02";
    s.items = std::string(64, 'a');
    // The second practice item wrong, then right on its second try; the third right.
    record_practice(s, {1, 1, 1, 4000, answer_via::touch});
    // The fields are the practice item counted from 0, the option, the try, the time in ms and the
    // way of answering. Item 1 is thus P2. Whether the answer was right is not given here; the
    // JSON works it out.
    record_practice(s, {1, 5, 2, 3000, answer_via::touch});
    record_practice(s, {2, 2, 1, 2000, answer_via::keys});
    const answer_via ways[] = {answer_via::keys, answer_via::mouse, answer_via::touch};
    // Items go in from 0 upwards without a gap, since record_answer takes only the next item.
    for (int16_t i = 0; i < 30; i++) {
        int16_t keyed = int16_t(answer_key[i] - '0');
        // A wrong answer is the next option, wrapping to 1 after the last, so it differs from the
        // key and stays in range: with six options, 3 gives 4 and 6 gives 1. The items with i % 12
        // of 10 or 11 get it: A11, A12, B11 and B12. The times 1000 + i tell the answers apart.
        record_answer(s, i, i % 12 < 10 ? keyed : keyed % option_count(i) + 1, 1000 + i,
                      ways[i % 3]);
    }
    // The pause is at item 4, A5, and lies between the start and the end of the sitting, as the
    // reader requires.
    s.pauses.push_back({4, 1700000100000, 1700000200000});
    end_sitting(s, sitting_outcome::abandoned, 1700000600456);
    return s;
}

TEST(record, scores_count_the_keyed_answers_of_the_items_reached)
{
    sitting s = abandoned_at_c7();
    // Series A and B were gone through whole, with ten right in each. Series C was left after six
    // items, all right, so the total is 10 + 10 + 6 = 26, and series D and E count as 0.
    EXPECT_EQ(series_score(s, 0), 10);
    EXPECT_EQ(series_score(s, 1), 10);
    EXPECT_EQ(series_score(s, 2), 6);
    EXPECT_EQ(series_score(s, 3), 0);
    EXPECT_EQ(total_score(s), 26);
    // Items count from 0, so 30 answers mean that item 30, C7, was the one on the screen.
    EXPECT_EQ(stopped_at(s), 30);
    // Answers out of order, or after the end, are not taken.
    record_answer(s, 30, 1, 5);
    // Item 30 would be next in order, so it is the ended sitting that turns it away. In the second
    // sitting, still running, item 1 is turned away because item 0 has no answer yet.
    EXPECT_EQ(s.answered, 30);
    sitting t = begin_sitting("tests", 1);
    record_answer(t, 1, 1, 5);
    EXPECT_EQ(t.answered, 0);
}

// Each outcome goes through the JSON and back, so the writer and the reader have to agree on which
// outcomes name a stopping item. A picture that cannot be shown names A1 even with no answers,
// while a lack of graphics names none.
TEST(record, outcome_of_each_exit_status)
{
    struct {
        uint8_t status;
        sitting_outcome how;
        int16_t answered;
        const char *name;
        const char *stopped;
    } cases[] = {
        {status_done, sitting_outcome::done, 60, "done", nullptr},
        {status_abandoned, sitting_outcome::abandoned, 30, "abandoned", "C7"},
        {status_no_picture, sitting_outcome::no_picture, 0, "no_picture", "A1"},
        {status_no_result, sitting_outcome::no_result, 60, "no_result", nullptr},
        {status_mono, sitting_outcome::no_graphics, 0, "no_graphics", nullptr},
    };
    // A time limit has no exit status of its own: the front end ends the record so.
    sitting t = begin_sitting("tests", 1700000000000);
    t.name = "x";
    // Answers 0 to 57 leave two items. Item 58 is 4 * 12 + 10, the eleventh of series E, hence E11
    // as the stopping place and E11 and E12 as not reached.
    for (int16_t i = 0; i < 58; i++)
        record_answer(t, i, 1, 10);
    end_sitting(t, sitting_outcome::time_up, 1700000000001);
    json tj = json::parse(sitting_json(t));
    EXPECT_EQ(tj["outcome"], "time_up");
    EXPECT_EQ(tj["stopped_at"], "E11");
    EXPECT_EQ(tj["not_reached"], json({"E11", "E12"}));
    sitting tb;
    // An empty string from sitting_from_json means that the document was accepted; otherwise it
    // returns the reason for refusal.
    EXPECT_EQ(sitting_from_json(sitting_json(t), tb), "");
    EXPECT_EQ(outcome_text(tb), "время вышло на E11");
    for (auto &c : cases) {
        sitting s = begin_sitting("tests", 1700000000000);
        s.name = "x";
        for (int16_t i = 0; i < c.answered; i++)
            record_answer(s, i, 1, 10);
        end_sitting(s, outcome_of_status(c.status), 1700000000001);
        EXPECT_EQ(s.how, c.how);
        json j = json::parse(sitting_json(s));
        EXPECT_EQ(j["outcome"], c.name);
        // A default json value is null, so an outcome with no stopping item must write null in the
        // field.
        EXPECT_EQ(j["stopped_at"], c.stopped ? json(c.stopped) : json()) << c.name;
        sitting back;
        EXPECT_EQ(sitting_from_json(sitting_json(s), back), "") << c.name;
    }
}

TEST(record, json_holds_every_field_and_reads_back_the_same)
{
    sitting s = abandoned_at_c7();
    json j = json::parse(sitting_json(s));
    // Expected values are written out here and not computed by the code under test, so a change in
    // the format shows up even if the writer and the reader change together.
    EXPECT_EQ(j["schema_version"], 2);
    EXPECT_EQ(j["id"], s.id);
    EXPECT_EQ(j["examinee"],
              json({{"name", "Иванова Мария"}, {"group", "7Б"}, {"birth", "2011-04-02"}}));
    // The milliseconds of the start, 1700000000123, must survive as .123.
    EXPECT_EQ(j["start"], "2023-11-14T22:13:20.123Z");
    EXPECT_EQ(j["end"], "2023-11-14T22:23:20.456Z");
    EXPECT_EQ(j["item_set"]["sha256"], std::string(64, 'a'));
    EXPECT_EQ(j["item_set"]["key"], std::string(answer_key, 60));
    ASSERT_EQ(j["answers"].size(), 30u);
    EXPECT_EQ(j["answers"][0], json({{"item", "A1"},
                                     {"option", answer_key[0] - '0'},
                                     {"keyed", true},
                                     {"ms", 1000},
                                     {"via", "keys"}}));
    EXPECT_EQ(j["answers"][1]["via"], "mouse");
    EXPECT_EQ(j["answers"][2]["via"], "touch");
    EXPECT_EQ(j["answers"][11]["keyed"], false);
    // The list is filled only when time ran out. This sitting was abandoned at C7, so it is empty
    // although thirty items have no answer.
    EXPECT_EQ(j["not_reached"], json::array());
    EXPECT_EQ(j["practice"],
              json::parse(R"([
                  {"item": "P2", "option": 1, "try": 1, "right": false, "ms": 4000, "via": "touch"},
                  {"item": "P2", "option": 5, "try": 2, "right": true, "ms": 3000, "via": "touch"},
                  {"item": "P3", "option": 2, "try": 1, "right": true, "ms": 2000, "via": "keys"}
              ])"));
    // The pause began 100 seconds after 22:13:20, at 22:15:00, and ended 100 seconds later.
    EXPECT_EQ(j["pauses"], json::parse(R"([{"at": "A5", "from": "2023-11-14T22:15:00.000Z",
                                            "to": "2023-11-14T22:16:40.000Z"}])"));
    // Practice answers are never scored.
    EXPECT_EQ(j["total"], 26);
    EXPECT_EQ(j["answers"][29]["item"], "C6");
    EXPECT_EQ(j["scores"], json({{"A", 10}, {"B", 10}, {"C", 6}, {"D", 0}, {"E", 0}}));
    EXPECT_EQ(j["total"], 26);
    EXPECT_EQ(j["program"]["name"], "tests");
    // Only the presence of a version is checked, so the test does not change with each new one.
    EXPECT_FALSE(j["program"]["version"].get<std::string>().empty());

    sitting back;
    ASSERT_EQ(sitting_from_json(sitting_json(s), back), "");
    // Comparing the two JSON texts covers every field that is written, without a comparison for
    // each.
    EXPECT_EQ(sitting_json(back), sitting_json(s));

    // Optional fields not given are null, and read back as not given.
    s.group = s.birth = s.items = "";
    // The text is made anew because j still holds the earlier record.
    j = json::parse(sitting_json(s));
    EXPECT_TRUE(j["examinee"]["group"].is_null());
    EXPECT_TRUE(j["examinee"]["birth"].is_null());
    EXPECT_TRUE(j["item_set"]["sha256"].is_null());
    ASSERT_EQ(sitting_from_json(sitting_json(s), back), "");
    EXPECT_EQ(back.group, "");
    EXPECT_EQ(back.items, "");

    // A record of the first version, without practice, pauses or ways, reads as keyed.
    j = json::parse(sitting_json(abandoned_at_c7()));
    // The version alone is not enough: the fields that the first version lacked have to go as
    // well, since a record of version 1 that still has a way of answering is refused.
    j["schema_version"] = 1;
    for (const char *field : {"practice", "pauses", "not_reached"})
        j.erase(field);
    for (json &a : j["answers"])
        a.erase("via");
    ASSERT_EQ(sitting_from_json(j.dump(), back), "");
    EXPECT_EQ(back.answered, 30);
    // This answer was given by mouse in the original sitting, so keys can only come from the
    // reader's default.
    EXPECT_EQ(back.via[1], answer_via::keys);
    EXPECT_TRUE(back.practice.empty());

    // While running there is no end yet.
    sitting r = begin_sitting("tests", 5000);
    // A name is needed even while the sitting runs, as a record without one is refused.
    r.name = "x";
    j = json::parse(sitting_json(r));
    EXPECT_TRUE(j["end"].is_null());
    EXPECT_EQ(j["outcome"], "running");
    EXPECT_EQ(sitting_from_json(sitting_json(r), back), "");
}

// A document that is not a whole, consistent record of our format is refused, with a message
// that says what is wrong and names nobody.
TEST(record, refuses_documents_that_do_not_hold_together)
{
    // Each case makes a change to a fresh copy of this valid record, so a refusal comes from that
    // change. Any new rule in the reader deserves a case here.
    const std::string good = sitting_json(abandoned_at_c7());
    // Several cases contradict another field without being malformed themselves: a total of 27
    // against answers that give 26, or a pause at C8, item 31, after only thirty answers. Removing
    // the first practice answer leaves P2's second try with no first one.
    struct {
        const char *what;
        void (*change)(json &);
    } cases[] = {
        {"another version", [](json &j) { j["schema_version"] = 3; }},
        {"the first version with ways", [](json &j) {
             // The newer top-level fields are removed so that the ways left in the answers are the
             // only thing out of keeping with version 1.
             j["schema_version"] = 1;
             j.erase("practice");
             j.erase("pauses");
             j.erase("not_reached");
         }},
        {"no way of answering", [](json &j) { j["answers"][4].erase("via"); }},
        {"an unknown way", [](json &j) { j["answers"][4]["via"] = "voice"; }},
        {"no practice", [](json &j) { j.erase("practice"); }},
        {"a practice item of the test", [](json &j) { j["practice"][0]["item"] = "A1"; }},
        {"a practice answer right against its key",
         [](json &j) { j["practice"][0]["right"] = true; }},
        {"a second try after a right answer",
         [](json &j) { j["practice"][2]["try"] = 2; }},
        {"a practice option 7", [](json &j) { j["practice"][2]["option"] = 7; }},
        {"practice out of order", [](json &j) { j["practice"].erase(0); }},
        {"a pause past the answers", [](json &j) { j["pauses"][0]["at"] = "C8"; }},
        {"a pause before the start",
         [](json &j) { j["pauses"][0]["from"] = "2023-11-14T22:00:00.000Z"; }},
        {"a pause still going after the end", [](json &j) { j["pauses"][0]["to"] = nullptr; }},
        {"items not reached without a time limit",
         [](json &j) { j["not_reached"] = json({"C7"}); }},
        {"no version", [](json &j) { j.erase("schema_version"); }},
        {"an id that is no UUID", [](json &j) { j["id"] = "42"; }},
        {"no name", [](json &j) { j["examinee"]["name"] = ""; }},
        {"a name that is a number", [](json &j) { j["examinee"]["name"] = 7; }},
        {"a start that is not UTC", [](json &j) { j["start"] = "2023-11-14T22:13:20+03:00"; }},
        {"an end before the start", [](json &j) { j["end"] = "2023-11-14T22:13:20.000Z"; }},
        {"an unknown outcome", [](json &j) { j["outcome"] = "finished"; }},
        {"done with thirty answers",
         [](json &j) {
             // The stopping item is cleared too, as a finished sitting has none. What remains
             // wrong is the number of answers, thirty and not sixty.
             j["outcome"] = "done";
             j["stopped_at"] = nullptr;
         }},
        {"stopped at the wrong item", [](json &j) { j["stopped_at"] = "C8"; }},
        {"an item out of place", [](json &j) { j["answers"][3]["item"] = "A5"; }},
        {"option 0", [](json &j) { j["answers"][3]["option"] = 0; }},
        {"option 7 in series A", [](json &j) { j["answers"][3]["option"] = 7; }},
        {"keyed wrongly", [](json &j) { j["answers"][0]["keyed"] = false; }},
        {"a negative time", [](json &j) { j["answers"][0]["ms"] = -5; }},
        {"a time in seconds", [](json &j) { j["answers"][0]["ms"] = 1.5; }},
        {"a score that the answers do not give", [](json &j) { j["scores"]["B"] = 11; }},
        {"a total that the answers do not give", [](json &j) { j["total"] = 27; }},
        {"a key too short", [](json &j) { j["item_set"]["key"] = "123"; }},
        {"an identity too short", [](json &j) { j["item_set"]["sha256"] = "abc"; }},
        {"no program", [](json &j) { j.erase("program"); }},
    };
    for (auto &c : cases) {
        json j = json::parse(good);
        c.change(j);
        sitting s;
        std::string wrong = sitting_from_json(j.dump(), s);
        EXPECT_NE(wrong, "") << c.what;
        // The examinee's name is in the document but must not be repeated in the message. The case
        // that empties the name passes this check too.
        EXPECT_EQ(wrong.find("Иванова"), std::string::npos) << c.what;
    }
    sitting s;
    // Text that is empty, valid JSON but no object, or cut off halfway has to give a message and
    // not an exception.
    EXPECT_NE(sitting_from_json("", s), "");
    EXPECT_NE(sitting_from_json("[1, 2]", s), "");
    EXPECT_NE(sitting_from_json(good.substr(0, good.size() / 2), s), "");
}

// A part of a record holds its header and its answers from the k-th on: it reads back as
// such, and one that is no part of a record of ours is refused.
TEST(record, parts_hold_the_header_and_the_answers_from_one_on)
{
    // The three starting points are the whole record, a part from the middle and a part with only
    // the last answer, number 29. That answer is in each of them, so it can be compared every
    // time.
    sitting c7 = abandoned_at_c7();
    c7.time_limit_ms = 40 * 60000;
    for (int16_t from : {0, 10, 29}) {
        sitting back;
        // The value -1 is no valid start, so the check below proves that the reader has set it.
        int16_t first = -1;
        ASSERT_EQ(sitting_part_from_json(sitting_part_json(c7, from), back, first), "") << from;
        EXPECT_EQ(first, from);
        // The count covers the whole sitting, not the part: a part from 10 carries 20 answers and
        // still reads back as 30.
        EXPECT_EQ(back.answered, c7.answered);
        EXPECT_EQ(back.option[29], c7.option[29]);
        EXPECT_EQ(back.via[29], c7.via[29]);
        // Answers before the start of the part are unknown to the reader, and their option stays
        // 0, which is no valid choice.
        EXPECT_EQ(back.option[0], from ? 0 : c7.option[0]);
        EXPECT_EQ(back.name + back.key + outcome_name(back.how),
                  c7.name + c7.key + outcome_name(c7.how));
        ASSERT_EQ(back.practice.size(), c7.practice.size());
        EXPECT_EQ(back.practice[1].tries, 2);
        ASSERT_EQ(back.pauses.size(), 1u);
        EXPECT_EQ(back.pauses[0].at + back.pauses[0].to, c7.pauses[0].at + c7.pauses[0].to);
        EXPECT_EQ(back.time_limit_ms, c7.time_limit_ms);
    }
    const std::string good = sitting_part_json(c7, 10);
    // Item 10 counted from 0 is the eleventh of series A.
    EXPECT_EQ(json::parse(good)["answers"][0]["item"], "A11");
    // A part has an exact set of fields, so even a true total is one too many. The start must
    // agree with the first answer's item, and start plus answers must not pass sixty: 50 + 20 = 70
    // is refused.
    struct {
        const char *what;
        void (*change)(json &);
    } cases[] = {
        {"a field too many", [](json &j) { j["total"] = 10; }},
        {"a field missing", [](json &j) { j.erase("program"); }},
        {"answers from past the sixtieth", [](json &j) { j["answers_from"] = 61; }},
        {"answers from as text", [](json &j) { j["answers_from"] = "10"; }},
        {"answers from the wrong item", [](json &j) { j["answers_from"] = 11; }},
        {"more answers than items", [](json &j) { j["answers_from"] = 50; }},
        {"done with thirty answers", [](json &j) { j["outcome"] = "done"; }},
        {"keyed wrongly", [](json &j) { j["answers"][0]["keyed"] = !j["answers"][0]["keyed"]; }},
        {"an answer without its way", [](json &j) { j["answers"][0].erase("via"); }},
        {"a first version's answer with a way", [](json &j) { j["schema_version"] = 1; }},
        {"a whole record's scores", [](json &j) { j["scores"] = json::object(); }},
        {"no pauses", [](json &j) { j.erase("pauses"); }},
        {"a pause past the answers", [](json &j) { j["pauses"][0]["at"] = "C8"; }},
        {"a second try after a right first", [](json &j) { j["practice"][2]["try"] = 2; }},
        {"no time limit", [](json &j) { j.erase("time_limit_ms"); }},
        {"a time limit of none", [](json &j) { j["time_limit_ms"] = 0; }},
        {"a time limit as text", [](json &j) { j["time_limit_ms"] = "60000"; }},
    };
    for (auto &c : cases) {
        json j = json::parse(good);
        c.change(j);
        sitting s;
        // Left without a value, as only the message matters when a part is refused.
        int16_t first;
        EXPECT_NE(sitting_part_from_json(j.dump(), s, first), "") << c.what;
    }
}

// A record without a key, as the served class page keeps and sends it: no key, no keyed
// flags, no scores, in the whole record, its parts and its CSV row; one that claims any of
// them is refused, as is a keyed record that drops them.
TEST(record, without_a_key_says_nothing_of_right_and_wrong)
{
    sitting unkeyed = abandoned_at_c7();
    // An empty key is what marks a record as unkeyed. The answers themselves remain, so the
    // options chosen are still written.
    unkeyed.key = "";
    const std::string whole = sitting_json(unkeyed), part = sitting_part_json(unkeyed, 10);
    for (const std::string &text : {whole, part}) {
        json j = json::parse(text);
        EXPECT_TRUE(j["item_set"]["key"].is_null());
        for (const json &a : j["answers"])
            EXPECT_FALSE(a.contains("keyed"));
        // The key must not turn up anywhere in the text, under whatever field name.
        EXPECT_EQ(text.find(std::string(answer_key, item_count)), std::string::npos);
    }
    // Only the whole record is looked at, since a part has no scores or total.
    EXPECT_TRUE(json::parse(whole)["scores"].is_null());
    EXPECT_TRUE(json::parse(whole)["total"].is_null());
    sitting back;
    int16_t first;
    ASSERT_EQ(sitting_from_json(whole, back), "");
    // One comparison for two facts: an empty key adds nothing in front, and the count reads 30.
    EXPECT_EQ(back.key + std::to_string(back.answered), "30");
    ASSERT_EQ(sitting_part_from_json(part, back, first), "");
    EXPECT_EQ(back.key, "");
    // The row's cells after the outcome: the total and the five series, empty; then A1's.
    std::string row;
    put_sitting_csv_row(row, unkeyed);
    std::vector<std::string> cells;
    // Splits the row at its commas. Without a further comma, find gives npos and min turns that
    // into the row's length, so the last cell is taken too, even if empty, and the next step ends
    // the loop. It works only because no cell here contains a comma.
    for (size_t at = 0, comma; at <= row.size(); at = comma + 1) {
        comma = std::min(row.find(',', at), row.size());
        cells.push_back(row.substr(at, comma - at));
    }
    // Cells 0 to 4 are name, group, birth date, start and outcome. Cells 5 to 10 are the total and
    // the five series, and cell 11 is the option chosen for A1.
    EXPECT_EQ(std::vector<std::string>(cells.begin() + 5, cells.begin() + 12),
              (std::vector<std::string>{"", "", "", "", "", "", std::to_string(unkeyed.option[0])}));

    // Either value of a keyed flag is refused, as are scores of zero: an unkeyed record may not
    // even state that nothing was right. The total may not be left out either; it has to be there
    // as null.
    struct {
        const char *what;
        bool whole;
        void (*change)(json &);
    } cases[] = {
        {"keyed flags", true, [](json &j) { j["answers"][0]["keyed"] = true; }},
        {"keyed flags in a part", false, [](json &j) { j["answers"][0]["keyed"] = false; }},
        {"scores", true, [](json &j) { j["scores"] = {{"A", 0}, {"B", 0}, {"C", 0}, {"D", 0},
                                                      {"E", 0}}; }},
        {"a total", true, [](json &j) { j["total"] = 0; }},
        {"no total", true, [](json &j) { j.erase("total"); }},
    };
    for (auto &c : cases) {
        json j = json::parse(c.whole ? whole : part);
        c.change(j);
        sitting s;
        EXPECT_NE(c.whole ? sitting_from_json(j.dump(), s)
                          : sitting_part_from_json(j.dump(), s, first), "") << c.what;
    }
    json keyed = json::parse(sitting_json(abandoned_at_c7()));
    // The flags and scores stay in the document, so it now claims results with no key to check
    // them against.
    keyed["item_set"]["key"] = nullptr;
    EXPECT_NE(sitting_from_json(keyed.dump(), back), "") << "a keyed record without its key";
}

// The first cell of the CSV's second row, for a sitting of this examinee.
std::string name_cell(const std::string &name)
{
    sitting s = abandoned_at_c7();
    s.name = name;
    std::string csv = sittings_csv({s});
    // The first line end closes the header, and the row begins two characters later.
    size_t row = csv.find("\r\n") + 2;
    std::string rest = csv.substr(row);
    // The cell ends at the first quote that is followed by a comma and not doubled.
    size_t i = 1;
    // Starts after the opening quote and steps over doubled quotes in pairs. For a name ending in
    // a quote the cell ends in three: the first two are skipped together, and the third, followed
    // by the comma, closes the cell.
    while (!(rest[i] == '"' && rest[i + 1] == ','))
        i += rest[i] == '"' ? 2 : 1;
    return rest.substr(0, i + 1);
}

// Spreadsheets take a cell that begins with =, +, - or @ for a formula, even when it is quoted in
// the file. An apostrophe in front makes it text. Only the first character matters, so "a=1" stays
// as it is; a quote inside a cell is doubled.
TEST(csv, text_cells_are_quoted_and_formulas_neutralised)
{
    struct {
        std::string name, cell;
    } cases[] = {
        {"Иванова Мария", "\"Иванова Мария\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"Smith, John", "\"Smith, John\""},
        {"two\nlines", "\"two\nlines\""},
        {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"+7 999", "\"'+7 999\""},
        {"-2+3", "\"'-2+3\""},
        {"@SUM(A1)", "\"'@SUM(A1)\""},
        {"\t=1", "\"'\t=1\""},
        {"a=1", "\"a=1\""},
        {"שלום", "\"שלום\""},
    };
    for (auto &c : cases)
        EXPECT_EQ(name_cell(c.name), c.cell) << c.name;
}

TEST(csv, one_header_and_a_row_a_sitting)
{
    // One sitting that stopped early and one complete with every answer right, to compare empty
    // and filled cells under the same header.
    sitting a = abandoned_at_c7();
    sitting b = begin_sitting("tests", 1700000000000);
    b.name = "B";
    for (int16_t i = 0; i < item_count; i++)
        record_answer(b, i, int16_t(answer_key[i] - '0'), 2000 + i);
    end_sitting(b, sitting_outcome::done, 1700000900000);
    std::string csv = sittings_csv({a, b});

    // The UTF-8 byte order mark, by which spreadsheets recognise the encoding of the Cyrillic
    // text.
    EXPECT_EQ(csv.substr(0, 3), "\xef\xbb\xbf");
    std::vector<std::string> lines;
    // Begins after the three bytes of the mark. A last row without its line end would not be
    // collected, and the count of three lines would fail.
    for (size_t at = 3, end; (end = csv.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(csv.substr(at, end - at));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(csv.substr(csv.size() - 2), "\r\n");
    // Counts commas, quoted or not, so it holds only while no name or heading in this test
    // contains one.
    auto cells = [](const std::string &line) {
        return std::count(line.begin(), line.end(), ',') + 1;
    };
    // Name, group, birth date, start, outcome and total; the five series; sixty options; sixty
    // times; and the id: 132 columns. Rows keep this width however few items were answered.
    const int columns = 6 + 5 + 60 + 60 + 1;
    EXPECT_EQ(cells(lines[0]), columns);
    EXPECT_EQ(lines[0].find("\"Испытуемый\",\"Группа\",\"Дата рождения\",\"Начало (UTC)\","
                            "\"Исход\",\"Сумма\",\"A\",\"B\""),
              0u);
    EXPECT_NE(lines[0].find(",\"A1\",\"A2\","), std::string::npos);
    EXPECT_NE(lines[0].find(",\"E12 (мс)\","), std::string::npos);

    EXPECT_EQ(lines[1].substr(0, lines[1].find(",\"прерван")),
              "\"Иванова Мария\",\"7Б\",\"2011-04-02\",\"2023-11-14 22:13:20\"");
    // The total comes before the series: 26, then 10, 10, 6 and two zeros. Series not reached show
    // 0 here, unlike the empty cells of a record without a key.
    EXPECT_NE(lines[1].find("\"прерван (Esc) на C7\",26,10,10,6,0,0,"), std::string::npos);
    // Thirty options, thirty empty cells, thirty times, thirty empty cells, the id.
    EXPECT_NE(lines[1].find(",1029" + std::string(31, ',') + "\"" + a.id + "\""),
              std::string::npos);
    EXPECT_NE(lines[2].find("\"окончен\",60,12,12,12,12,12,"), std::string::npos);
    EXPECT_EQ(cells(lines[2]), columns);
}

TEST(examinee, what_may_be_recorded_as_typed)
{
    const int64_t today = 1700000000000;   // 2023-11-14
    // Each of these letters takes two bytes in UTF-8, so the string has 200 bytes. It is accepted
    // and one more letter is not, which shows that the limit of 100 counts characters and not
    // bytes.
    std::string hundred_cyrillic;
    for (int i = 0; i < 100; i++)
        hundred_cyrillic += "ж";
    // The name is required; the group and birth date may be empty, but a group of spaces alone is
    // refused. Bytes that are not valid UTF-8 count as forbidden characters: a stray byte, an
    // overlong form, a surrogate or a sequence cut short. Marks that show nothing or turn the
    // writing direction have a message of their own. The name with a zero byte gives its length,
    // as the literal would otherwise end there.
    struct {
        std::string name, group, birth;
        const char *problem;   // the start of the message, or nullptr when it may be recorded
    } cases[] = {
        {"Иванова Мария", "7Б", "2011-04-02", nullptr},
        {" spaced out ", "", "", nullptr},
        {"שלום עליכם", "קבוצה", "", nullptr},
        {"🙂", "", "", nullptr},
        {hundred_cyrillic, "", "", nullptr},
        {"x", "", "2023-11-14", nullptr},
        {"x", "", "1900-01-01", nullptr},
        {"", "7Б", "", "Введите имя"},
        {"   ", "", "", "Имя или код: одни пробелы"},
        {"\u00a0\u3000", "", "", "Имя или код: одни пробелы"},
        {std::string(10000, 'x'), "", "", "Имя или код: не длиннее 100"},
        {hundred_cyrillic + "ж", "", "", "Имя или код: не длиннее 100"},
        {"a\tb", "", "", "Имя или код: недопустимый знак"},
        {"a\nb", "", "", "Имя или код: недопустимый знак"},
        {std::string("a\0b", 3), "", "", "Имя или код: недопустимый знак"},
        {"a\x7f", "", "", "Имя или код: недопустимый знак"},
        {"a\u0085", "", "", "Имя или код: недопустимый знак"},
        {"a\u2028", "", "", "Имя или код: недопустимый знак"},
        {"\xff", "", "", "Имя или код: недопустимый знак"},
        {"\xc0\xaf", "", "", "Имя или код: недопустимый знак"},
        {"\xed\xa0\x80", "", "", "Имя или код: недопустимый знак"},
        {"\xd0", "", "", "Имя или код: недопустимый знак"},
        {"\u202eevil", "", "", "Имя или код: невидимый знак"},
        {"Анна\u200b", "", "", "Имя или код: невидимый знак"},
        {"\u2066Анна\u2069", "", "", "Имя или код: невидимый знак"},
        {"\ufeffАнна", "", "", "Имя или код: невидимый знак"},
        {"x", "7\u200fБ", "", "Группа: невидимый знак"},
        {"x", "  ", "", "Группа: одни пробелы"},
        {"x", "a\rb", "", "Группа: недопустимый знак"},
        {"x", std::string(101, 'g'), "", "Группа: не длиннее 100"},
        {"x", "", "2010-02-30", "Дата рождения: ГГГГ-ММ-ДД"},
        {"x", "", "2010-2-3", "Дата рождения: ГГГГ-ММ-ДД"},
        {"x", "", "01.09.2010", "Дата рождения: ГГГГ-ММ-ДД"},
        {"x", "", "1899-12-31", "Дата рождения: ГГГГ-ММ-ДД"},
        {"x", "", "2023-11-15", "Дата рождения позже"},
        {"x", "", "2999-01-01", "Дата рождения позже"},
    };
    for (auto &c : cases) {
        std::string problem = examinee_problem(c.name, c.group, c.birth, today);
        if (!c.problem) {
            EXPECT_EQ(problem, "") << c.name;
        } else {
            // Only the start is compared, so the rest of a message can be reworded without
            // changing the table.
            EXPECT_EQ(problem.substr(0, strlen(c.problem)), c.problem) << c.name;
            // The message must not repeat what was typed. Names of one byte or none are left out:
            // an empty string is found in any text, and a single letter could occur by chance.
            if (c.name.size() > 1) {
                EXPECT_EQ(problem.find(c.name), std::string::npos);
            }
        }
    }
}

TEST(ids, random_version_4_uuids)
{
    std::set<std::string> seen;
    for (int i = 0; i < 1000; i++) {
        std::string id = new_uuid();
        // Checked with ASSERT, since the lines below index into the string.
        ASSERT_EQ(id.size(), 36u);
        // In the form 8-4-4-4-12, character 14 opens the third group and holds the version.
        // Character 19 opens the fourth, where the variant bits allow only 8, 9, a or b.
        EXPECT_EQ(id[14], '4');
        EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
        seen.insert(id);
    }
    // A set keeps one copy of equal strings, so a repeated id would make it smaller than 1000.
    EXPECT_EQ(seen.size(), 1000u);
}

TEST(times, utc_iso_8601)
{
    int64_t ms;
    EXPECT_EQ(iso_time(0), "1970-01-01T00:00:00.000Z");
    // The year 2000 is a leap year, being divisible by 400, while 2100 is not. One second after
    // 2100-02-28T23:59:59 is therefore 1 March, as the value 4107542400000 shows.
    EXPECT_EQ(iso_time(951782400999), "2000-02-29T00:00:00.999Z");
    // Past 2038, where a 32-bit clock of seconds ends.
    EXPECT_EQ(iso_time(4107542399000), "2100-02-28T23:59:59.000Z");
    ASSERT_TRUE(parse_iso_time("2100-03-01T00:00:00Z", ms));
    EXPECT_EQ(ms, 4107542400000);
    ASSERT_TRUE(parse_iso_time("2000-02-29T00:00:00.999Z", ms));
    EXPECT_EQ(ms, 951782400999);
    // The fraction may be left out, but if present it must have three digits: ".9" is among the
    // refused forms below.
    ASSERT_TRUE(parse_iso_time("2000-02-29T00:00:00Z", ms));
    EXPECT_EQ(ms, 951782400000);
    // Also refused are days that do not exist, hour 24, second 60, a space for the T, an offset in
    // place of Z, even one of zero, and a year before 1970.
    for (const char *bad :
         {"2001-02-29T00:00:00Z", "2000-02-29T24:00:00Z", "2000-02-29 00:00:00Z",
          "2000-02-29T00:00:00", "2000-02-29T00:00:00+00:00", "2000-02-29T00:00:00.9Z",
          "2000-02-29T00:00:60Z", "1960-01-01T00:00:00Z"})
        EXPECT_FALSE(parse_iso_time(bad, ms)) << bad;
}

}
