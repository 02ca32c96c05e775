// qz_replay in a build without records (QZ_RECORDS off): -r is refused.
#include <stdio.h>
#include <stdlib.h>

#include "replay.h"

void record_begin(const char *, const char *, const char *, const char *)
{
    fprintf(stderr, "qz_replay: this build keeps no records (configure it with QZ_RECORDS on)\n");
    exit(tool_failed);
}

void record_answer_given(int16_t, int16_t, int64_t) {}

void record_end(uint8_t) {}
