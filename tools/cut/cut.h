// Writing pictures in the run-length encoded CUT format that the program reads: a header of
// width, height and a reserved word, then per row a length word, packets, and a 0 byte.
// Only standard packets are written: literals of 1 to 127 bytes (count n, n values) and runs
// of 1 to 127 (count 80h + n, one value), never the count 80h.
#ifndef QZ_CUT_H
#define QZ_CUT_H

#include <stdint.h>

#include <string>
#include <vector>

// One row of pixel values, encoded with its length word.
std::vector<uint8_t> cut_row(const uint8_t *values, int width);

// A whole picture of width x height values, row by row, top row first.
std::vector<uint8_t> cut_picture(const std::vector<uint8_t> &values, int width, int height);

// Writes a picture file of width x height values, as cut_picture encodes them; false when it
// cannot.
bool cut_write(const std::string &path, const std::vector<uint8_t> &values, int width, int height);

#endif
