// The description of an item: its cells (each a set of attribute values), the rules that
// govern them, the attributes the options vary with their right and alternative values, and
// the options themselves. The pictures are drawn from these descriptions, and the checks
// reason about them.
#ifndef QZ_ITEMS_ITEM_H
#define QZ_ITEMS_ITEM_H

#include <stdint.h>

#include <array>
#include <vector>

#include "draw.h"

// What a cell's values mean. A figure cell: shape, size (the height in pixels), fill, count,
// pose, place, inner mark and whether a count stands in a row, and for the wide item a second
// figure to the right. A stroke cell: the stroke set. A pattern (series A): its kind and
// parameters.
enum field {
    f_shape, f_size, f_fill, f_count, f_pose, f_place, f_mark, f_in_a_row,
    f_shape2, f_size2, f_fill2, f_count2, f_pose2,
    f_strokes,
    f_pattern, f_p1, f_p2, f_p3, f_p4, f_p5,
    field_count
};

enum shape_kind { circle, square, triangle, diamond, ell, flag, no_shape };
enum mark_kind { no_mark, dot, ring, plus_mark };

// Fill values in order of density, so that a fill can progress.
enum fill_value { open_fill, striped_fill, full_fill };
const fill_style fill_styles[3] = {outline, stripes, solid};

// How a value changes: by adding (sizes, counts, places, fill densities), by name only
// (shapes, marks), or as a pose: a reflection then quarter turns clockwise.
enum value_kind { nominal, ordinal, pose_value };

struct attribute {
    field f;
    value_kind kind;
    uint16_t group = 0;   // for strokes: the strokes that the attribute covers; 0 for all
};

enum rule_kind {
    constant,              // the same everywhere
    same_in_rows,          // the same along each row, another in each row
    same_in_columns,       // the same down each column
    progression_rows,      // a step from cell to cell along each row
    progression_both,      // a step along the rows and another down the columns
    progression_columns,   // a step down each column
    distribution,          // each row and each column holds the same three values
    analogy,               // the second cell is to the first as the fourth to the third
    continues,             // the hole continues the panel's stripes
    continues_lattice,     // the hole continues a lattice, across and down
    changes_across,        // the hole continues a pattern that changes across the panel
    mirrors,               // the hole completes a mirror-symmetric figure
    along_diagonals,       // the hole continues a lattice along one diagonal or the other
    unite,                 // third column: first OR second
    subtract,              // third column: first AND NOT second
    intersect,             // third column: first AND second
    exclude,               // third column: first XOR second
};

struct rule {
    rule_kind kind;
    attribute attr;
    int step = 0;          // progressions: along the rows
    int step2 = 0;         // progression_both: down the columns
};

struct cell {
    std::array<int, field_count> v;
};

enum layout_kind { panel_layout, pair_layout, grid_layout, wide_layout };

struct item {
    int index = 0;                        // 0 to 59
    layout_kind layout = grid_layout;
    int rows = 3, cols = 3;
    int cell_w = 26;                      // a 3 x 3 problem's cells: 26 x 21, or wider
    std::vector<cell> problem;            // row by row; the last is the hole, its value the answer
    std::vector<rule> rules;              // one per varied attribute, in order
    std::vector<std::vector<int>> levels; // per rule: the right value, then the alternatives
    std::vector<cell> options;            // in option order
    int answer = 0;                       // 1-based option number, from the program's key
    int parts = 1;                        // figures or strokes per cell
    int hole_x = 0, hole_y = 0;           // series A: the hole's place in the panel
};

// Series A's panel and the size of its hole.
const box panel_box = {88, 12, 144, 64};
const int hole_width = 44;
const int hole_height = 24;

// A pose is a reflection (bit 2) followed by quarter turns clockwise (bits 0 and 1): the map
// p -> R^turns M^mirror p. compose_pose(a, b) is the pose of a after b.
int compose_pose(int a, int b);
int inverse_pose(int a);

// The operations a reader of a combination item might try on two stroke sets.
enum operation {
    union_of,
    first_minus_second,
    second_minus_first,
    intersection,
    exclusive_or,
    operation_count
};
int combine(operation op, int a, int b);
// The operation of a combination rule (unite, subtract, intersect, exclude).
operation operation_of(rule_kind kind);

int value_of(const cell &c, const attribute &a);
void set_value(cell &c, const attribute &a, int value);

// True when the problem, its hole filled with the candidate, obeys the rule.
bool rule_holds(const item &it, const rule &r, const cell &candidate);

// The rules a reader might see on one attribute of a 3 x 3 problem.
std::vector<rule> readings(const attribute &a);

// Any two options differ in at least this many pixels, and each distractor from the answer
// by at least this much as a person sees it (visible_difference).
// A whole stroke of series E, the least that one sees at a glance, is 12 pixels or more.
const int least_difference = 12;
const int least_visible = 12;

// A distractor that differs from the answer only in a figure's place or size differs by a
// step seen at a glance: its ink stands at least least_step pixels away, more than the width
// of a figure of a 3 x 3 cell, so that in a wide cell it stands at the other end and not one
// place over (a shift of half a figure, and then of one place in three, was compared rather
// than seen), or is at least 7/5 as high (sizes 7, 11, 15 are not three steps of one
// attribute; 15 beside 11 is measured).
const int least_step = 14;
const int size_ratio_num = 7, size_ratio_den = 5;

// Stripes every third row read as hatching on a circle or a square at least 9 high (two
// stripes inside the outline); a figure with corners that narrow to a point needs three, or
// its tips break into fragments. A mark on a solid or striped figure stands in a window of
// paper, and the figure must be 15 high for the fill to show around it (so that in the 21
// rows of a 3 x 3 cell a mark goes on outlines only).
const int least_striped_round = 9;
const int least_striped = 11;
const int least_marked = 15;

// The sixty items, answers placed as the program's key says.
std::vector<item> build_items();

// The picture of an item.
canvas draw_item(const item &it);

// The content's box of a problem cell (inside its one-pixel grid lines); not for series A.
box problem_cell(const item &it, int r, int c);

// Where an option is drawn: its frame, and the content inside the frame.
box option_frame(const item &it, int option);
box option_content(const item &it, int option);

// Rises with an item's difficulty: the kinds of its rules, the directions they run, how many
// attributes change at once, the parts per cell, two figures of a cell that each change by
// rules of their own (the more so in one attribute of both), and how close the nearest
// distractor comes to the answer in the picture.
int complexity(const item &it, const canvas &picture);

#endif
