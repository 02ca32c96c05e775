// The end of the test in the machine of a class page that qz-server serves: the page carries
// no answer key, so nothing in the examinee's browser can tell a right answer from a wrong
// one. The answers go to the server as they are given (pc_answered), and the server scores
// them with its own key; no result file is written.
#include "driver.h"

void write_results(const char *) {}
