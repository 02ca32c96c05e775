// Writes the fuzzer's seed pictures into a folder: whole pictures made with the CUT encoder,
// and files that are bad in the ways a picture from outside can be.
//
//   make_seeds FOLDER
#include <stdio.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "cut/cut.h"
#include "support.h"

namespace {

using bytes = std::vector<uint8_t>;

const int width = 320;
const int height = 200;

// Low byte first, keeping only 16 bits: 320 is written as 40 01 in hex, and 0xffff as two bytes of
// ff, which read as -1 in a signed word.
void put_word(bytes &b, int v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

// Three words, six bytes: the width, the number of rows and a zero. The rows are whatever the
// caller claims, whether or not that many follow.
bytes header(int rows)
{
    bytes b;
    put_word(b, width);
    put_word(b, rows);
    put_word(b, 0);
    return b;
}

// The left side is taken by value, so the caller's bytes are not changed and sums can be chained.
bytes operator+(bytes a, const bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

bytes repeat(const bytes &b, int times)
{
    bytes out;
    for (int i = 0; i < times; i++)
        out = out + b;
    return out;
}

// Diagonal bands of every kind of value: 0 (nothing), odd (ink), even (nothing but a plot).
std::vector<uint8_t> pattern(int w, int h)
{
    // Bands are five pixels wide and the values repeat every 40 pixels along a row: x + y = 12
    // gives index 2, the value 2.
    static const uint8_t values[] = {0, 1, 2, 3, 0xfe, 0xff, 1, 1};
    std::vector<uint8_t> v(size_t(w) * size_t(h));
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            v[size_t(y) * size_t(w) + size_t(x)] = values[(x + y) / 5 % 8];
    return v;
}

// A row of 320 ink pixels in runs: 127 + 127 + 66.
const bytes ink_row = {9, 0, 0xff, 1, 0xff, 1, 0x80 + 66, 1, 0};

}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: make_seeds FOLDER\n");
        return 2;
    }
    const std::vector<uint8_t> values = pattern(width, height);
    const bytes whole = cut_picture(values, width, height);
    const bytes small = cut_picture(pattern(16, 8), 16, 8);
    // The same picture with row length words that say nothing true.
    bytes lying = header(height);
    // Only the first two bytes of each encoded row are replaced, in a cycle of four lies, so the
    // packets after them still describe the same picture.
    for (int y = 0; y < height; y++) {
        const int lies[] = {0, 0xffff, 1, 0x7fff};
        bytes row = cut_row(values.data() + y * width, width);
        row[0] = uint8_t(lies[y % 4]);
        row[1] = uint8_t(lies[y % 4] >> 8);
        lying = lying + row;
    }

    // The hand-made rows start with a length word of 0. A count above 0x80 repeats the next value
    // count - 0x80 times, a lower one is followed by that many values, and 0 ends the row. So
    // row_without_end gives 5 + 2 pixels per repeat, 1400 in all, with no 0 to end it.
    // row_past_319 has three runs of 127, 381 pixels, before its last three. literal_80h_at_end
    // announces 128 values but holds 40. A height of 0x8000 is -32768 as a signed word.
    const struct {
        const char *name;
        bytes data;
    } seeds[] = {
        {"whole", whole},
        {"small", small},
        {"empty", {}},
        {"truncated_header", bytes(whole.begin(), whole.begin() + 3)},
        {"truncated_length", header(1) + bytes{9}},
        {"truncated_row", bytes(whole.begin(), whole.begin() + whole.size() / 2)},
        {"header_only", header(5)},
        {"height_0", header(0) + repeat(ink_row, 3)},
        {"height_negative", header(0xffff) + repeat(ink_row, 3)},
        {"height_8000h", header(0x8000) + repeat(ink_row, 3)},
        {"height_201", header(201) + repeat(ink_row, 201)},
        {"height_32767", header(32767) + repeat(ink_row, 300)},
        {"row_without_end", header(2) + bytes{0, 0} + repeat({0x85, 1, 2, 1, 3}, 200)},
        {"row_past_319", header(2) + bytes{0, 0, 0xff, 1, 0xff, 1, 0xff, 1, 3, 1, 1, 1, 0} +
                             ink_row},
        {"run_of_nothing_past_319", header(1) + bytes{0, 0} + repeat({0xff, 0}, 4) +
                                        bytes{2, 1, 1, 0}},
        {"literal_80h_at_end", header(1) + bytes{0, 0, 0x80} + bytes(40, 1)},
        {"literal_80h_whole", header(2) + bytes{0, 0, 0x80} + bytes(128, 3) + bytes{0} + ink_row},
        {"length_words_lie", lying},
        {"values", header(1) + bytes{0, 0, 6, 0, 1, 2, 3, 0xfe, 0xff, 0x85, 0, 0x82, 3, 0}},
    };
    // A write that throws ends the run with status 1, leaving the seeds already written in the
    // folder.
    try {
        for (const auto &s : seeds)
            write_file(std::string(argv[1]) + "/" + s.name + ".cut", s.data);
    } catch (const std::exception &e) {
        fprintf(stderr, "make_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
