// The fuzzing PC's plot, which counts every call: pc.h includes this header in the fuzz
// target's build, whose include path has tests/fuzz.
#ifndef QZ_FUZZ_FRAME_BUFFER_H
#define QZ_FUZZ_FRAME_BUFFER_H

#include "fuzz_pc.h"

inline void pc_xor_video(uint16_t offset, uint8_t bits)
{
    fuzz.plots++;
    if (offset >= pc_video_size) {
        fuzz.stray_plots++;
        return;
    }
    fuzz_frame[offset] ^= bits;
}

#endif
