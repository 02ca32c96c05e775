// The emulated PC: BIOS video state, the mode-4 frame buffer with a teletype console drawn into
// it, the key queue, files in the current directory through the host's own, and the end.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../../pc.h"
#include "font.h"
#include "host.h"

host_machine machine;

const uint8_t host_palette[4][3] = {
    {0x00, 0x00, 0x00}, {0x55, 0xff, 0xff}, {0xff, 0x55, 0xff}, {0xff, 0xff, 0xff},
};

namespace {

const uint8_t text_attr = 0x07;    // light grey on black, as a fresh text mode has
const uint8_t text_colour = 3;     // the console draws in colour 3 on colour 0

// The key queue, about as long as a PC's: keys beyond it are lost.
const int16_t queue_size = 64;
uint8_t queue[queue_size];
int16_t queue_head, queue_count;

// The times of the current item's first key wait and of its last key read, by the front
// end's clock; waiting says whether the item has had its first wait.
bool waiting;
int64_t wait_start, key_read;

// Open files by handle: the host's descriptor plus one, 0 for a free handle.
const int16_t max_files = 4;
int files[max_files];

int16_t row_start(int16_t y)
{
    return (y & 1) * 0x2000 + (y >> 1) * 80;
}

void draw_cell(int16_t col, int16_t row, uint8_t code)
{
    for (int16_t j = 0; j < 8; j++) {
        uint8_t bits = cp866_font[code][j];
        uint16_t wide = 0;
        for (int16_t i = 0; i < 8; i++)
            if (bits & (0x80 >> i))
                wide |= text_colour << (14 - 2 * i);
        uint8_t *p = machine.video + row_start(row * 8 + j) + col * 2;
        p[0] = uint8_t(wide >> 8);
        p[1] = uint8_t(wide);
    }
}

void scroll_up()
{
    for (int16_t y = 0; y < pc_screen_height; y++) {
        uint8_t *to = machine.video + row_start(y);
        if (y + 8 < pc_screen_height)
            memcpy(to, machine.video + row_start(y + 8), 80);
        else
            memset(to, 0, 80);
    }
}

void line_feed()
{
    if (++machine.row == text_rows) {
        scroll_up();
        machine.row = text_rows - 1;
    }
}

// The console in a graphics mode, as the BIOS teletype draws it.
void teletype(uint8_t code)
{
    switch (code) {
    case '\r':
        machine.col = 0;
        return;
    case '\n':
        line_feed();
        return;
    case '\b':
        if (machine.col > 0)
            machine.col--;
        return;
    case '\a':
        return;
    }
    draw_cell(machine.col, machine.row, code);
    if (++machine.col == text_cols) {
        machine.col = 0;
        line_feed();
    }
}

// The console in a text mode is the host's terminal, in UTF-8.
void terminal(uint8_t code)
{
    if (code == '\r' || code == '\a')
        return;
    if (code == '\n' || code == '\b') {
        putchar(code);
        return;
    }
    uint16_t u = cp866_unicode[code];
    if (u < 0x80) {
        putchar(u);
    } else if (u < 0x800) {
        putchar(0xc0 | u >> 6);
        putchar(0x80 | (u & 0x3f));
    } else {
        putchar(0xe0 | u >> 12);
        putchar(0x80 | (u >> 6 & 0x3f));
        putchar(0x80 | (u & 0x3f));
    }
}

void put_console(uint8_t code)
{
    if (host_graphics())
        teletype(code);
    else
        terminal(code);
}

int16_t new_handle(int fd)
{
    for (int16_t h = 0; h < max_files; h++)
        if (!files[h]) {
            files[h] = fd + 1;
            return h;
        }
    close(fd);
    return -1;
}

// The descriptor of a handle, -1 when it is not open.
int fd_of(int16_t h)
{
    return h >= 0 && h < max_files ? files[h] - 1 : -1;
}

// Closes a handle's descriptor; false when there is none or the close fails.
bool close_handle(int16_t h)
{
    int fd = fd_of(h);
    if (fd < 0)
        return false;
    files[h] = 0;
    return close(fd) == 0;
}

}

void host_start(uint8_t mode)
{
    for (int16_t h = 0; h < max_files; h++)
        close_handle(h);
    memset(&machine, 0, sizeof machine);
    machine.mode = mode;
    queue_head = queue_count = 0;
    waiting = false;
}

