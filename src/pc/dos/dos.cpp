// DOS services (INT 21h): standard output, the keyboard, files in the current directory and
// the end of the program.
#include "../../pc.h"
#include "calls.h"

namespace {

const uint16_t stdin_handle = 0;
const uint16_t stdout_handle = 1;
const uint16_t device_bit = 0x80;        // IOCTL device information: a device, not a file
const uint16_t console_out_bit = 0x02;   // ... and that device is the console's output
const uint8_t text_colour = 3;           // the teletype's foreground in mode 4

// Standard output: unknown until the first write, then the console or a redirection.
enum class output : uint8_t { unknown, console, redirected };
output out_kind;

// Redirected output goes out in blocks of this size, and at the end.
const int16_t out_size = 512;
char out_buffer[out_size];
int16_t out_count;

void flush_output()
{
    if (out_count > 0) {
        regs r = {0x4000, stdout_handle, uint16_t(out_count), near_offset(out_buffer), 0};
        dos_call(r);   // the writing of texts reports nothing
        out_count = 0;
    }
}

// The IOCTL device information of a handle (function 4400h), 0 when DOS refuses.
uint16_t device_info(int16_t handle)
{
    regs r = {0x4400, uint16_t(handle), 0, 0, 0};
    return dos_call(r) ? 0 : r.dx;
}

// Whether standard input is a file and all of it has been read (IOCTL 4406h gives AL = 0
// at the end of a file).
bool keys_at_end()
{
    if (device_info(stdin_handle) & device_bit)
        return false;
    regs r = {0x4406, stdin_handle, 0, 0, 0};
    return !dos_call(r) && lo(r.ax) == 0;
}

bool output_is_console()
{
    if (out_kind == output::unknown) {
        uint16_t info = device_info(stdout_handle);
        bool console = (info & device_bit) && (info & console_out_bit);
        out_kind = console ? output::console : output::redirected;
    }
    return out_kind == output::console;
}

// The console is drawn through the BIOS teletype, which shows every code as its glyph but
// bell, backspace, line feed and carriage return. DOS's console would take 1Bh as the start
// of an escape sequence and swallow the left arrow of the hint line with the "-" after it.
void put_console(char c)
{
    regs r = {uint16_t(0x0e00 | uint8_t(c)), text_colour, 0, 0, 0};
    bios_video(r);
}

// In a graphics mode the console's text goes to the BIOS a string at a time (INT 10h, 13h),
// which draws each character as the teletype does and answers the same controls: a call per
// character costs more than its drawing. In a text mode the teletype keeps the attributes
// that the cells have, where 13h would write one of its own, so there it draws each byte.
void draw_string(const char *text, int16_t count)
{
    if (count == 0)
        return;
    regs c = {0x0300, page << 8, 0, 0, 0};   // the cursor, in DX
    bios_video(c);
    regs r = {0x1301, page << 8 | text_colour, uint16_t(count), c.dx, 0};   // cursor moved
    bios_video_bp(r, near_offset(text));
}

// Draws text in a graphics mode, each '\n' as CR LF.
void draw_text(const char *text, int16_t count)
{
    while (count > 0) {
        int16_t n = 0;
        while (n < count && text[n] != '\n')
            n++;
        draw_string(text, n);
        if (n < count) {
            draw_string("\r\n", 2);
            n++;
        }
        text += n;
        count = int16_t(count - n);
    }
}

void put_byte(char c)
{
    if (output_is_console()) {
        put_console(c);
    } else {
        out_buffer[out_count++] = c;
        if (out_count == out_size)
            flush_output();
    }
}

bool close_handle(int16_t file)
{
    regs r = {0x3e00, uint16_t(file), 0, 0, 0};
    return !dos_call(r);
}

void remove_file(const char *name)
{
    regs r = {0x4100, 0, 0, near_offset(name), 0};
    dos_call(r);
}

#ifdef QZ_SNAPSHOTS
// The test build writes the frame buffer to 001.BIN, 002.BIN, ... each time a key is read.
int16_t snapshots;

void write_snapshot()
{
    int16_t n = ++snapshots;
    char name[] = "000.BIN";
    name[0] = char('0' + n / 100 % 10);
    name[1] = char('0' + n / 10 % 10);
    name[2] = char('0' + n % 10);
    int16_t file = pc_file_create(name);
    if (file < 0)
        return;
    // Function 40h writes from DS:DX; DS is the frame buffer's for the call alone.
    uint16_t ax = 0x4000;
    asm volatile("pushw %%ds\n\tmov %w4, %%ds\n\tint $0x21\n\tpopw %%ds"
                 : "+a"(ax)
                 : "b"(file), "c"(pc_video_size), "d"(0), "S"(video_segment)
                 : "cc", "memory");
    pc_file_commit(file);
}
#endif

}

