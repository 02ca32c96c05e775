// Floods of key codes through qz_replay: ten thousand codes typed ahead at once, random bytes
// with extended prefixes among them. The run must end as the key table has it, with the answers
// that a small model of that table gives for the same codes.
#include <gtest/gtest.h>

#include <random>

#include "pc.h"
#include "support.h"

namespace {

const size_t flood_size = 10000;

struct model_end {
    int status;                // 0: all sixty answered; 1: Esc, or the codes ran out
    std::string answers;       // the digits of the items answered
};

// The key table, on its own: after a 0 the next code counts; the arrows (and the letters that
// share their codes) move within the rows, Enter confirms, Esc abandons, the rest do nothing.
// When the codes run out, qz_replay gives Esc.
model_end model(const std::string &codes)
{
    size_t at = 0;
    auto next = [&]() { return at < codes.size() ? uint8_t(codes[at++]) : key_esc; };
    model_end end{0, ""};
    for (int16_t item = 0; item < item_count; item++) {
        int count = option_count(item), half = count / 2, option = 1;
        for (;;) {
            uint8_t code = next();
            if (code == 0)
                code = next();
            if (code == key_up && option > half)
                option -= half;
            else if (code == key_down && option <= half)
                option += half;
            else if (code == key_left && option > 1)
                option--;
            else if (code == key_right && option < count)
                option++;
            else if (code == key_esc)
                return {1, end.answers};
            else if (code == key_enter)
                break;
        }
        end.answers += char('0' + option);
    }
    return end;
}

// Key presses until there are `flood_size` codes (the last press may be cut after its 0):
// Enter and Esc at the given rates per thousand presses; of the rest half extended, a 0 and
// mostly an arrow's scan code, half a plain byte. A random byte can be 0 or 13, and 27 too
// when `random_esc`.
std::string flood(unsigned seed, unsigned enter_rate, unsigned esc_rate, bool random_esc)
{
    std::mt19937 random(seed);
    const uint8_t arrows[] = {key_up, key_down, key_left, key_right};
    auto any_byte = [&]() {
        uint8_t b = uint8_t(random());
        return b == key_esc && !random_esc ? uint8_t(key_esc - 1) : b;
    };
    std::string codes;
    while (codes.size() < flood_size) {
        unsigned r = random() % 1000;
        if (r < enter_rate) {
            codes += enter;
        } else if (r < enter_rate + esc_rate) {
            codes += esc;
        } else if (r % 2) {
            codes += '\0';
            codes += char(random() % 5 ? arrows[random() % 4] : any_byte());
        } else {
            codes += char(any_byte());
        }
    }
    codes.resize(flood_size);
    return codes;
}

TEST(key_flood, ends_as_the_key_table_says)
{
    const struct {
        unsigned seed, enter_rate, esc_rate;
        bool random_esc;
    } cases[] = {
        // All sixty answered, with codes left over.
        {1, 12, 0, false}, {2, 12, 0, false}, {3, 9, 0, false}, {4, 20, 0, false},
        {5, 2, 0, false},   // the codes run out first
        {6, 12, 1, false},  // Esc on the way
        {7, 0, 0, true},    // nothing but random bytes, Esc among them
    };
    int finished = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed));
        const std::string codes = flood(c.seed, c.enter_rate, c.esc_rate, c.random_esc);
        const model_end expected = model(codes);
        temp_dir root;
        const std::string work = make_dir(root.path + "/work", 0777);
        put_items(work);
        write_file(work + "/qz_reslt.dat", earlier_result);

        outcome o = run_replay(work, codes);
        EXPECT_EQ(o.status, expected.status)
            << expected.answers.size() << " items answered by the model\n" << o.err;
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(read_file(work + "/qz_reslt.dat"),
                  expected.status == 0 ? result_for(expected.answers) : earlier_result);
        finished += expected.status == 0;
    }
    // The floods must reach both ends, or the check above has proved less than it says.
    EXPECT_GE(finished, 4);
    EXPECT_LT(finished, int(std::size(cases)));
}

}
