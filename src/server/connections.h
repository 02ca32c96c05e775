// The server's connections on Boost.Beast over Asio: a fixed number of threads whatever the
// number of connections, every limit of limits.h, TLS when a certificate is given.
#ifndef QZ_SERVER_CONNECTIONS_H
#define QZ_SERVER_CONNECTIONS_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "http.h"

struct listener;

struct serving_options {
    std::string host;
    int port = 0;                     // 0: a free one; set to the one taken
    std::string cert, key;            // PEM files: HTTPS; empty: HTTP
    std::vector<std::string> names;   // Host names taken beside the address literals
    std::string origin;               // the origin the examiner's forms come from, or ""
    // Addresses without a cap of their own (a trusted proxy's, which carries many clients).
    std::function<bool(const std::string &)> uncapped;
    size_t descriptors = 0;           // set: the descriptor limit, raised to the hard one
    size_t connections = 0;           // set: the connections taken at once
};

struct listener_free {
    void operator()(listener *l) const;
};
using listener_ptr = std::unique_ptr<listener, listener_free>;

// Raises the descriptor limit, readies TLS and binds the address; null, with `error` and
// `what_failed` ("tls" or "listen") saying why, when it cannot.
listener_ptr listen_on(serving_options &o, routes &r, std::string &error,
                       std::string &what_failed);

// Serves until stop() is called (from any thread); then every connection ends at once.
void serve_until_stopped(listener &l);
void stop(listener &l);

#endif
