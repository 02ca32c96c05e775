// The two software interrupts the DOS build calls: INT 10h, the BIOS video services, and
// INT 21h, DOS. Each takes and gives back the registers it uses; DS and ES stay those of the
// program (a .COM has one segment for all).
#ifndef QZ_DOS_CALLS_H
#define QZ_DOS_CALLS_H

#include <stdint.h>

struct regs {
    uint16_t ax, bx, cx, dx, di;
};

// The display page the program draws on.
const uint8_t page = 0;

// The low byte and the high byte of a register.
inline uint8_t lo(uint16_t r) { return uint8_t(r); }
inline uint8_t hi(uint16_t r) { return uint8_t(r >> 8); }

// The offset of a near pointer, as DOS takes it in DX or DI.
inline uint16_t near_offset(const void *p) { return uint16_t(uintptr_t(p)); }

// QZTIME.COM times each call (timing.cpp); the other builds compile these to nothing.
#ifdef QZ_TIMING
void timing_begin(uint8_t interrupt, uint16_t ax);
void timing_end();
// Writes the times to TIMING.BIN.
void timing_write();
#else
inline void timing_begin(uint8_t, uint16_t) {}
inline void timing_end() {}
#endif

// Some BIOSes destroy BP while scrolling a window, so it is kept here.
inline void bios_video(regs &r)
{
    timing_begin(0x10, r.ax);
    asm volatile("push %%bp\n\tint $0x10\n\tpop %%bp"
                 : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx)
                 : : "si", "di", "cc", "memory");
    timing_end();
}

// INT 10h for the functions that take a pointer in ES:BP (13h, write a string); ES is the
// program's segment. The pointer goes through SI, which the BIOS may destroy as well.
inline void bios_video_bp(regs &r, uint16_t bp)
{
    timing_begin(0x10, r.ax);
    asm volatile("push %%bp\n\tmov %w4, %%bp\n\tint $0x10\n\tpop %%bp"
                 : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(bp)
                 : : "di", "cc", "memory");
    timing_end();
}

// True when DOS reports an error (carry set); AX then holds the error code.
inline bool dos_call(regs &r)
{
#ifdef QZ_BREAK_AT_EVERY_CALL
    // The tests' variant: a Ctrl-Break comes before every DOS call, and INT 23h is called as
    // DOS would call it.
    asm volatile("int $0x23" : : : "memory");
#endif
    bool failed;
    timing_begin(0x21, r.ax);
    asm volatile("int $0x21"
                 : "=@ccc"(failed), "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+D"(r.di)
                 : : "cc", "memory");
    timing_end();
    return failed;
}

#endif
