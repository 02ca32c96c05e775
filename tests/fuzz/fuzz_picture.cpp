// libFuzzer target: arbitrary bytes as a picture file, drawn by the system's own draw_picture
// on the fuzzing PC. After each input it checks that nothing was plotted outside the frame
// buffer, that the decoder stopped at the end of the file, that its reads and plots stayed
// within what the input can ask for (each byte read gives at most 127 pixels), and that the
// screen shows what the format says the bytes mean.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz_pc.h"
#include "pc.h"
#include "pictures/pictures.h"
#include "screen/screen.h"

namespace {

const int width = 320;
const int height = 200;
const size_t run_max = 127;        // pixels one count byte of a run can give

// The format decoded on its own, into the frame buffer's interleaved layout: even rows in
// the first 8 KB bank, odd rows in the second, 80 bytes a row, leftmost pixel in the high bits.
void model(const uint8_t *data, size_t size, uint8_t *video)
{
    size_t pos = 0;
    auto next = [&]() { return pos < size ? int(data[pos++]) : -1; };
    auto plot = [&](long x, long y, int v) {
        if (x < width && y < height && (v & 1))
            video[(y & 1) * 0x2000 + (y >> 1) * 80 + x / 4] ^= uint8_t(1 << (6 - 2 * (x % 4)));
    };
    if (size < 6)
        return;
    int16_t rows = int16_t(data[2] | data[3] << 8);
    pos = 6;
    for (long y = 0; y < rows; y++) {
        if (next() < 0 || next() < 0)
            return;
        long x = 0;
        for (int n; (n = next()) != 0;) {
            if (n < 0)
                return;
            if (n > 128) {
                int v = next();
                if (v < 0)
                    return;
                for (int i = 0; i < n - 128; i++)
                    plot(x++, y, v);
            } else {
                for (int i = 0; i < n; i++) {
                    int v = next();
                    if (v < 0)
                        return;
                    plot(x++, y, v);
                }
            }
        }
    }
}

[[noreturn]] void finding(const char *what, size_t size)
{
    fprintf(stderr,
            "fuzz_picture: %s (input %zu bytes; reads %zu giving %zu bytes, at the end %zu, "
            "wrong file %zu, plots %zu, outside %zu)\n",
            what, size, fuzz.reads, fuzz.bytes, fuzz.ends, fuzz.wrong_file, fuzz.plots,
            fuzz.stray_plots);
    abort();
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_start(data, size);
    set_video_mode(graphics_mode);
    draw_picture(fuzz_file);

    if (fuzz.stray_plots)
        finding("plotted outside the frame buffer", size);
    if (fuzz.wrong_file)
        finding("read a file that is not the picture", size);
    if (fuzz.ends > 1)
        finding("read on after the end of the file", size);
    if (fuzz.plots > run_max * fuzz.bytes)
        finding("plotted more pixels than its reads can give", size);

    static uint8_t expected[pc_video_size];
    memset(expected, 0, sizeof expected);
    model(data, size, expected);
    if (memcmp(expected, fuzz_frame, sizeof expected) != 0)
        finding("the screen differs from what the bytes say", size);
    return 0;
}
