/*
 * Lets the program's own draw_picture draw on the emulated PC's screen, then copies that screen
 * into the canvas as 0/1 ink; a failed open leaves the canvas untouched.
 */
#include "decode.h"

#include "pc/host/host.h"
#include "pc.h"
#include "pictures/pictures.h"
#include "screen/screen.h"

bool program_decode(const std::string &path, canvas &out)
{
    host_start(3);
    set_video_mode(graphics_mode);
    int16_t stream = pc_file_open(path.c_str());
    if (stream < 0)
        return false;
    draw_picture(stream);
    pc_file_close(stream);
    out = canvas();
    for (int y = 0; y < picture_height; y++)
        for (int x = 0; x < picture_width; x++)
            out.set(x, y, host_pixel(machine.video, int16_t(x), int16_t(y)) != 0);
    return true;
}
