// make_items: writes the sixty item pictures A1.CUT ... E12.CUT into a folder.
//
//   make_items FOLDER
#include <stdio.h>

#include <string>

#include "cut/cut.h"
#include "item.h"
#include "pictures/pictures.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: make_items FOLDER\n");
        return 2;
    }
    // Every item is built before the first write, so one that series::fixed or series::drawn
    // refuses exits with status 1 before any picture is written.
    for (const item &it : build_items()) {
        canvas picture = draw_item(it);
        char name[10];
        std::string path = std::string(argv[1]) + "/" + item_file_name(int16_t(it.index), name);
        // The first failure ends the run; pictures written earlier stay in the folder.
        if (!cut_write(path, picture.pixels, picture.width, picture.height)) {
            fprintf(stderr, "make_items: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
