// What the five series' files share: the attributes by name, figures and stroke cells as cell
// values, the layouts of a problem, and the drawing of an item's options until it has no
// fault.
#ifndef QZ_ITEMS_SERIES_H
#define QZ_ITEMS_SERIES_H

#include <functional>
#include <string>
#include <vector>

#include "figures.h"
#include "item.h"
#include "rng.h"

namespace series {

const attribute shape_of{f_shape, nominal};
const attribute size_of{f_size, ordinal};
const attribute fill_of{f_fill, ordinal};
const attribute count_of{f_count, ordinal};
const attribute pose_of{f_pose, pose_value};
const attribute place_of{f_place, ordinal};
const attribute mark_of{f_mark, nominal};
const attribute fill2_of{f_fill2, ordinal};
const attribute pose2_of{f_pose2, pose_value};
const attribute shape2_of{f_shape2, nominal};

// Poses: quarter turns clockwise, and the mirror image (left to right) of the upright figure.
const int upright = 0, mirrored = 4;

// Places in a cell: three across by three down.
enum place_value {
    top_left,
    top,
    top_right,
    left,
    middle,
    right,
    bottom_left,
    bottom,
    bottom_right
};

struct figure {
    int shape = circle;
    int size = 13;   // height in pixels
    int fill = open_fill;
    int count = 1;
    int pose = upright;
    int place = middle;
    int mark = no_mark;
    bool in_a_row = false;   // a count side by side rather than in a cluster
};

cell blank();
cell fig(const figure &f);
// The wide item's second figure, to the right of the first.
cell beside(cell c, const figure &f);
cell strokes(int set);

// A rule and the alternative values its attribute takes in the distractors.
struct varied {
    rule r;
    std::vector<int> instead;
};
varied vary(rule r, std::vector<int> instead);

// Why an item cannot be used; empty when it can.
std::string fault(const item &it);

// An item drawn once, the next of its series: any fault is the description's and stops
// the build.
void fixed(std::vector<item> &out, item it, const std::vector<varied> &vs);

// An item with chance in it, the next of its series: drawn again until it has no fault. A
// draw that leaves no varied attributes was unusable from the start. The seed is the
// item's own, so that items can change places without being drawn anew.
void drawn(std::vector<item> &out, int seed,
           const std::function<item(rng &, std::vector<varied> &)> &make);

struct hole {
    int x, y;   // in the panel
};
item panel(cell p, hole h, int parts = 1);

struct pair_cells {
    cell first, second, third, fourth;
};
item pair(const pair_cells &cells, int parts = 1);

struct grid_shape {
    int parts = 1;         // figures or strokes per cell
    int cell_width = 26;
    layout_kind layout = grid_layout;
};
item grid(const std::function<cell(int, int)> &f, grid_shape shape = {});

// The two orthogonal Latin squares of order three.
int latin(int square, int r, int c);
std::vector<int> shuffled(rng &g, std::vector<int> v);
// Another value of the answer's row, as a distractor's.
int other_in_row(rng &g, const std::vector<int> &values, int square);
// Three of the four quarter turns.
std::vector<int> three_poses(rng &g);
// The three marks in a shuffled order.
std::vector<int> three_marks(rng &g);

void series_a(std::vector<item> &out);
void series_b(std::vector<item> &out);
void series_c(std::vector<item> &out);
void series_d(std::vector<item> &out);
void series_e(std::vector<item> &out);

}

#endif
