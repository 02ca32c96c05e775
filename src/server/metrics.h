// The server's counts and times, for /metrics in Prometheus's text format. Each is fed where
// it happens: the requests by the HTTP layer, the parts of records by the examinees' side,
// the commits by the store, the connections and the limits by the connection layer. None
// holds a name, an answer or an address: the labels are routes, statuses and reasons of a
// fixed few.
#ifndef QZ_SERVER_METRICS_H
#define QZ_SERVER_METRICS_H

#include <string>

#include "store.h"

// A request answered: its route (one of a fixed few, taken from the path), its status, and
// the seconds from its headers read to its answer.
void metrics_request(const std::string &path, int status, double seconds);

// A part of a record acknowledged (stored now, or stored before), counted as what it holds:
// a beginning (open: a sitting without answers yet), its answers, its end (close). Or a part
// refused and why: a few words of lower case and underscores, as "conflict".
void metrics_acknowledged(const part &p);
void metrics_refused(const char *reason);

// A transaction of the writer: its seconds and parts of records, committed or failed.
void metrics_commit(double seconds, size_t parts, bool committed);

// A connection opened or closed; a limit that acted on one (its name, as "idle_time").
void metrics_connection(bool opened);
void metrics_limit(const char *limit);

// Everything counted, in Prometheus's text exposition format.
std::string metrics_text();

#endif
