// What the system needs of the PC it runs on: a few BIOS video services, the mode-4 frame
// buffer, the console, the keyboard, files in the current directory and the end of the
// program. The PCs in src/pc implement it: pc/dos on a real PC, pc/host as an emulated PC.
// The system includes this header and freestanding headers, nothing else.
#ifndef QZ_PC_H
#define QZ_PC_H

#include <stdint.h>

// The current BIOS video mode (INT 10h, function 0Fh).
uint8_t pc_get_mode();

// Selects a BIOS video mode, which clears the screen and homes the cursor (INT 10h, 00h).
void pc_set_mode(uint8_t mode);

// Puts the text cursor of page 0 at a 0-based column and row (INT 10h, 02h).
void pc_set_cursor(int16_t col, int16_t row);

// Blanks the whole text window, 25 rows by the mode's width, with an attribute (INT 10h, 06h).
void pc_blank_window(uint8_t attr);

// The attribute of the character under the cursor on page 0 (INT 10h, 08h).
uint8_t pc_read_attr();

// The mode-4 screen, in pixels of two bits, four to a byte.
const int16_t pc_screen_width = 320;
const int16_t pc_screen_height = 200;

// The size of the mode-4 frame buffer: two banks of 8 KB.
const int16_t pc_video_size = 0x4000;
static_assert((pc_video_size & (pc_video_size - 1)) == 0, "a power of two, for the mask");

// pc_xor_video(offset, bits) XORs one byte of the mode-4 frame buffer; an offset past it
// wraps around into it, as the CGA's 16 KB repeat through the card's address window (a mask
// costs a plot less than a comparison and a branch). Every pixel drawn goes through it, so
// each machine defines it inline in a frame_buffer.h of its own, which the machine's build
// finds on the include path: the emulated PC's in pc/host, the DOS back end's in pc/dos, the
// fuzzing PC's in tests/fuzz, which counts an offset past the frame buffer as a fault.
#include "frame_buffer.h"

// Writes bytes to standard output as a text stream: each '\n' becomes CR LF on the console.
void pc_write_stdout(const char *text, int16_t count);

// Reads one key code without echo; an extended key arrives as 0 and then its scan code.
// Keys typed earlier are delivered first. Blocks until a key is there.
uint8_t pc_read_key();

// The codes of the keys the system answers to: Enter and Esc come as themselves, the arrows
// as 0 and their scan code.
const uint8_t key_enter = 13;
const uint8_t key_esc = 27;
const uint8_t key_up = 72;
const uint8_t key_down = 80;
const uint8_t key_left = 75;
const uint8_t key_right = 77;

// The answer to an item (0-based) has just been confirmed with an option. The test goes on
// the same whatever the machine does with it: a real PC ignores it, the emulated one gives it
// to its front end with the time the answer took.
void pc_answered(int16_t item, int16_t option);

// Files in the current directory, by small handles; -1 is "no file".
// pc_file_open opens an existing regular file for reading without translation.
int16_t pc_file_open(const char *name);
// Reads the next bytes of an open file into a buffer: `size` of them, fewer only where the
// file ends or a read fails, so that a short count tells the caller it has the file's last
// bytes. Returns how many; 0 at the end, on a read error, and for a handle that is not open.
// The file ends where the bytes given end, at the same byte as for a reader of single bytes.
int16_t pc_file_read(int16_t file, uint8_t *buffer, int16_t size);
void pc_file_close(int16_t file);

// Creates an empty file for writing, in the place of any file of that name.
int16_t pc_file_create(const char *name);
// Writes bytes to a created file; returns 0 when all were written.
int16_t pc_file_write(int16_t file, const char *data, int16_t count);
// Closes a created file; returns 0 when its data are all on the disk.
int16_t pc_file_commit(int16_t file);
// Puts the file `from` in the place of `to`, replacing any file of that name; returns 0 on
// success, and on failure leaves `to` as it was where the platform can.
int16_t pc_file_replace(const char *from, const char *to);
// Deletes a file; nothing happens when there is none.
void pc_file_remove(const char *name);

// Ends the program with an exit status, after standard output is flushed.
[[noreturn]] void pc_exit(uint8_t status);

#endif
