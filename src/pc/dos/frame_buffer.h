// The plot that reaches the CGA's frame buffer at segment B800h. pc.h includes this header in
// the DOS build (its include path has src/pc/dos), so that a plot is one XOR with a segment
// override, without a call. FS holds the segment for the whole run: the start-up code loads
// it, the compiled code never uses FS (it addresses through DS, ES and SS only), and DOS and
// the BIOS leave it as it is (QZTIME.COM looks at FS around every call, and counts a change).
#ifndef QZ_DOS_FRAME_BUFFER_H
#define QZ_DOS_FRAME_BUFFER_H

#include <stdint.h>

const uint16_t video_segment = 0xb800;

inline void pc_xor_video(uint16_t offset, uint8_t bits)
{
    // No "memory" clobber: the byte is outside the program's segment, where the compiler
    // keeps nothing. The offset is kept within the card's 16 KB.
    asm volatile("xorb %b1, %%fs:(%k0)"
                 : : "r"(uint32_t(offset & (pc_video_size - 1))), "q"(bits));
}

#endif
