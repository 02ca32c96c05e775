// The server gives no test itself: it links the system for the key, the item names and the
// option counts, whose objects name the emulated PC and so its front end. This one is never
// called.
#include <stdlib.h>

#include "../pc/host/host.h"

void front_mode(uint8_t) {}
void front_key_wait() {}
int64_t front_ms() { return 0; }
void front_answer(int16_t, int16_t, int64_t) {}
void front_exit(uint8_t) { abort(); }
