// The record of a qz_replay sitting (-r), which a build has where it has records
// (replay_record.cpp) and refuses where it has none (replay_unrecorded.cpp).
#ifndef QZ_REPLAY_H
#define QZ_REPLAY_H

#include <stdint.h>

// The tool's own exit status, when it cannot go on.
const int tool_failed = 120;

// Begins the record, for the examinee given, in the new file `path`; ends the tool when it
// cannot.
void record_begin(const char *path, const char *name, const char *group, const char *birth);

// Records an answer (after record_begin only), and the end of the sitting with its status.
void record_answer_given(int16_t item, int16_t option, int64_t ms);
void record_end(uint8_t status);

#endif
