// png2cut: a 320 x 200 PNG picture as an item picture file the program reads.
//
//   png2cut [-t THRESHOLD] [-i] PICTURE.png OUT.CUT
//
// The picture may have any colour type: it is read as grey (transparent parts as white
// paper), and every pixel darker than THRESHOLD (1 to 255, 128 unless told) is ink, drawn by
// the program in colour 1 on its black screen. -i takes the lighter pixels as ink instead,
// for a light drawing on a dark ground. OUT is written whole or not at all.
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "cut/cut.h"

namespace {

const int width = 320, height = 200;

int usage()
{
    fprintf(stderr, "usage: png2cut [-t THRESHOLD] [-i] PICTURE.png OUT.CUT\n");
    return 2;
}

// The picture as 8-bit grey, row by row; false, with a message, when it cannot be used.
bool read_grey(const char *path, std::vector<uint8_t> &grey)
{
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) {
        fprintf(stderr, "png2cut: cannot read %s: %s\n", path, image.message);
        return false;
    }
    if (image.width != width || image.height != height) {
        fprintf(stderr, "png2cut: %s is %u x %u pixels; an item picture is %d x %d\n", path,
                image.width, image.height, width, height);
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_GRAY;
    grey.assign(PNG_IMAGE_SIZE(image), 0);
    png_color paper = {255, 255, 255};
    if (!png_image_finish_read(&image, &paper, grey.data(), 0, nullptr)) {
        fprintf(stderr, "png2cut: cannot read %s: %s\n", path, image.message);
        return false;
    }
    return true;
}

}

int main(int argc, char **argv)
{
    int threshold = 128;
    bool light_ink = false;
    int arg = 1;
    for (; arg < argc && argv[arg][0] == '-'; arg++) {
        if (strcmp(argv[arg], "-i") == 0) {
            light_ink = true;
        } else if (strcmp(argv[arg], "-t") == 0 && arg + 1 < argc) {
            char *end;
            long t = strtol(argv[++arg], &end, 10);
            if (*end || t < 1 || t > 255) {
                fprintf(stderr, "png2cut: the threshold is a number from 1 to 255, not %s\n",
                        argv[arg]);
                return 2;
            }
            threshold = int(t);
        } else {
            return usage();
        }
    }
    if (argc - arg != 2)
        return usage();
    std::vector<uint8_t> grey;
    if (!read_grey(argv[arg], grey))
        return 1;
    std::vector<uint8_t> values(grey.size());
    for (size_t i = 0; i < grey.size(); i++)
        values[i] = light_ink ? grey[i] >= threshold : grey[i] < threshold;
    // Written beside the target and renamed, so that a failed write leaves an earlier file.
    std::string out = argv[arg + 1], part = out + ".part";
    if (!cut_write(part, values, width, height) || rename(part.c_str(), out.c_str()) != 0) {
        fprintf(stderr, "png2cut: cannot write %s\n", out.c_str());
        remove(part.c_str());
        return 1;
    }
    return 0;
}
