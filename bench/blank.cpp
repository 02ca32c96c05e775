// bench_blank DIR: writes sixty pictures without ink, A1.CUT to E12.CUT, into DIR. A whole test
// on them tells what an item costs apart from its ink.
#include <stdio.h>

#include <string>
#include <vector>

#include "cut/cut.h"
#include "pc.h"
#include "pictures/pictures.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: bench_blank DIR\n");
        return 2;
    }
    const int width = pc_screen_width, height = pc_screen_height;
    const std::vector<uint8_t> blank(width * height);
    for (int16_t i = 0; i < item_count; i++) {
        char name[10];
        std::string path = std::string(argv[1]) + "/" + item_file_name(i, name);
        if (!cut_write(path, blank, width, height)) {
            fprintf(stderr, "bench_blank: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
