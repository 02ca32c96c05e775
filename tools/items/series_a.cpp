// Series A: a panel of a pattern with a hole, and six crops of its family.
#include "series.h"

namespace series {

namespace {

// The patterns of series A, each with its parameters by name, and the attributes that they
// are as values of a cell.
cell pattern_cell(int kind, int p1, int p2, int p3, int p4, int p5 = 0)
{
    cell c = blank();
    c.v[f_pattern] = kind;
    c.v[f_p1] = p1;
    c.v[f_p2] = p2;
    c.v[f_p3] = p3;
    c.v[f_p4] = p4;
    c.v[f_p5] = p5;
    return c;
}

enum orientation { vertical, horizontal, rising, falling };

struct stripes {
    int orientation, period, thickness, phase = 0;
};
namespace stripe {
const attribute orientation{f_p1, nominal}, period{f_p2, ordinal}, thickness{f_p3, ordinal};
}
cell pattern(const stripes &p)
{
    return pattern_cell(pattern_stripes, p.orientation, p.period, p.thickness, p.phase);
}

// A broad stripe, and in the middle of the gap nothing, a thin stripe or two.
enum second_stripe { no_stripe, thin_stripe, two_thin_stripes };
struct two_stripes {
    int orientation, period, second, phase = 0;
};
namespace two_stripe {
const attribute second{f_p3, nominal};
}
cell pattern(const two_stripes &p)
{
    return pattern_cell(pattern_two_stripes, p.orientation, p.period, p.second, p.phase);
}

enum bond { running_bond, stacked_bond };
struct bricks {
    int bond, length, course;
};
namespace brick {
const attribute bond{f_p1, nominal}, length{f_p2, ordinal};
}
cell pattern(const bricks &p)
{
    return pattern_cell(pattern_bricks, p.bond, p.length, p.course, 0);
}

// The dark checks solid, or hatched every third row.
struct checks {
    int phase, width, hatched = 0;
};
namespace check {
const attribute width{f_p2, ordinal}, hatched{f_p3, nominal};
}
cell pattern(const checks &p)
{
    return pattern_cell(pattern_checks, p.phase, p.width, p.hatched, 0);
}

enum sense { wider_to_the_right, narrower_to_the_right };
// Which of the lines, columns or rows of a pattern draw theirs otherwise: thick lines, squares
// in the place of dots, hollow squares in the place of solid ones.
enum other_ones { no_other_ones, odd_ones, even_ones };
struct widening_gaps {
    int gap, change, sense, line_x;   // gap: right of the line at line_x
    int thick = no_other_ones;
};
namespace gaps {
const attribute gap{f_p1, ordinal}, sense{f_p3, nominal};
}
cell pattern(const widening_gaps &p)
{
    return pattern_cell(pattern_widening_gaps, p.gap, p.change, p.sense, p.line_x, p.thick);
}

enum rows_of_rings { rings_in_odd_rows, rings_in_even_rows };
struct growing_dots {
    int height, growth, rings, column;   // height: in that column
    int squares = no_other_ones;
};
const attribute other_ones_of{f_p5, nominal};
namespace growing {
const attribute height{f_p1, ordinal}, rings{f_p3, nominal}, down{f_p3, ordinal};
}
cell pattern(const growing_dots &p)
{
    return pattern_cell(pattern_growing_dots, p.height, p.growth, p.rings, p.column, p.squares);
}

struct growing_squares {
    int height, across, down, column;   // height: in that column of the second row
    int hollow = no_other_ones;
};
cell pattern(const growing_squares &p)
{
    return pattern_cell(pattern_growing_squares, p.height, p.across, p.down, p.column,
                        p.hollow);
}

struct ring_contour {
    int radius, contours, centre_x;
};
struct diamond_contour {
    int half_height, contours, centre_x;
};
namespace contour {
const attribute size{f_p1, ordinal}, contours{f_p2, nominal};
}
cell pattern(const ring_contour &p)
{
    return pattern_cell(pattern_ring, p.radius, p.contours, p.centre_x, 0);
}
cell pattern(const diamond_contour &p)
{
    return pattern_cell(pattern_diamond, p.half_height, p.contours, p.centre_x, 0);
}

enum partner { mirror_image, copy, half_turn };
struct mirror_figure {
    int partner, partner_size, size, distance;
};
namespace mirror {
const attribute partner{f_p1, nominal}, partner_size{f_p2, ordinal};
}
cell pattern(const mirror_figure &p)
{
    return pattern_cell(pattern_mirror, p.partner, p.partner_size, p.size, p.distance);
}

// Figures whose shape and fill keep to diagonals: the phases of the two, and their height.
struct diagonal_lattice {
    int shapes, fills, size;
};
namespace diagonal {
const attribute shapes{f_p1, nominal}, fills{f_p2, nominal};
}
cell pattern(const diagonal_lattice &p)
{
    return pattern_cell(pattern_diagonals, p.shapes, p.fills, p.size, 0);
}

}

void series_a(std::vector<item> &out)
{
    // Stripes: which way they run, how far apart, and in what order two kinds come.
    // An answer in the middle of three sizes or spacings is what a reader of the options alone
    // picks, so the second item's spacing has two values and its direction three: the series
    // then has four items of three graded levels, and no answer in their middle.
    fixed(out,
          panel(pattern(stripes{.orientation = vertical, .period = 12, .thickness = 4}),
                {.x = 50, .y = 20}),
          {vary({.kind = continues, .attr = stripe::orientation}, {horizontal, rising}),
           vary({.kind = continues, .attr = stripe::thickness}, {8})});
    fixed(out,
          panel(pattern(stripes{.orientation = rising, .period = 7, .thickness = 3}),
                {.x = 62, .y = 26}),
          {vary({.kind = continues, .attr = stripe::period}, {21}),
           vary({.kind = continues, .attr = stripe::orientation}, {falling, horizontal})});
    fixed(out,
          panel(pattern(two_stripes{.orientation = vertical, .period = 16, .second = thin_stripe}),
                {.x = 44, .y = 18}),
          {vary({.kind = continues, .attr = stripe::orientation}, {horizontal}),
           vary({.kind = continues, .attr = two_stripe::second}, {no_stripe, two_thin_stripes})});
    // Lattices: checks, bricks; each across and down.
    fixed(out, panel(pattern(checks{.phase = 0, .width = 12}), {.x = 48, .y = 20}, 2),
          {vary({.kind = continues_lattice, .attr = check::hatched}, {1}),
           vary({.kind = continues_lattice, .attr = check::width}, {6, 8})});
    fixed(out,
          panel(pattern(bricks{.bond = running_bond, .length = 18, .course = 8}),
                {.x = 56, .y = 20}, 2),
          {vary({.kind = continues_lattice, .attr = brick::bond}, {stacked_bond}),
           vary({.kind = continues_lattice, .attr = brick::length}, {7, 11})});
    // Large mirror-symmetric figures that run through the hole: a diamond, a ring, a figure of
    // parts mirrored about an axis.
    fixed(out,
          panel(pattern(diamond_contour{.half_height = 30, .contours = 2, .centre_x = 66}),
                {.x = 72, .y = 20}, 2),
          {vary({.kind = mirrors, .attr = contour::contours}, {1}),
           vary({.kind = mirrors, .attr = contour::size}, {40, 50})});
    fixed(out,
          panel(pattern(ring_contour{.radius = 20, .contours = 2, .centre_x = 64}),
                {.x = 76, .y = 20}, 2),
          {vary({.kind = mirrors, .attr = contour::contours}, {1}),
           vary({.kind = mirrors, .attr = contour::size}, {28, 36})});
    fixed(out,
          panel(pattern(mirror_figure{
                    .partner = mirror_image, .partner_size = 15, .size = 15, .distance = 22}),
                {.x = 84, .y = 36}, 3),
          {vary({.kind = mirrors, .attr = mirror::partner}, {copy, half_turn}),
           vary({.kind = mirrors, .attr = mirror::partner_size}, {11})});
    // Patterns that change across the panel, each of three attributes at once: the part of the
    // change that the hole shows, which way it runs, and which lines, rows or columns are
    // drawn otherwise, so that the answer is no level of a graded set and no crop of the panel
    // at another place.
    fixed(out,
          panel(pattern(widening_gaps{.gap = 9,
                                      .change = 2,
                                      .sense = wider_to_the_right,
                                      .line_x = 62,
                                      .thick = odd_ones}),
                {.x = 60, .y = 20}),
          {vary({.kind = changes_across, .attr = gaps::sense}, {narrower_to_the_right}),
           vary({.kind = changes_across, .attr = other_ones_of}, {even_ones}),
           vary({.kind = changes_across, .attr = gaps::gap}, {13})});
    fixed(out,
          panel(pattern(growing_dots{.height = 9,
                                     .growth = 2,
                                     .rings = rings_in_odd_rows,
                                     .column = 3,
                                     .squares = odd_ones}),
                {.x = 60, .y = 18}, 2),
          {vary({.kind = changes_across, .attr = growing::rings}, {rings_in_even_rows}),
           vary({.kind = changes_across, .attr = other_ones_of}, {even_ones}),
           vary({.kind = changes_across, .attr = growing::height}, {13})});
    fixed(out,
          panel(pattern(growing_squares{
                    .height = 5, .across = 1, .down = 2, .column = 2, .hollow = even_ones}),
                {.x = 36, .y = 24}, 3),
          {vary({.kind = changes_across, .attr = growing::down}, {-2}),
           vary({.kind = changes_across, .attr = other_ones_of}, {odd_ones}),
           vary({.kind = changes_across, .attr = growing::height}, {9})});
    // A lattice of figures whose shape keeps to one diagonal and fill to the other: each
    // distractor continues the panel along one diagonal and breaks it along the other.
    fixed(out,
          panel(pattern(diagonal_lattice{.shapes = 0, .fills = 0, .size = 9}),
                {.x = 66, .y = 24}, 4),
          {vary({.kind = along_diagonals, .attr = diagonal::shapes}, {1, 15}),
           vary({.kind = along_diagonals, .attr = diagonal::fills}, {1})});
}

}
