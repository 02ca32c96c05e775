// The messages a page sends, as JSON objects, one a request:
//
//   {"type": "open", "sitting": ID, "item_set": SHA256, "key": KEY,
//    "examinee": {"name": TEXT, "group": TEXT or null, "birth": "YYYY-MM-DD" or null},
//    "start": UTC, "program": {"name": TEXT, "version": TEXT}}
//   {"type": "answer", "sitting": ID, "item_set": SHA256, "item": 0-59, "option": 1-8,
//    "ms": RESPONSE TIME}
//   {"type": "close", "sitting": ID, "item_set": SHA256, "outcome": OUTCOME, "end": UTC}
//
// ID is a lower-case UUID, SHA256 the item set's identity, KEY the sixty digits of the answer
// key, UTC a time as "2024-05-06T07:08:09.123Z", OUTCOME one of the record's outcomes but
// "running". Nothing else may be in a message.
#ifndef QZ_SERVER_MESSAGES_H
#define QZ_SERVER_MESSAGES_H

#include <string>

#include "store.h"

// Reads a message; "" when it is one, else what is wrong with it (a field's name, never its
// value, so that the log may hold it).
std::string read_message(const std::string &body, message &m);

#endif
