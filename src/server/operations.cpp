// The routes of those who run the server: /healthz (it runs), /readyz (its database
// answers), and /metrics, for the addresses the configuration allows.
#include "metrics.h"
#include "server.h"

namespace {

void plain(response &res, int status, const char *text)
{
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(text, "text/plain; charset=utf-8");
}

}

void add_operations_side(routes &http, context &c)
{
    http.Get("/healthz", [](const request &, response &res) {
        plain(res, 200, "ok\n");
    });
    http.Get("/readyz", [&c](const request &, response &res) {
        if (store_ready(*c.db))
            plain(res, 200, "ready\n");
        else
            plain(res, 503, "the database cannot be reached\n");
    }, where::worker);
    http.Get("/metrics", [&c](const request &req, response &res) {
        if (!within(c.metrics_from, peer(c, req)))
            return plain(res, 403, "not from this address (metrics-from)\n");
        res.set_header("Cache-Control", "no-store");
        res.set_content(metrics_text(), "text/plain; version=0.0.4; charset=utf-8");
    });

    // Every request is counted and timed, whatever answers it, also a refusal before routing.
    http.answered = [](const std::string &path, int status, double seconds) {
        metrics_request(path, status, seconds);
    };
}
