/*
 * Loads the benchmark items and counts each picture's ink by drawing it once and scanning the
 * emulated screen afterwards. When load_items returns, the PC stays in graphics mode with the last
 * picture showing, and the folder stays changed, so callers can open items by bare name.
 */
#include "item_set.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "pc/host/host.h"
#include "pc.h"
#include "pictures/pictures.h"
#include "screen/screen.h"

namespace {

long ink()
{
    long n = 0;
    for (int16_t y = 0; y < screen_height; y++)
        for (int16_t x = 0; x < screen_width; x++)
            n += host_pixel(machine.video, x, y) != 0;
    return n;
}

}

std::vector<item_picture> load_items(const char *dir)
{
    if (chdir(dir) != 0) {
        fprintf(stderr, "bench: no folder %s\n", dir);
        exit(120);
    }
    host_start(3);   // colour text, as a PC starts
    std::vector<item_picture> items;
    for (int16_t i = 0; i < item_count; i++) {
        char name[10];
        item_file_name(i, name);
        std::ifstream in(name, std::ios::binary);
        if (!in) {
            fprintf(stderr, "bench: no %s in %s\n", name, dir);
            exit(120);
        }
        std::stringstream s;
        s << in.rdbuf();
        // Setting the mode again before each picture clears the previous one, whose ink would
        // otherwise be counted too.
        set_video_mode(graphics_mode);
        int16_t f = pc_file_open(name);
        draw_picture(f);
        pc_file_close(f);
        items.push_back({name, s.str(), ink()});
    }
    return items;
}
