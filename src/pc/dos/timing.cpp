// The benchmarks' variant QZTIME.COM times every BIOS and DOS call and every stretch of the
// program's own code between two calls, in the PC's own time: the timer chip's channel 0,
// counting 1,193,182 times a second, and the BIOS tick count at 0040:006Ch that its
// interrupt keeps. A call is known by its kind (the interrupt, AH, and for a mode set the
// mode); a stretch by the kinds of the calls on either side of it. At the end the totals go
// to TIMING.BIN for bench/run to explain. Before and after each call it also looks at FS,
// which holds the frame buffer's segment for the whole run, and counts the times that
// something else is found there: what a BIOS or DOS call, or an interrupt between two, left.
#include "../../pc.h"
#include "calls.h"

namespace {

const int16_t max_kinds = 24;
const int16_t calibration_calls = 16;

// TIMING.BIN: the kinds in the order first seen, the time spent in each and how often, then
// for each pair (kind before, kind after) the time between the two and how often; times in
// timer counts, little-endian.
struct table {
    uint16_t kinds[max_kinds];     // 1000h + AH for INT 10h (2000h + mode for a mode set),
                                   // AH for INT 21h
    uint32_t inside[max_kinds];
    uint16_t inside_count[max_kinds];
    uint32_t between[max_kinds][max_kinds];
    uint16_t between_count[max_kinds][max_kinds];
    uint16_t fs_changed;
};
table t;
int16_t kinds_seen;
int16_t current, last = -1;
uint32_t began, ended;
bool started, stopped;

uint16_t in_port(uint16_t port)
{
    uint8_t v;
    asm volatile("inb %w1, %b0" : "=a"(v) : "Nd"(port));
    return v;
}

void out_port(uint16_t port, uint8_t v)
{
    asm volatile("outb %b0, %w1" : : "a"(v), "Nd"(port));
}

uint16_t bios_ticks()
{
    uint16_t v;
    asm volatile("pushw %%es\n\tmov %w1, %%es\n\tmovw %%es:0x6c, %w0\n\tpopw %%es"
                 : "=r"(v) : "r"(uint16_t(0x40)));
    return v;
}

// Channel 0 in mode 2 counts down once from 65536 to 1 per tick of the BIOS clock (the
// BIOS's own mode 3 counts down twice, which a reading cannot tell apart).
void start_timer()
{
    out_port(0x43, 0x34);
    out_port(0x40, 0);
    out_port(0x40, 0);
    started = true;
}

uint32_t now()
{
    for (;;) {
        uint16_t ticks = bios_ticks();
        out_port(0x43, 0x00);      // latch channel 0
        uint16_t count = in_port(0x40);
        count |= in_port(0x40) << 8;
        if (bios_ticks() == ticks)
            return uint32_t(ticks) << 16 | uint16_t(-count);
    }
}

void check_fs()
{
    uint16_t fs;
    asm volatile("mov %%fs, %w0" : "=r"(fs));
    if (fs != video_segment)
        t.fs_changed++;
}

int16_t kind_index(uint16_t kind)
{
    for (int16_t i = 0; i < kinds_seen; i++)
        if (t.kinds[i] == kind)
            return i;
    if (kinds_seen == max_kinds)
        return max_kinds - 1;
    t.kinds[kinds_seen] = kind;
    return kinds_seen++;
}

}

void timing_begin(uint8_t interrupt, uint16_t ax)
{
    if (stopped)
        return;
    if (!started) {
        start_timer();
        // What the timing itself costs, as calls of kind FFh that do nothing: every time
        // measured holds about one such call's inside, or one such stretch between two.
        for (int16_t i = 0; i < calibration_calls; i++) {
            timing_begin(0x21, 0xff00);
            timing_end();
        }
    }
    check_fs();
    uint32_t time = now();
    uint16_t kind = interrupt == 0x21 ? ax >> 8
                  : ax >> 8 == 0 ? 0x2000 | (ax & 0xff)
                  : 0x1000 | ax >> 8;
    current = kind_index(kind);
    if (last >= 0) {
        t.between[last][current] += time - ended;
        t.between_count[last][current]++;
    }
    began = time;
}

void timing_end()
{
    if (stopped)
        return;
    ended = now();
    check_fs();
    t.inside[current] += ended - began;
    t.inside_count[current]++;
    last = current;
}

void timing_write()
{
    stopped = true;
    out_port(0x43, 0x36);          // the BIOS's mode 3 again
    out_port(0x40, 0);
    out_port(0x40, 0);
    int16_t file = pc_file_create("TIMING.BIN");
    if (file >= 0) {
        pc_file_write(file, reinterpret_cast<const char *>(&t), sizeof t);
        pc_file_commit(file);
    }
}
