// The server's connections. Beast parses each request's head and body; before the head goes
// to it, the head's raw bytes are checked here against the limits of limits.h and for what
// RFC 9112 refuses and Beast would take (a folded line, a space before a colon), and after it
// for two lengths or a transfer coding that is not chunked alone. Every connection is a
// chain of asynchronous steps on a strand of its own, on a fixed number of threads; its
// timer runs from the connection's start (the TLS handshake included) or a request's first
// byte, so that a slow client has request_seconds for all of it, however it trickles.
#include "connections.h"

#include <sys/resource.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

#include "limits.h"
#include "log.h"
#include "metrics.h"

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;

struct listener {
    // Declared first, so that the connections that io's end destroys can still count out.
    std::atomic<size_t> refusing{0};
    std::mutex lock;                             // over what follows
    std::map<std::string, size_t> per_address;   // open connections by address
    size_t open = 0, cap = 0;
    size_t descriptors = 0;   // the limit in force

    net::io_context io;
    net::ssl::context tls{net::ssl::context::tls_server};
    bool use_tls = false;
    // The acceptor and its pause are used on a strand of their own, so that stop() never
    // closes the acceptor while another thread starts the next accept on it.
    net::strand<net::io_context::executor_type> accepting{net::make_strand(io)};
    tcp::acceptor acceptor{accepting};
    net::steady_timer pause{accepting};
    routes &table;
    std::vector<std::string> names;
    std::string origin;
    std::function<bool(const std::string &)> uncapped;
    net::thread_pool workers{size_t(worker_threads)};
    std::atomic<size_t> waiting_work{0};

    explicit listener(routes &r) : table(r) {}
};

namespace {

const std::string keep_alive =
    "timeout=" + std::to_string(idle_seconds) + ", max=" + std::to_string(max_requests);

const char refusal_503[] =
    "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 1\r\nContent-Length: 0\r\n"
    "Connection: close\r\n\r\n";

std::string lower(std::string s)
{
    for (char &c : s)
        c = char(tolower(static_cast<unsigned char>(c)));
    return s;
}

// Whether a Host header names this server: an address literal, localhost, this computer's
// name, or a name it was given. A page of another site's name, rebound to our address, is not.
bool host_allowed(const listener &l, const std::string &host)
{
    std::string name = lower(host);
    if (!name.empty() && name[0] == '[')
        return name.find(']') != std::string::npos;
    name = name.substr(0, name.rfind(':'));
    if (name.empty())
        return false;
    if (name.find_first_not_of("0123456789.") == std::string::npos)
        return true;
    if (name == "localhost")
        return true;
    char own[256] = "";
    if (gethostname(own, sizeof own - 1) == 0 && name == lower(own))
        return true;
    for (const std::string &n : l.names)
        if (name == lower(n))
            return true;
    return false;
}

// What the raw head says so far: not yet whole, whole (its length), or refused (a status).
struct head_check {
    size_t length = 0;   // of the whole head, 0 while it is not
    int refuse = 0;
    const char *why = "";
};

head_check check_head(const char *p, size_t size)
{
    head_check c;
    size_t at = 0, lines = 0;
    while (at < size) {
        const char *nl = static_cast<const char *>(memchr(p + at, '\n', size - at));
        size_t end = nl ? size_t(nl - p) : size;
        size_t length = end - at - (end > at && p[end - 1] == '\r');
        size_t most = lines == 0 ? max_request_line : max_header_line;
        if (length > most) {
            c.refuse = lines == 0 ? 414 : 431;
            c.why = lines == 0 ? "a request line over the limit" : "a header over the limit";
            return c;
        }
        if (!nl)
            break;
        if (lines > 0 && length == 0) {
            c.length = end + 1;
            return c;
        }
        if (lines > 0) {
            const char *colon = static_cast<const char *>(memchr(p + at, ':', length));
            if (p[at] == ' ' || p[at] == '\t' || !colon || colon == p + at ||
                colon[-1] == ' ' || colon[-1] == '\t') {
                c.refuse = 400;
                c.why = "a folded header, or one without a name";
                return c;
            }
        }
        if (++lines > max_headers + 1) {
            c.refuse = 431;
            c.why = "more headers than the limit";
            return c;
        }
        at = end + 1;
    }
    if (size > max_head) {
        c.refuse = 431;
        c.why = "a head over the limit";
    }
    return c;
}

// What a parsed head may not hold though Beast takes it: a length given twice or as a list,
// a transfer coding other than chunked alone, two Hosts.
const char *framing_fault(const bhttp::request_parser<bhttp::string_body> &p)
{
    const auto &h = p.get();
    if (h.count(bhttp::field::host) > 1)
        return "two Hosts";
    if (h.count(bhttp::field::content_length) > 1)
        return "two Content-Lengths";
    auto cl = h.find(bhttp::field::content_length);
    if (cl != h.end() &&
        (cl->value().empty() || cl->value().find_first_not_of("0123456789") !=
                                    beast::string_view::npos))
        return "a Content-Length that is not a number";
    if (h.count(bhttp::field::transfer_encoding) > 1)
        return "two Transfer-Encodings";
    auto te = h.find(bhttp::field::transfer_encoding);
    if (te != h.end() && lower(std::string(te->value())) != "chunked")
        return "a transfer coding other than chunked";
    return nullptr;
}

// A connection past a cap: told 503 and closed, with its request unread.
struct refusal : std::enable_shared_from_this<refusal> {
    beast::tcp_stream stream;
    listener &l;
    char sink[16384];
    int drained = 0;

