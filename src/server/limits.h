// What one client may cost the server, each limit named once. Every limit that acts says so
// in the log, at most a few lines a second for each (log_limited).
#ifndef QZ_SERVER_LIMITS_H
#define QZ_SERVER_LIMITS_H

#include <stddef.h>
#include <stdint.h>

// The request's head: its first line, each header line, how many headers, all of it. A
// page's largest head is under 2 KB; a browser's cookies and languages stay well within.
const size_t max_request_line = 4096;    // 414 past it
const size_t max_header_line = 8192;     // 431 past any of these
const size_t max_headers = 64;
const size_t max_head = 16384;

// A request's body, chunked or not: the largest part of a record a page sends, a whole
// sitting's, is about 5 KB, a sign-in form smaller still (413 past it).
const size_t max_body = 64 * 1024;

// A request, from its first byte (or from the connection's start: the TLS handshake
// included) to its last, has this long; the reply as long again to be taken.
const int request_seconds = 10;

// A connection between requests stays open this long, and for this many requests; the
// Keep-Alive header says both.
const int idle_seconds = 5;
const int max_requests = 100;

// Connections open at once, and from one address (a classroom behind one address is rarely
// more than a few dozen browsers, each with a few connections). Past either the reply is 503
// and the connection closes. The whole cap is lowered to what the descriptor limit leaves
// beside reserve_descriptors (the databases' connections, the log, the listening socket).
const size_t max_connections = 20000;
const size_t max_per_address = 256;
const size_t reserve_descriptors = 64;
// Connections being turned away at once; past it they are closed without a word.
const size_t max_refusing = 1024;

// Work that may block (the database's reads for the examiner, a password's hash) runs on
// these few threads, at most this many waiting for them (503 past it).
const int worker_threads = 4;
const size_t max_waiting_work = 64;

// Argon2id takes 64 MiB a hash: this many at once, the others waiting up to hash_wait_ms for
// a turn, then 503.
const int max_hashing = 2;
const int hash_wait_ms = 2000;

// Wrong passwords: after free_failures from an account or an address, each next failure
// doubles the wait before another try (from one second, up to max_delay_seconds). Addresses
// remembered at once, the oldest forgotten first.
const int free_failures = 3;
const int max_delay_seconds = 15 * 60;
const size_t max_failing_addresses = 10000;

// The sittings that the audit log's rows of views already name, as one server remembers them
// so as not to write them again at every poll of the live list: forgotten whole at this many.
const size_t max_shown_remembered = 100000;

// The most sittings one answer of the examiner's list holds: its page asks for fewer.
const int64_t list_most = 5000;

// A kind of log line written this many times a second at most; the rest are counted.
const int log_lines_per_second = 5;

// PostgreSQL: connections of one server for the pages (beside the writer's and the
// checkpointer's), closed after this long unused; how long to wait for a free one, to
// connect, and for a statement.
const size_t max_pool = 8;
const int pool_idle_seconds = 60;
const int pool_wait_ms = 2000;
const int connect_seconds = 5;
const int statement_ms = 5000;
// A migration rewrites every sitting of a town's database, which takes minutes.
const int migration_ms = 3600 * 1000;

#endif
