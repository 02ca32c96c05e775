// The routes of those who run the server: /healthz (it runs), /readyz (its database
// answers), and /metrics, for the addresses the configuration allows.
#include <httplib.h>

#include <chrono>

#include "metrics.h"
#include "server.h"

namespace {

using clock_type = std::chrono::steady_clock;

// When the request this thread is answering had its headers read; each connection's requests
// are answered one after another on one thread.
thread_local clock_type::time_point began;
thread_local bool timing = false;

void plain(httplib::Response &res, int status, const char *text)
{
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(text, "text/plain; charset=utf-8");
}

}

void add_operations_side(httplib::Server &http, context &c)
{
    http.Get("/healthz", [](const httplib::Request &, httplib::Response &res) {
        plain(res, 200, "ok\n");
    });
    http.Get("/readyz", [&c](const httplib::Request &, httplib::Response &res) {
        if (store_ready(*c.db))
            plain(res, 200, "ready\n");
        else
            plain(res, 503, "the database cannot be reached\n");
    });
    http.Get("/metrics", [&c](const httplib::Request &req, httplib::Response &res) {
        if (!within(c.metrics_from, peer(c, req)))
            return plain(res, 403, "not from this address (metrics-from)\n");
        res.set_header("Cache-Control", "no-store");
        res.set_content(metrics_text(), "text/plain; version=0.0.4; charset=utf-8");
    });

    // Every request is counted and timed, whatever answers it, also a refusal before routing.
    http.set_pre_routing_handler([](const httplib::Request &, httplib::Response &) {
        began = clock_type::now();
        timing = true;
        return httplib::Server::HandlerResponse::Unhandled;
    });
    http.set_logger([](const httplib::Request &req, const httplib::Response &res) {
        double s = timing ? std::chrono::duration<double>(clock_type::now() - began).count() : 0;
        timing = false;
        metrics_request(req.path, res.status, s);
        if (res.status == 413)
            metrics_limit("body_size");
    });
}