    refusal(tcp::socket s, listener &o) : stream(std::move(s)), l(o) { l.refusing++; }
    ~refusal() { l.refusing--; }

    void start()
    {
        auto self = this->shared_from_this();
        stream.expires_after(std::chrono::seconds(1));
        net::async_write(stream, net::buffer(refusal_503, sizeof refusal_503 - 1),
                         [self](error_code ec, size_t) {
                             if (ec)
                                 return;
                             error_code ignored;
                             self->stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
                             self->drain();
                         });
    }

    // Reads what the client still sends until it closes, so that the close is not a reset
    // that takes the 503 with it.
    void drain()
    {
        auto self = this->shared_from_this();
        stream.async_read_some(net::buffer(sink), [self](error_code ec, size_t) {
            if (!ec && ++self->drained < 16)
                self->drain();
        });
    }
};

// Runs a job on the workers unless as many wait as may.
bool queue_work(listener &l, std::function<void()> job)
{
    if (++l.waiting_work > max_waiting_work) {
        l.waiting_work--;
        metrics_limit("waiting_work");
        return false;
    }
    net::post(l.workers, [&l, job = std::move(job)] {
        job();
        l.waiting_work--;
    });
    return true;
}

std::string address_of(const tcp::socket &s)
{
    error_code ec;
    tcp::endpoint e = s.remote_endpoint(ec);
    if (ec)
        return "";
    net::ip::address a = e.address();
    if (a.is_v6() && a.to_v6().is_v4_mapped())
        a = net::ip::make_address_v4(net::ip::v4_mapped, a.to_v6());
    return a.to_string();
}

template <class stream_t>
struct session : std::enable_shared_from_this<session<stream_t>> {
    stream_t stream;
    listener &l;
    std::string address;
    beast::flat_buffer buffer{max_head + 8192};
    std::optional<bhttp::request_parser<bhttp::string_body>> parser;
    std::optional<bhttp::response<bhttp::string_body>> out;
    // A reply in pieces: the writer of its head, the piece being sent, what gives the next.
    std::optional<bhttp::response_serializer<bhttp::string_body>> head_writer;
    std::string piece;
    more_of more;
    int served = 0;
    bool idle = false;   // waiting for a request's first byte
    std::chrono::steady_clock::time_point began = std::chrono::steady_clock::now();   // head read
    std::string target;   // the request's path, as its first line gives it
    char sink[16384];
    int drained = 0;

    template <class... args>
    session(listener &o, std::string a, args &&...x)
        : stream(std::forward<args>(x)...), l(o), address(std::move(a))
    {
        metrics_connection(true);
    }

    ~session()
    {
        metrics_connection(false);
        std::lock_guard<std::mutex> hold(l.lock);
        l.open--;
        if (--l.per_address[address] == 0)
            l.per_address.erase(address);
    }

    beast::tcp_stream &tcp() { return beast::get_lowest_layer(stream); }

    void start()
    {
        tcp().expires_after(std::chrono::seconds(request_seconds));
        if constexpr (std::is_same_v<stream_t, beast::tcp_stream>)
            next(true);
        else {
            auto self = this->shared_from_this();
            stream.async_handshake(net::ssl::stream_base::server, [self](error_code ec) {
                if (ec == beast::error::timeout) {
                    metrics_limit("request_time");
                    log_limited("slow", "a TLS handshake took longer than the limit, from " +
                                            self->address);
                }
                if (!ec)
                    self->next(true);
            });
        }
    }

