// make_practice: writes the practice pictures P1.CUT to P3.CUT into a folder: analogies of
// two pairs, easier than A1, each with one change that a child sees at a glance (a shape, a
// size, a fill), six options in the layout of series A and B. The first is the
// demonstration's. They are not items of the test: never counted, never in its answer key.
//
//   make_practice FOLDER
#include <stdio.h>

#include <string>

#include "cut/cut.h"
#include "item.h"
#include "practice.h"

namespace {

// The middle of a cell's three-by-three places.
const int centre_place = 4;
// The options' figures are this size unless a size is what changes.
const int usual = 15;

cell figure_cell(int shape, int fill = open_fill, int size = usual)
{
    cell c;
    c.v.fill(0);
    c.v[f_shape] = shape;
    c.v[f_size] = size;
    c.v[f_fill] = fill;
    c.v[f_count] = 1;
    c.v[f_place] = centre_place;
    c.v[f_shape2] = no_shape;
    c.v[f_count2] = 1;
    return c;
}

struct practice_item {
    cell first, second, third;
    cell right;
    cell wrong[practice_options - 1];
};

item described(int k, const practice_item &p)
{
    item it;
    it.index = 0;   // of the six-option layout
    it.layout = pair_layout;
    it.rows = 2;
    it.cols = 2;
    it.problem = {p.first, p.second, p.third, p.right};
    it.answer = practice_key[k] - '0';
    int next = 0;
    for (int o = 1; o <= practice_options; o++)
        it.options.push_back(o == it.answer ? p.right : p.wrong[next++]);
    return it;
}

}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: make_practice FOLDER\n");
        return 2;
    }
    const practice_item items[practice_count] = {
        // A circle is to a circle as a square to a square.
        {figure_cell(circle), figure_cell(circle), figure_cell(square), figure_cell(square),
         {figure_cell(circle), figure_cell(triangle), figure_cell(diamond), figure_cell(flag),
          figure_cell(ell)}},
        // Small to large, the filled square too.
        {figure_cell(circle, full_fill, 7), figure_cell(circle, full_fill),
         figure_cell(square, full_fill, 7), figure_cell(square, full_fill),
         {figure_cell(square, full_fill, 7), figure_cell(square), figure_cell(circle, full_fill),
          figure_cell(triangle, full_fill, 7), figure_cell(diamond)}},
        // Open to filled.
        {figure_cell(triangle), figure_cell(triangle, full_fill), figure_cell(diamond),
         figure_cell(diamond, full_fill),
         {figure_cell(diamond), figure_cell(triangle, full_fill), figure_cell(circle),
          figure_cell(square, full_fill), figure_cell(diamond, striped_fill, 7)}},
    };
    for (int16_t k = 0; k < practice_count; k++) {
        canvas picture = draw_item(described(k, items[k]));
        char name[8];
        std::string path = std::string(argv[1]) + "/" + practice_file_name(k, name);
        if (!cut_write(path, picture.pixels, picture.width, picture.height)) {
            fprintf(stderr, "make_practice: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
