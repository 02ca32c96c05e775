// The shape of the test and the program's exit statuses: what the system, the PCs and the
// tools all go by.
#ifndef QZ_H
#define QZ_H

#include <stdint.h>

// Sixty items in five series, A to E, of twelve each.
const int16_t item_count = 60;
const int16_t series_count = 5;
const int16_t series_items = 12;

// The items of series A and B (0 to 23) offer six options, those of C to E eight (answers.h's
// option_count), in two rows of half that many. Item 33 (C10) has its eight options in a
// layout of its own.
const int16_t six_option_items = 24;
const int16_t wide_item = 33;

const uint8_t status_done = 0;          // all sixty answered and the result file written
const uint8_t status_abandoned = 1;     // Esc while an answer was being chosen
const uint8_t status_no_picture = 2;    // an item picture file cannot be opened
const uint8_t status_no_result = 3;     // the result file cannot be written
const uint8_t status_mono = 7;          // the display cannot show graphics

#endif
