// A PC for fuzzing the picture decoder: the picture file is a byte buffer and the frame buffer
// a heap block of exactly its size, and every use of them is counted, so that a test can tell
// whether the decoder read past the end of the file, plotted outside the frame buffer, or did
// more work than its input can ask for.
#ifndef QZ_FUZZ_PC_H
#define QZ_FUZZ_PC_H

#include <stddef.h>
#include <stdint.h>

struct fuzz_counts {
    size_t reads;          // pc_file_read calls
    size_t bytes;          // the bytes they gave
    size_t ends;           // of them, calls at the end of the file (giving none)
    size_t wrong_file;     // calls with a handle that is not the picture's
    size_t plots;          // pc_xor_video calls
    size_t stray_plots;    // of them, offsets outside the frame buffer (not written)
};

// The handle under which the picture is open.
const int16_t fuzz_file = 1;

// Makes `data` the picture file, clears the frame buffer and the counts.
void fuzz_start(const uint8_t *data, size_t size);

extern fuzz_counts fuzz;

// The frame buffer: a heap block of exactly pc_video_size bytes.
extern uint8_t *fuzz_frame;

#endif
