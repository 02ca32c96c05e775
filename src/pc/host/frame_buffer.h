// The emulated PC's state, and the plot that reaches its frame buffer. pc.h includes this
// header in the host builds (CMake puts src/pc/host on the include path of every host
// target), so that the system's plot compiles into a store, without a call.
#ifndef QZ_HOST_FRAME_BUFFER_H
#define QZ_HOST_FRAME_BUFFER_H

#include <stdint.h>

struct host_machine {
    uint8_t mode;                  // BIOS video mode
    uint8_t video[pc_video_size];  // the mode-4 frame buffer, interleaved as on the CGA
    int16_t col, row;              // text cursor, 0-based
};

extern host_machine machine;

inline void pc_xor_video(uint16_t offset, uint8_t bits)
{
    machine.video[offset & (sizeof machine.video - 1)] ^= bits;
}

#endif
