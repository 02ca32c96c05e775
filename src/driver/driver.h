// Test administration: the walk through the sixty items and the scoring at the end.
#ifndef QZ_DRIVER_H
#define QZ_DRIVER_H

#include <stdint.h>

#include "../qz.h"

// The correct option of each item, as the digits '1' to '8', in item order; no terminator.
// The machine of a class page served by qz-server is built without it (unscored.cpp).
extern const char answer_key[item_count];

constexpr char result_name[] = "qz_reslt.dat";

// Presents the sixty items, collects the answers, writes the result file and ends the program.
extern "C" [[noreturn]] void run_test();

// Scores the sixty answer digits series by series and writes the result file: five "%2d"
// counts and a 0 byte. An earlier result file is replaced whole; when the new one cannot be
// written, the earlier one stays, a message is written and the program ends with status 3.
// In the machine built without the key it scores nothing and writes nothing.
void write_results(const char *answers);

#endif
