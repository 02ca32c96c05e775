// The emulated PC of the host builds (machine.cpp), and the seam to the front end that shows
// it and feeds it keys. A program that runs the system on it links the machine and one front
// end, which defines the front_ functions: the window (window.cpp), qz_replay (replay.cpp),
// the tools' headless one (headless.cpp) or a test's own.
#ifndef QZ_HOST_H
#define QZ_HOST_H

#include <stdint.h>

#include "../../pc.h"           // and with it struct host_machine, from frame_buffer.h

const int16_t text_cols = 40;      // mode-4 text cells
const int16_t text_rows = 25;

// Resets the emulated PC: the given video mode (3 normally, 7 for a display that cannot
// show graphics), a clear screen, an empty key queue, no open files.
void host_start(uint8_t mode);

// Queues the codes of one key press, all or none: one code, or 0 and a scan code.
// Returns false when the queue is full (the key is lost, as on a PC).
bool host_push_key(const uint8_t *codes, int16_t count);
bool host_key_waiting();

// The time an answer took, from the first wait for a key since the last answer to the read of
// the latest key, and the start of the next answer's time: pc_answered's, and the practice's.
int64_t host_answer_ms();

// True while mode 4, 5 or 6 is set.
bool host_graphics();

// The RGB colour of each of the four mode-4 colour numbers (the BIOS's default palette).
extern const uint8_t host_palette[4][3];

// The colour number (0 to 3) of pixel (x, y) of the frame buffer.
uint8_t host_pixel(const uint8_t *video, int16_t x, int16_t y);

// Writes a frame buffer as a 320 x 200 RGB PNG; false when the file cannot be written.
bool host_write_png(const char *path, const uint8_t *video);

// Writes w x h pixels of 8-bit RGB, row by row, as a PNG; false when the file cannot be written.
bool host_write_rgb_png(const char *path, int16_t w, int16_t h, const uint8_t *rgb);

// The front end, one per program.
// The video mode has just been set.
void front_mode(uint8_t mode);
// The system is about to read a key: show what it drew, and return once a code is in the
// queue, or with the queue still empty when no key will ever come (the window closed, the key
// file at its end). The PC then reads Esc, as the DOS program does at the end of redirected
// keys.
void front_key_wait();
// A steady clock in milliseconds, from any origin: the times of the answers are measured by it.
int64_t front_ms();
// The examinee confirmed an option of an item (0-based) after `ms` milliseconds, from the
// item's first wait for a key to the read of the Enter.
void front_answer(int16_t item, int16_t option, int64_t ms);
// Standard output has been flushed; end the program with the status.
[[noreturn]] void front_exit(uint8_t status);

#endif
