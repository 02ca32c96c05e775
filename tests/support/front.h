// The unit tests' front end of the emulated PC: it records the video modes set, takes keys
// from a string queued in advance, and turns the end of the program into an exception so
// that a test can look at what happened.
#ifndef QZ_TEST_FRONT_H
#define QZ_TEST_FRONT_H

#include <stdint.h>

#include <string>
#include <vector>

struct program_ended {
    uint8_t status;
};

// Resets the emulated PC to `mode` and queues `keys` as key codes.
void start_pc(const std::string &keys = "", uint8_t mode = 3);

// Whether the whole frame buffer is colour 0.
bool screen_blank();

// The modes set since start_pc, in order.
extern std::vector<int> modes_set;

// The front end's clock, in milliseconds: each wait for a key takes key_wait_ms (both 0 after
// start_pc).
extern int64_t test_clock, key_wait_ms;

// The answers the emulated PC reported since start_pc, with their times.
struct answer_given {
    int16_t item, option;
    int64_t ms;
};
extern std::vector<answer_given> answers_given;

// Runs a piece of the system and returns the status it ended the program with, or -1 when
// it returned.
template <class F> int exit_status(F f)
{
    try {
        f();
    } catch (const program_ended &e) {
        return e.status;
    }
    return -1;
}

#endif
