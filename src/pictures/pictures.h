// Item picture files: their names, and the decoding of one run-length encoded picture onto
// the mode-4 screen.
#ifndef QZ_PICTURES_H
#define QZ_PICTURES_H

#include <stdint.h>

#include "../qz.h"

// Writes the item's file name ("A1.CUT" to "E12.CUT"), terminated, into a buffer of at
// least 8 characters and returns the buffer.
char *item_file_name(int16_t item, char *buffer);

// Decodes a picture from a file opened with pc_file_open, XOR-plotting its odd pixels in colour 1.
// The screen must be in mode 4. A file that ends early stops the drawing where it ends;
// pixels beyond column 319 or row 199 are dropped. The file stays open.
void draw_picture(int16_t stream);

#endif