bool host_push_key(const uint8_t *codes, int16_t count)
{
    if (queue_count + count > queue_size)
        return false;
    for (int16_t i = 0; i < count; i++)
        queue[(queue_head + queue_count++) % queue_size] = codes[i];
    return true;
}

bool host_key_waiting()
{
    return queue_count > 0;
}

bool host_graphics()
{
    return machine.mode >= 4 && machine.mode <= 6;
}

uint8_t host_pixel(const uint8_t *video, int16_t x, int16_t y)
{
    return video[row_start(y) + x / 4] >> (6 - 2 * (x % 4)) & 3;
}

uint8_t pc_get_mode()
{
    return machine.mode;
}

void pc_set_mode(uint8_t mode)
{
    machine.mode = mode;
    memset(machine.video, 0, sizeof machine.video);
    machine.col = machine.row = 0;
    front_mode(mode);
}

void pc_set_cursor(int16_t col, int16_t row)
{
    machine.col = col;
    machine.row = row;
}

void pc_blank_window(uint8_t)
{
    // The emulated text screen is not the terminal: there is nothing to blank but cells.
    if (host_graphics())
        memset(machine.video, 0, sizeof machine.video);
}

uint8_t pc_read_attr()
{
    return text_attr;
}

void pc_write_stdout(const char *text, int16_t count)
{
    for (int16_t i = 0; i < count; i++) {
        if (text[i] == '\n')
            put_console('\r');
        put_console(uint8_t(text[i]));
    }
}

uint8_t pc_read_key()
{
    fflush(stdout);
    if (!waiting) {
        wait_start = front_ms();
        waiting = true;
    }
    front_key_wait();
    key_read = front_ms();
    if (queue_count == 0)
        return key_esc;   // no key will come: the test is abandoned

    uint8_t code = queue[queue_head];
    queue_head = (queue_head + 1) % queue_size;
    queue_count--;
    return code;
}

int64_t host_answer_ms()
{
    int64_t ms = waiting ? key_read - wait_start : 0;
    waiting = false;
    return ms;
}

void pc_answered(int16_t item, int16_t option)
{
    front_answer(item, option, host_answer_ms());
}

int16_t pc_file_open(const char *name)
{
    // Non-blocking, so that a FIFO of that name cannot hang the open; only a regular file
    // is a picture, and reads from a regular file wait for the disk whatever the flag says.
    int fd = open(name, O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    return new_handle(fd);
}

int16_t pc_file_read(int16_t file, uint8_t *buffer, int16_t size)
{
    // Only regular files are open, and read(2) gives fewer bytes of one than asked only at its
    // end: one call is enough, and none more is needed to find the end.
    int fd = fd_of(file);
    ssize_t n = fd >= 0 && size > 0 ? read(fd, buffer, size_t(size)) : 0;
    return n > 0 ? int16_t(n) : 0;
}

void pc_file_close(int16_t file)
{
    close_handle(file);
}

int16_t pc_file_create(const char *name)
{
    // Always a new regular file: whatever has the name goes first, so that a link cannot
    // send the data to a file elsewhere and a FIFO cannot block the open; O_EXCL refuses
    // what could not go (a folder).
    unlink(name);
    int fd = open(name, O_WRONLY | O_CREAT | O_EXCL, 0666);
    return fd < 0 ? -1 : new_handle(fd);
}

int16_t pc_file_write(int16_t file, const char *data, int16_t count)
{
    int fd = fd_of(file);
    int16_t done = 0;
    while (fd >= 0 && done < count) {
        ssize_t n = write(fd, data + done, size_t(count - done));
        if (n <= 0)
            return -1;
        done = int16_t(done + n);
    }
    return fd >= 0 ? 0 : -1;
}

int16_t pc_file_commit(int16_t file)
{
    // The data must be on the disk before the file can take the place of an earlier one.
    int fd = fd_of(file);
    bool ok = fd >= 0 && fsync(fd) == 0;
    return close_handle(file) && ok ? 0 : -1;
}

int16_t pc_file_replace(const char *from, const char *to)
{
    return rename(from, to) == 0 ? 0 : -1;
}

void pc_file_remove(const char *name)
{
    // Files only: remove(3) would take an empty folder of that name too.
    unlink(name);
}

void pc_exit(uint8_t status)
{
    fflush(stdout);
    front_exit(status);
}
