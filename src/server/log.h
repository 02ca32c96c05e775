// The server's log: one line a start, a stop and an error, on the standard error, where a
// service manager keeps it. It never holds an examinee's name or a password.
#ifndef QZ_SERVER_LOG_H
#define QZ_SERVER_LOG_H

#include <string>

// Writes "qz-server: TEXT" as one line, whole even when threads log at once.
void log_line(const std::string &text);

// As log_line, for a kind of line a client can cause again and again (a refusal, a limit
// that acts): at most log_lines_per_second of a kind, then a count of those left out, so
// that a client cannot fill the disk with the log.
void log_limited(const char *kind, const std::string &text);

#endif