    // A connection's next request: the first one keeps the deadline of the connection's
    // start; a later one waits idle_seconds for its first byte, then has request_seconds.
    void next(bool first)
    {
        parser.emplace();
        parser->header_limit(uint32_t(max_head));
        parser->body_limit(max_body);
        idle = !first && buffer.size() == 0;
        if (idle)
            tcp().expires_after(std::chrono::seconds(idle_seconds));
        else if (!first)
            tcp().expires_after(std::chrono::seconds(request_seconds));
        read_head();
    }

    void read_head()
    {
        auto d = buffer.data();
        head_check c = check_head(static_cast<const char *>(d.data()), d.size());
        if (c.refuse) {
            metrics_limit("head_size");
            log_limited("head", std::string("refused ") + c.why + ", from " + address);
            return fail(c.refuse);
        }
        if (c.length)
            return parse_head();
        auto self = this->shared_from_this();
        stream.async_read_some(buffer.prepare(4096), [self](error_code ec, size_t n) {
            if (ec)
                return self->ended(ec);
            self->buffer.commit(n);
            if (self->idle) {
                self->idle = false;
                self->tcp().expires_after(std::chrono::seconds(request_seconds));
            }
            self->read_head();
        });
    }

    void ended(error_code ec)
    {
        if (ec != beast::error::timeout)
            return;
        metrics_limit(idle ? "idle_time" : "request_time");
        if (!idle)
            log_limited("slow", "a request took longer than the limit, from " + address);
    }

    void parse_head()
    {
        began = std::chrono::steady_clock::now();
        // The target, from the raw request line: known for the metrics even when the head is
        // refused.
        auto d = buffer.data();
        std::string line(static_cast<const char *>(d.data()),
                         std::min(d.size(), max_request_line));
        size_t from = line.find(' '), to = line.find_first_of(" ?\r\n", from + 1);
        target = from == std::string::npos ? "" : line.substr(from + 1, to - from - 1);
        error_code ec;
        size_t n = parser->put(buffer.data(), ec);
        buffer.consume(n);
        if (ec || !parser->is_header_done()) {
            bool big = ec == bhttp::error::body_limit;
            if (big)
                metrics_limit("body_size");
            log_limited("head", std::string(big ? "refused a body over the limit"
                                                : "refused a head it cannot read") +
                                    ", from " + address);
            return fail(big ? 413 : 400);
        }
        if (const char *fault = framing_fault(*parser)) {
            log_limited("head", std::string("refused ") + fault + ", from " + address);
            return fail(400);
        }
        auto host = parser->get().find(bhttp::field::host);
        if (host == parser->get().end() || !host_allowed(l, std::string(host->value()))) {
            log_limited("host", "refused a request for another Host, from " + address);
            return fail(400);
        }
        if (parser->is_done())
            return handle();
        auto self = this->shared_from_this();
        bhttp::async_read(stream, buffer, *parser, [self](error_code e, size_t) {
            if (e == bhttp::error::body_limit) {
                metrics_limit("body_size");
                log_limited("body", "refused a body over the limit, from " + self->address);
                return self->fail(413);
            }
            if (e == beast::error::timeout)
                return self->ended(e);
            if (e) {
                log_limited("body", "refused a body it cannot read, from " + self->address);
                return self->fail(400);
            }
            self->handle();
        });
    }

    void handle()
    {
        const auto &m = parser->get();
        request req;
        req.method = std::string(m.method_string());
        std::string whole(m.target());
        size_t q = whole.find('?');
        req.path = whole.substr(0, q);
        req.query = q == std::string::npos ? "" : whole.substr(q + 1);
        req.body = m.body();
        req.remote_addr = address;
        req.tls = l.use_tls;
        for (const auto &f : m)
            req.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
        req.origin = l.origin;
        const std::string method = req.method == "HEAD" ? "GET" : req.method;
        auto found = l.table.table.find({method, req.path});
        // A route of a folder ("/s/*") takes every path in it, its last part the route's to
        // read.
        if (found == l.table.table.end())
            found = l.table.table.find(
                {method, req.path.substr(0, req.path.rfind('/') + 1) + "*"});
        if (found == l.table.table.end()) {
            response res;
            res.status = 404;
            res.set_content("Not found\n", "text/plain; charset=utf-8");
            return respond(std::move(res));
        }
        const route &r = found->second;
        auto self = this->shared_from_this();
        if (r.later)
            return r.later(req, [self](response res) {
                net::post(self->stream.get_executor(), [self, res = std::move(res)]() mutable {
                    self->respond(std::move(res));
                });
            });
        if (r.on == where::here) {
            response res;
            r.now(req, res);
            return respond(std::move(res));
        }
        bool queued = queue_work(l, [self, req = std::move(req), now = r.now]() {
            response res;
            now(req, res);
            net::post(self->stream.get_executor(), [self, res = std::move(res)]() mutable {
                self->respond(std::move(res));
            });
        });
        if (!queued) {
            log_limited("work", "the examiner's work is queued to its limit: 503 to " + address);
            response res;
            res.status = 503;
            res.set_header("Retry-After", "2");
            respond(std::move(res));
        }
    }

