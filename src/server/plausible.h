// Whether a part of a sitting could have come from a person at a class page: the times it
// gives, by the server's own clock, and the outcome its answers allow. The part's reader has
// checked its shape already; this checks what a forged part gets right in shape alone.
#ifndef QZ_SERVER_PLAUSIBLE_H
#define QZ_SERVER_PLAUSIBLE_H

#include <stdint.h>

#include <string>

#include "store.h"

// How far a page's clock may run ahead of the server's.
const int64_t clock_ahead_ms = 5 * 60 * 1000;

// How long before its opening reaches the server a sitting may have begun: a page offline
// for the rest of a school day still sends its sittings, a replay of last month's does not.
const int64_t opening_late_ms = 24 * 60 * 60 * 1000;

// "" when the part could be a person's at `now` (milliseconds since 1970 UTC, the server's
// clock), else what could not be, in words for the page and the log.
std::string implausible(const part &p, int64_t now);

#endif
