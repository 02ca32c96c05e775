#include <stdio.h>
#include <stdlib.h>

#include "pc/host/host.h"

// The benchmarks' front end: nothing is shown, no key is ever read, and the system never
// ends the program while a picture is decoded.
void front_mode(uint8_t) {}

void front_key_wait() {}

void front_exit(uint8_t status)
{
    fprintf(stderr, "bench: the system ended the program with status %d\n", status);
    exit(120);
}
