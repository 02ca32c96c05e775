// cut2png: a picture file as a PNG, ink black on white, through the program's own decoder.
//
//   cut2png [-s SCALE] [-a] PICTURE.CUT OUT.png    one picture, SCALE times (1 to 8)
//   cut2png --sheet OUT.png FOLDER                 the sixty items of a folder on one sheet
//
// -a stretches the rows to a 4:3 screen's shape (320 x 240 at scale 1), as a monitor shows
// the 320 x 200 mode; the sheet is always stretched.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "decode.h"
#include "pc/host/font.h"
#include "pc/host/host.h"
#include "pictures/pictures.h"

namespace {

const uint8_t paper = 255, ink = 0;

struct image {
    int w, h;
    std::vector<uint8_t> rgb;
    image(int width, int height) : w(width), h(height), rgb(size_t(width) * size_t(height) * 3, paper) {}
    void put(int x, int y, uint8_t v)
    {
        uint8_t *p = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
        p[0] = p[1] = p[2] = v;
    }
};

// The picture, scaled, its rows stretched by 6/5 when asked, at (x0, y0) of the image.
void place(image &out, const canvas &c, int scale, bool stretch, int x0, int y0)
{
    int h = stretch ? picture_height * scale * 6 / 5 : picture_height * scale;
    for (int y = 0; y < h; y++) {
        int sy = stretch ? y * 5 / (6 * scale) : y / scale;
        for (int x = 0; x < picture_width * scale; x++)
            out.put(x0 + x, y0 + y, c.at(x / scale, sy) ? ink : paper);
    }
}

// The item's label where the program writes it, in the program's font.
void label(canvas &c, const char *text)
{
    for (int i = 0; text[i] && text[i] != '.'; i++)
        for (int row = 0; row < 8; row++)
            for (int bit = 0; bit < 8; bit++)
                if (cp866_font[uint8_t(text[i])][row] & 0x80 >> bit)
                    c.set(i * 8 + bit, row);
}

int usage()
{
    fprintf(stderr, "usage: cut2png [-s SCALE] [-a] PICTURE.CUT OUT.png\n"
                    "       cut2png --sheet OUT.png FOLDER\n");
    return 2;
}

int sheet(const char *out_path, const std::string &folder)
{
    const int columns = 6, gap = 8;
    const int cell_w = picture_width + gap, cell_h = picture_height * 6 / 5 + gap;
    image out(columns * cell_w + gap, item_count / columns * cell_h + gap);
    for (int i = 0; i < item_count; i++) {
        char name[10];
        item_file_name(int16_t(i), name);
        canvas c;
        if (!program_decode(folder + "/" + name, c)) {
            fprintf(stderr, "cut2png: cannot open %s/%s\n", folder.c_str(), name);
            return 1;
        }
        label(c, name);
        place(out, c, 1, true, gap + i % columns * cell_w, gap + i / columns * cell_h);
    }
    if (!host_write_rgb_png(out_path, int16_t(out.w), int16_t(out.h), out.rgb.data())) {
        fprintf(stderr, "cut2png: cannot write %s\n", out_path);
        return 1;
    }
    return 0;
}

}

int main(int argc, char **argv)
{
    if (argc == 4 && strcmp(argv[1], "--sheet") == 0)
        return sheet(argv[2], argv[3]);
    int scale = 1;
    bool stretch = false;
    int arg = 1;
    for (; arg < argc && argv[arg][0] == '-'; arg++) {
        if (strcmp(argv[arg], "-a") == 0)
            stretch = true;
        else if (strcmp(argv[arg], "-s") == 0 && arg + 1 < argc)
            scale = atoi(argv[++arg]);
        else
            return usage();
    }
    if (argc - arg != 2 || scale < 1 || scale > 8)
        return usage();
    canvas c;
    if (!program_decode(argv[arg], c)) {
        fprintf(stderr, "cut2png: cannot open %s\n", argv[arg]);
        return 1;
    }
    image out(picture_width * scale, (stretch ? picture_height * 6 / 5 : picture_height) * scale);
    place(out, c, scale, stretch, 0, 0);
    if (!host_write_rgb_png(argv[arg + 1], int16_t(out.w), int16_t(out.h), out.rgb.data())) {
        fprintf(stderr, "cut2png: cannot write %s\n", argv[arg + 1]);
        return 1;
    }
    return 0;
}
