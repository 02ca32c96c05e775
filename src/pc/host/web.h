// What the page's machine (web.cpp) says of a key press the page gives it with web_key: bits
// of its answer, which the page's scripts read through the build's facts (tools/facts.cpp).
#ifndef QZ_WEB_H
#define QZ_WEB_H

const int key_queued = 1;          // the press gave codes
const int key_answers = 2;         // it is a key of the test's own

// The status page_end gives for a sitting the time limit ended: no exit status of the program.
const int time_up_status = 256;

#endif
