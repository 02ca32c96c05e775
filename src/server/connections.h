// The HTTP(S) server with connections of our own making (connections.cpp says why).
#ifndef QZ_SERVER_CONNECTIONS_H
#define QZ_SERVER_CONNECTIONS_H

#include <httplib.h>

#include <memory>
#include <string>

// A server over plain HTTP, or over HTTPS with the certificate and key (PEM files) given;
// check is_valid() for whether they could be used. Null when it cannot be made.
std::unique_ptr<httplib::Server> make_server(const std::string &cert, const std::string &key);

// Ends every connection that waits for its next request; called as the server stops.
void stop_connections();

#endif
