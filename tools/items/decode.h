// Reading a picture file back through the program's own decoder on the emulated PC; the
// program links the headless front end.
#ifndef QZ_ITEMS_DECODE_H
#define QZ_ITEMS_DECODE_H

#include <string>

#include "draw.h"

// The 320 x 200 ink mask (colour not 0) the program shows for a file; false when the file
// cannot be opened.
bool program_decode(const std::string &path, canvas &out);

#endif
