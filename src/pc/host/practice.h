// The practice before the test: a demonstration and practice items of six options, drawn by
// the item generator as pictures of their own (P1.CUT to P3.CUT, never counted among the
// sixty, never in the answer key) and given on the emulated PC through the system's own
// decoder and marker loop (practice.cpp). The first is the demonstration: the front end types
// its keys to show how an answer is given.
#ifndef QZ_PRACTICE_H
#define QZ_PRACTICE_H

#include <stdint.h>

const int16_t practice_count = 3;
const int16_t practice_options = 6;
// The right option of each practice item, as the digits '1' to '6'.
const char practice_key[practice_count + 1] = "352";
// The tries a practice item is given before the next: a wrong first answer earns a second.
const int16_t practice_tries = 2;

// "P1.CUT" to "P3.CUT" (k from 0), terminated, into a buffer of at least 7 characters.
inline char *practice_file_name(int16_t k, char *buffer)
{
    const char name[] = "P1.CUT";
    for (int16_t i = 0; i < int16_t(sizeof name); i++)
        buffer[i] = name[i];
    buffer[1] = char('1' + k);
    return buffer;
}

// Gives practice items first to last: each is drawn, answered with the keys the system reads,
// and told to the front end (front_practice); a wrong answer is tried once more. Esc ends the
// program with status 1, as at an item of the test. A picture that cannot be opened is
// skipped: the practice is a help, and the test's own pictures are checked by the test.
void run_practice(int16_t first, int16_t last);

// The front end's part: a practice item's answer (its try from 1), the time from its first
// key wait to the Enter, and whether it is right. Returns when the examinee may go on.
void front_practice(int16_t k, int16_t option, int16_t tries, int64_t ms, bool right);

#endif