    void respond(response res, bool close = false)
    {
        if (l.table.answered) {
            l.table.answered(
                target, res.status,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
        }
        bool head = parser && parser->get().method() == bhttp::verb::head;
        bool keep = !close && parser && parser->get().keep_alive() && ++served < max_requests;
        if (!close && served == max_requests)
            metrics_limit("requests_per_connection");
        out.emplace(bhttp::status(res.status), 11);
        for (auto &h : res.headers)
            out->insert(h.first, h.second);
        if (l.use_tls)
            out->set(bhttp::field::strict_transport_security, "max-age=31536000");
        out->keep_alive(keep);
        if (keep)
            out->set("Keep-Alive", keep_alive);
        if (res.more && !head)
            return stream_reply(std::move(res), keep);
        out->body() = std::move(res.body);
        out->prepare_payload();
        if (head)
            out->body().clear();
        tcp().expires_after(std::chrono::seconds(request_seconds));
        auto self = this->shared_from_this();
        bhttp::async_write(stream, *out, [self, keep](error_code ec, size_t) {
            if (ec)
                return;
            if (keep)
                return self->next(false);
            self->close();
        });
    }

    // A reply in pieces, each a chunk: its head, its body as the first piece, then what
    // `more` gives, one piece read on a worker while none is being sent, so that the reply
    // holds one piece in memory however long it is.
    void stream_reply(response res, bool keep)
    {
        out->chunked(true);
        more = std::move(res.more);
        piece = std::move(res.body);
        tcp().expires_after(std::chrono::seconds(request_seconds));
        head_writer.emplace(*out);
        auto self = this->shared_from_this();
        bhttp::async_write_header(stream, *head_writer, [self, keep](error_code ec, size_t) {
            if (!ec)
                self->send_piece(keep, false);
        });
    }

    void send_piece(bool keep, bool last)
    {
        auto self = this->shared_from_this();
        tcp().expires_after(std::chrono::seconds(request_seconds));
        if (!piece.empty())
            return net::async_write(stream, bhttp::make_chunk(net::buffer(piece)),
                                    [self, keep, last](error_code ec, size_t) {
                                        self->piece.clear();
                                        if (!ec)
                                            self->send_piece(keep, last);
                                    });
        if (last)
            return net::async_write(stream, bhttp::make_chunk_last(),
                                    [self, keep](error_code ec, size_t) {
                                        self->more = nullptr;
                                        self->head_writer.reset();
                                        if (ec)
                                            return;
                                        if (keep)
                                            return self->next(false);
                                        self->close();
                                    });
        // A piece's reading is not one a client starts: it waits for no turn among the
        // requests' work, and a connection has one at a time.
        l.waiting_work++;
        net::post(l.workers, [self, keep] {
            std::string text;
            bool end = false;
            bool ok = self->more(text, end);
            self->l.waiting_work--;
            net::post(self->stream.get_executor(),
                      [self, keep, ok, end, text = std::move(text)]() mutable {
                          if (!ok) {
                              error_code ignored;
                              self->tcp().socket().close(ignored);
                              return;
                          }
                          self->piece = std::move(text);
                          self->send_piece(keep, end);
                      });
        });
    }

    void fail(int status)
    {
        response res;
        res.status = status;
        respond(std::move(res), true);
    }

    // Sends nothing more and reads what still comes, for a second and 16 reads (256 KB) at
    // most, so that the client reads the last reply before the close.
    void close()
    {
        error_code ignored;
        tcp().socket().shutdown(tcp::socket::shutdown_send, ignored);
        tcp().expires_after(std::chrono::seconds(1));
        drain();
    }

    void drain()
    {
        auto self = this->shared_from_this();
        tcp().async_read_some(net::buffer(sink), [self](error_code ec, size_t) {
            if (!ec && ++self->drained < 16)
                self->drain();
        });
    }
};

void accept(listener &l);

void take(listener &l, tcp::socket s)
{
    std::string a = address_of(s);
    bool over;
    {
        std::lock_guard<std::mutex> hold(l.lock);
        size_t &mine = l.per_address[a];
        over = l.open >= l.cap || (mine >= max_per_address && !(l.uncapped && l.uncapped(a)));
        if (!over) {
            l.open++;
            mine++;
        } else if (mine == 0)
            l.per_address.erase(a);
    }
    if (over) {
        metrics_limit("connections");
        log_limited("cap", "more connections than the limit: 503 to " + a);
        // Under TLS a word needs a handshake, which is what the cap saves: closed at once.
        // The refusals' own descriptors leave half the reserve to the databases.
        bool room;
        {
            std::lock_guard<std::mutex> hold(l.lock);
            room = l.refusing < max_refusing &&
                   l.open + l.refusing + reserve_descriptors / 2 < l.descriptors;
        }
        if (!l.use_tls && room)
            std::make_shared<refusal>(std::move(s), l)->start();
        return;
    }
    int one = 1;
    setsockopt(s.native_handle(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (l.use_tls)
        std::make_shared<session<beast::ssl_stream<beast::tcp_stream>>>(l, a, std::move(s), l.tls)
            ->start();
    else
        std::make_shared<session<beast::tcp_stream>>(l, a, std::move(s))->start();
}

void accept(listener &l)
{
    l.acceptor.async_accept(net::make_strand(l.io), [&l](error_code ec, tcp::socket s) {
        if (ec == net::error::operation_aborted || !l.acceptor.is_open())
            return;
        if (ec) {
            // Out of descriptors, most likely: try again in a moment rather than at once.
            metrics_limit("descriptors");
            log_limited("accept", "cannot take a connection: " + ec.message());
            l.pause.expires_after(std::chrono::milliseconds(50));
            l.pause.async_wait([&l](error_code) { accept(l); });
            return;
        }
        // The next accept first, and this connection set up off the acceptor's strand, so
        // that another thread takes the next connection meanwhile: a class's connections come
        // all at once.
        accept(l);
        auto own = s.get_executor();
        net::post(own, [&l, s = std::move(s)]() mutable { take(l, std::move(s)); });
    });
}

}

// Raises the soft descriptor limit to the hard one: the limit in force.
static size_t raise_descriptor_limit()
{
    rlimit r;
    if (getrlimit(RLIMIT_NOFILE, &r) != 0)
        return 0;
    r.rlim_cur = r.rlim_max;
    setrlimit(RLIMIT_NOFILE, &r);
    getrlimit(RLIMIT_NOFILE, &r);
    return size_t(r.rlim_cur);
}

listener_ptr listen_on(serving_options &o, routes &r, std::string &error,
                       std::string &what_failed)
{
    auto l = std::make_unique<listener>(r);
    r.work = [p = l.get()](std::function<void()> job) { return queue_work(*p, std::move(job)); };
    l->names = o.names;
    l->origin = o.origin;
    l->uncapped = o.uncapped;
    size_t descriptors = raise_descriptor_limit();
    l->descriptors = descriptors;
    l->cap = std::min(max_connections,
                      descriptors > 2 * reserve_descriptors ? descriptors - reserve_descriptors
                                                            : reserve_descriptors);
    error_code ec;
    if (!o.cert.empty()) {
        l->use_tls = true;
        l->tls.set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                           net::ssl::context::no_sslv3 | net::ssl::context::single_dh_use);
        SSL_CTX_set_min_proto_version(l->tls.native_handle(), TLS1_2_VERSION);
        l->tls.use_certificate_chain_file(o.cert, ec);
        if (!ec)
            l->tls.use_private_key_file(o.key, net::ssl::context::pem, ec);
        if (ec) {
            what_failed = "tls";
            error = "cannot use " + o.cert + " with " + o.key + " as a certificate and its key";
            return nullptr;
        }
    }
    what_failed = "listen";
    net::ip::address a = net::ip::make_address(o.host, ec);
    if (ec) {
        error = "not an address of this computer";
        return nullptr;
    }
    tcp::endpoint e(a, uint16_t(o.port));
    l->acceptor.open(e.protocol(), ec);
    if (!ec)
        l->acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec)
        l->acceptor.bind(e, ec);
    if (!ec)
        l->acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        error = ec.message();
        return nullptr;
    }
    o.port = l->acceptor.local_endpoint().port();
    o.descriptors = descriptors;
    o.connections = l->cap;
    return listener_ptr(l.release());
}

void serve_until_stopped(listener &l)
{
    accept(l);
    unsigned n = std::max(2u, std::thread::hardware_concurrency());
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < n; i++)
        threads.emplace_back([&l] { l.io.run(); });
    l.io.run();
    for (std::thread &t : threads)
        t.join();
    l.workers.join();
}

void stop(listener &l)
{
    net::post(l.accepting, [&l] {
        error_code ignored;
        l.acceptor.close(ignored);
        l.io.stop();
    });
}

void listener_free::operator()(listener *l) const
{
    delete l;
}
