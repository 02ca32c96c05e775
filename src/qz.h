// The test's facts: its shape, the items' names, the program's exit statuses and the ways a
// sitting ends. The system, the PCs and everything around them go by these; the build turns
// them into the facts of its other languages (tools/facts.cpp), so that this is the one place
// to change them.
#ifndef QZ_H
#define QZ_H

#include <stdint.h>

// Sixty items in five series, A to E, of twelve each.
const int16_t item_count = 60;
const int16_t series_count = 5;
const int16_t series_items = 12;
static_assert(item_count == series_count * series_items, "every series is whole");
constexpr char series_letters[] = "ABCDE";
static_assert(sizeof series_letters == series_count + 1, "a letter a series");

// The items of series A and B (0 to 23) offer six options, those of C to E eight, in two
// rows of half that many. Item 33 (C10) has its eight options in a layout of its own.
const int16_t six_option_items = 24;
const int16_t wide_item = 33;
constexpr int16_t option_count(int16_t item)
{
    return item < six_option_items ? 6 : 8;
}

// Writes an item's name ("A1" to "E12": its series' letter and its number in the series),
// terminated, into a buffer of at least 4 characters; returns the terminating 0.
inline char *item_name(int16_t item, char *p)
{
    int16_t number = item % series_items + 1;
    *p++ = series_letters[item / series_items];
    if (number >= 10)
        *p++ = char('0' + number / 10);
    *p++ = char('0' + number % 10);
    *p = 0;
    return p;
}

const uint8_t status_done = 0;          // all sixty answered and the result file written
const uint8_t status_abandoned = 1;     // Esc while an answer was being chosen
const uint8_t status_no_picture = 2;    // an item picture file cannot be opened
const uint8_t status_no_result = 3;     // the result file cannot be written
const uint8_t status_mono = 7;          // the display cannot show graphics

// How a sitting ended, as a record of it on the host says (the DOS program keeps none), and
// each outcome's name in a record, in the same order.
enum class sitting_outcome {
    running,       // not ended yet: the record is written after every answer
    done,          // sixty answers, the result file written
    abandoned,     // Esc (or the window closed) at an item
    interrupted,   // the program went without ending: a tab closed or reloaded, a crash
    no_picture,    // an item's picture could not be opened
    no_result,     // sixty answers, but the result file could not be written
    no_graphics,   // the display cannot show graphics: no item was reached
    time_up,       // the group's time limit came: the items from the one stopped at not reached
};
constexpr const char *outcome_names[] = {
    "running", "done", "abandoned", "interrupted", "no_picture", "no_result", "no_graphics",
    "time_up",
};
const int16_t outcome_count = sizeof outcome_names / sizeof *outcome_names;
static_assert(int(sitting_outcome::time_up) == outcome_count - 1, "a name an outcome");

#endif
