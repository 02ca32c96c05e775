/*
 * Encodes a picture wholly in memory and then writes it in one go. cut_write calls cut_picture,
 * which calls cut_row for each row; packets do not cross from one row to the next.
 */
#include "cut.h"

#include <stdio.h>

namespace {

const int packet_max = 127;
const int run_min = 3;   // shorter repeats cost no more as part of a literal

// Low byte first: 320 becomes 40h 01h.
void put_word(std::vector<uint8_t> &out, int v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

}

// The values 5 5 5 5 7 8 give 84h 05h, 02h 07h 08h and the closing 0, with a length word of 6 in
// front.
std::vector<uint8_t> cut_row(const uint8_t *values, int width)
{
    std::vector<uint8_t> body;
    int x = 0;
    while (x < width) {
        int run = 1;
        while (x + run < width && run < packet_max && values[x + run] == values[x])
            run++;
        if (run >= run_min) {
            body.push_back(uint8_t(0x80 + run));
            body.push_back(values[x]);
            x += run;
            continue;
        }
        // A literal goes on until the next run worth its own packet.
        int n = 0;
        // Takes at least one value, as a run at x was ruled out above; a count of 0 would end the
        // row.
        while (x + n < width && n < packet_max) {
            int same = 1;
            while (x + n + same < width && same < run_min && values[x + n + same] == values[x + n])
                same++;
            if (same >= run_min)
                break;
            n++;
        }
        body.push_back(uint8_t(n));
        body.insert(body.end(), values + x, values + x + n);
        x += n;
    }
    body.push_back(0);
    std::vector<uint8_t> out;
    // The length includes the closing 0 but not the word itself.
    put_word(out, int(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<uint8_t> cut_picture(const std::vector<uint8_t> &values, int width, int height)
{
    std::vector<uint8_t> out;
    put_word(out, width);
    put_word(out, height);
    put_word(out, 0);
    for (int y = 0; y < height; y++) {
        std::vector<uint8_t> row = cut_row(values.data() + size_t(y) * size_t(width), width);
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

bool cut_write(const std::string &path, const std::vector<uint8_t> &values, int width, int height)
{
    std::vector<uint8_t> bytes = cut_picture(values, width, height);
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}
