// A front end that shows nothing and has no keys, for programs that only decode pictures on
// the emulated PC (the item tools, the benchmarks). The system never ends the program while
// it decodes, so an end is an error of the program that uses it.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include "host.h"

void front_mode(uint8_t) {}

void front_key_wait() {}

int64_t front_ms()
{
    return 0;
}

void front_answer(int16_t, int16_t, int64_t) {}

void front_exit(uint8_t status)
{
    fprintf(stderr, "%s: the system ended the program with status %d\n",
            program_invocation_short_name, status);
    exit(120);
}
