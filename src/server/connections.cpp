// The server's connections. cpp-httplib parses and routes each request; the connection it
// comes on is ours: httplib waits for a connection's next request by polling it every few
// milliseconds, so that a class's browsers, idle between answers, would keep every core
// busy. Here an idle connection sleeps in poll() until a request comes, the time allowed
// runs out, or the server stops.
#include "connections.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <type_traits>

#include "metrics.h"

namespace {

// A connection between two requests stays open this long.
const int idle_ms = 20000;
// A request (or a response) that stalls this long ends its connection.
const int stall_s = 10;

int stop_pipe[2] = {-1, -1};   // written to when the server stops: wakes every idle wait

// Bytes to and from a connection, through TLS or not, with a buffer for httplib's reading
// of a request line by line.
struct stream : httplib::Stream {
    int fd;
    SSL *ssl;
    char buffer[4096];
    size_t at = 0, end = 0;

    stream(int f, SSL *s) : fd(f), ssl(s) {}

    bool buffered() const { return at < end || (ssl && SSL_pending(ssl) > 0); }

    bool is_readable() const override { return true; }
    bool is_writable() const override { return true; }

    ssize_t read(char *p, size_t size) override
    {
        if (at == end) {
            ssize_t n;
            do
                n = ssl ? SSL_read(ssl, buffer, int(sizeof buffer))
                        : recv(fd, buffer, sizeof buffer, 0);
            while (n < 0 && !ssl && errno == EINTR);
            if (n <= 0)
                return -1;
            at = 0;
            end = size_t(n);
        }
        size_t n = std::min(size, end - at);
        memcpy(p, buffer + at, n);
        at += n;
        return ssize_t(n);
    }

    ssize_t write(const char *p, size_t size) override
    {
        if (ssl)
            return SSL_write(ssl, p, int(size));
        ssize_t n;
        do
            n = send(fd, p, size, MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        return n;
    }

    void address(bool remote, std::string &ip, int &port) const
    {
        sockaddr_storage a;
        socklen_t size = sizeof a;
        ip.clear();
        port = 0;
        if ((remote ? getpeername : getsockname)(fd, reinterpret_cast<sockaddr *>(&a), &size) != 0)
            return;
        char text[INET6_ADDRSTRLEN] = "";
        if (a.ss_family == AF_INET) {
            auto *v4 = reinterpret_cast<sockaddr_in *>(&a);
            inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
            port = ntohs(v4->sin_port);
        } else if (a.ss_family == AF_INET6) {
            auto *v6 = reinterpret_cast<sockaddr_in6 *>(&a);
            inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
            port = ntohs(v6->sin6_port);
        }
        ip = text;
    }

    void get_remote_ip_and_port(std::string &ip, int &port) const override
    {
        address(true, ip, port);
    }

    void get_local_ip_and_port(std::string &ip, int &port) const override
    {
        address(false, ip, port);
    }

    int socket() const override { return fd; }
};

// Waits for the next request; false when the time runs out or the server stops.
bool request_comes(const stream &s)
{
    if (s.buffered())
        return true;
    pollfd p[2] = {{s.fd, POLLIN, 0}, {stop_pipe[0], POLLIN, 0}};
    int n;
    do
        n = poll(p, 2, idle_ms);
    while (n < 0 && errno == EINTR);
    if (n == 0)
        metrics_limit("idle_time");
    return n > 0 && !(p[1].revents & POLLIN) && (p[0].revents & POLLIN);
}

// A connection's most requests; then it is closed, and the browser opens another.
const size_t max_requests = 1000;

template <class base>
struct server : base {
    using base::base;

    bool process_and_close_socket(int sock) override
    {
        timeval t = {stall_s, 0};
        setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
        setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
        SSL *ssl = nullptr;
        bool ok = true;
        if constexpr (std::is_same_v<base, httplib::SSLServer>) {
            ssl = SSL_new(this->ssl_context());
            ok = ssl && SSL_set_fd(ssl, sock) == 1 && SSL_accept(ssl) == 1;
        }
        stream s(sock, ssl);
        metrics_connection(true);
        for (size_t left = max_requests; ok && left > 0 && this->svr_sock_ != -1; left--) {
            if (!request_comes(s))
                break;
            bool closed = false;
            ok = this->process_request(s, left == 1, closed, nullptr) && !closed;
            if (ok && left == 1)
                metrics_limit("requests_per_connection");
        }
        metrics_connection(false);
        if (ssl) {
            SSL_shutdown(ssl);
            SSL_free(ssl);
        }
        shutdown(sock, SHUT_RDWR);
        close(sock);
        return true;
    }
};

}

std::unique_ptr<httplib::Server> make_server(const std::string &cert, const std::string &key)
{
    if (stop_pipe[0] < 0 && pipe2(stop_pipe, O_CLOEXEC) != 0)
        return nullptr;
    if (cert.empty())
        return std::make_unique<server<httplib::Server>>();
    return std::make_unique<server<httplib::SSLServer>>(cert.c_str(), key.c_str());
}

void stop_connections()
{
    char one = 1;
    ssize_t n = write(stop_pipe[1], &one, 1);
    (void)n;
}
