// The BIOS video services (INT 10h) and the CGA frame buffer at segment B800h.
#include "../../pc.h"
#include "calls.h"

namespace {

const uint8_t last_row = 24;       // the text window is 25 rows high

}

uint8_t pc_get_mode()
{
    regs r = {0x0f00, 0, 0, 0, 0};
    bios_video(r);
    return lo(r.ax);
}

void pc_set_mode(uint8_t mode)
{
    regs r = {mode, 0, 0, 0, 0};
    bios_video(r);
}

void pc_set_cursor(int16_t col, int16_t row)
{
    regs r = {0x0200, page << 8, 0, uint16_t(row << 8 | (col & 0xff)), 0};
    bios_video(r);
}

void pc_blank_window(uint8_t attr)
{
    // Function 0Fh gives the number of columns of the mode in AH.
    regs m = {0x0f00, 0, 0, 0, 0};
    bios_video(m);
    regs r = {0x0600, uint16_t(attr << 8), 0, uint16_t(last_row << 8 | (hi(m.ax) - 1)), 0};
    bios_video(r);
}

uint8_t pc_read_attr()
{
    regs r = {0x0800, page << 8, 0, 0, 0};
    bios_video(r);
    return hi(r.ax);
}
