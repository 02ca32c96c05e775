// The pieces of the PC that the decoder and the screen code reach. Text and the end of the
// program are not among them while a picture is drawn: reaching them is a finding.
#include "fuzz_pc.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pc.h"

fuzz_counts fuzz;
uint8_t *fuzz_frame;               // heap, so that AddressSanitizer guards both its ends

namespace {

const uint8_t *file_data;
size_t file_size, file_pos;
uint8_t mode = 3;

[[noreturn]] void unexpected(const char *what)
{
    fprintf(stderr, "fuzz_pc: %s while a picture is drawn\n", what);
    abort();
}

}

void fuzz_start(const uint8_t *data, size_t size)
{
    if (!fuzz_frame)
        fuzz_frame = static_cast<uint8_t *>(malloc(pc_video_size));
    memset(fuzz_frame, 0, pc_video_size);
    memset(&fuzz, 0, sizeof fuzz);
    file_data = data;
    file_size = size;
    file_pos = 0;
}

uint8_t pc_get_mode()
{
    return mode;
}

void pc_set_mode(uint8_t m)
{
    mode = m;
    memset(fuzz_frame, 0, pc_video_size);
}

int16_t pc_file_read(int16_t file, uint8_t *buffer, int16_t size)
{
    fuzz.reads++;
    if (file != fuzz_file) {
        fuzz.wrong_file++;
        return 0;
    }
    size_t n = size > 0 ? size_t(size) : 0;
    if (n > file_size - file_pos)
        n = file_size - file_pos;
    if (n == 0)
        fuzz.ends++;
    memcpy(buffer, file_data + file_pos, n);
    // The rest of the buffer as a run of ink: a decoder that took bytes it was not given
    // would draw it.
    if (size > 0)
        memset(buffer + n, 0xff, size_t(size) - n);
    file_pos += n;
    fuzz.bytes += n;
    return int16_t(n);
}

void pc_write_stdout(const char *, int16_t)
{
    unexpected("text written");
}

void pc_exit(uint8_t)
{
    unexpected("program ended");
}