void pc_write_stdout(const char *text, int16_t count)
{
    if (output_is_console()) {
        uint8_t mode = pc_get_mode();
        if (mode > 3 && mode != 7) {
            draw_text(text, count);
            return;
        }
    }
    for (int16_t i = 0; i < count; i++) {
        if (text[i] == '\n')
            put_byte('\r');
        put_byte(text[i]);
    }
}

uint8_t pc_read_key()
{
#ifdef QZ_SNAPSHOTS
    write_snapshot();
#endif
    // Function 07h: no echo, no Ctrl-C check; it reads standard input, so keys may come
    // from a file. At the end of such a file DOS goes on giving a code without waiting, and
    // the rest of the test would be answered by keys nobody gave: the end reads as Esc.
    if (keys_at_end())
        return key_esc;
    regs r = {0x0700, 0, 0, 0, 0};
    dos_call(r);
    return lo(r.ax);
}

// A real PC keeps no record of the answers: the result file is all there is.
void pc_answered(int16_t, int16_t) {}

int16_t pc_file_open(const char *name)
{
    regs r = {0x3d00, 0, 0, near_offset(name), 0};   // read only
    if (dos_call(r))
        return -1;
    int16_t file = int16_t(r.ax);
    // A device such as NUL or CON opens like a file; it is not a picture.
    if (device_info(file) & device_bit) {
        close_handle(file);
        return -1;
    }
    return file;
}

int16_t pc_file_read(int16_t file, uint8_t *buffer, int16_t size)
{
    // Function 3Fh reads into the caller's buffer; from a file it gives fewer bytes than
    // asked only at the end.
    regs r = {0x3f00, uint16_t(file), uint16_t(size), near_offset(buffer), 0};
    return dos_call(r) ? 0 : int16_t(r.ax);
}

void pc_file_close(int16_t file)
{
    if (file >= 0)
        close_handle(file);
}

int16_t pc_file_create(const char *name)
{
    regs r = {0x3c00, 0, 0, near_offset(name), 0};   // CX = 0: a plain file
    return dos_call(r) ? -1 : int16_t(r.ax);
}

int16_t pc_file_write(int16_t file, const char *data, int16_t count)
{
    regs r = {0x4000, uint16_t(file), uint16_t(count), near_offset(data), 0};
    // A full disk writes fewer bytes than asked without an error.
    return dos_call(r) || r.ax != uint16_t(count) ? -1 : 0;
}

int16_t pc_file_commit(int16_t file)
{
    // Function 68h puts the file's data on the disk before it can replace an earlier one.
    regs r = {0x6800, uint16_t(file), 0, 0, 0};
    bool ok = !dos_call(r);
    return close_handle(file) && ok ? 0 : -1;
}

int16_t pc_file_replace(const char *from, const char *to)
{
    // DOS renames only onto a free name, so an earlier file goes first.
    remove_file(to);
    regs r = {0x5600, 0, 0, near_offset(from), near_offset(to)};
    return dos_call(r) ? -1 : 0;
}

void pc_file_remove(const char *name)
{
    remove_file(name);
}

void pc_exit(uint8_t status)
{
    flush_output();
#ifdef QZ_TIMING
    timing_write();
#endif
    regs r = {uint16_t(0x4c00 | status), 0, 0, 0, 0};
    dos_call(r);
    __builtin_unreachable();
}
