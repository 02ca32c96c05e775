#include "metrics.h"

#include <prometheus/counter.h>
#include <prometheus/gauge.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>
#include <prometheus/text_serializer.h>

#include <sstream>

namespace {

using prometheus::BuildCounter;
using prometheus::BuildGauge;
using prometheus::BuildHistogram;

// From a tenth of a millisecond to ten seconds.
const prometheus::Histogram::BucketBoundaries seconds = {
    0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 10};
const prometheus::Histogram::BucketBoundaries sizes = {1, 2, 5, 10, 20, 50, 100, 200, 512};

struct registry {
    prometheus::Registry r;
    prometheus::Family<prometheus::Counter> &requests =
        BuildCounter().Name("qz_http_requests_total").Help("HTTP requests answered").Register(r);
    prometheus::Family<prometheus::Histogram> &latency =
        BuildHistogram()
            .Name("qz_http_request_duration_seconds")
            .Help("Time from a request's headers to its answer")
            .Register(r);
    prometheus::Family<prometheus::Counter> &acknowledged =
        BuildCounter()
            .Name("qz_parts_acknowledged_total")
            .Help("What the pages' parts of records held, acknowledged as stored: beginnings"
                  " (open), answers and ends (close)")
            .Register(r);
    prometheus::Family<prometheus::Counter> &refused =
        BuildCounter()
            .Name("qz_parts_refused_total")
            .Help("Parts of records refused, by reason")
            .Register(r);
    prometheus::Family<prometheus::Histogram> &commit =
        BuildHistogram()
            .Name("qz_commit_duration_seconds")
            .Help("Time of the writer's transactions, each holding a batch of parts of records")
            .Register(r);
    prometheus::Family<prometheus::Histogram> &batch =
        BuildHistogram()
            .Name("qz_commit_parts")
            .Help("Parts of records in each of the writer's transactions")
            .Register(r);
    prometheus::Family<prometheus::Counter> &failed =
        BuildCounter()
            .Name("qz_commits_failed_total")
            .Help("The writer's transactions that the database failed")
            .Register(r);
    prometheus::Family<prometheus::Gauge> &open =
        BuildGauge().Name("qz_connections_open").Help("Connections open now").Register(r);
    prometheus::Family<prometheus::Counter> &connections =
        BuildCounter().Name("qz_connections_total").Help("Connections accepted").Register(r);
    prometheus::Family<prometheus::Counter> &limits =
        BuildCounter()
            .Name("qz_limits_total")
            .Help("Times a limit acted: on a connection, a request or the server's threads")
            .Register(r);

    prometheus::Histogram &commit_seconds = commit.Add({}, seconds);
    prometheus::Histogram &commit_size = batch.Add({}, sizes);
    prometheus::Counter &commits_failed = failed.Add({});
    prometheus::Gauge &open_now = open.Add({});
    prometheus::Counter &accepted = connections.Add({});
};

registry &the()
{
    static registry r;
    return r;
}

// The route of a path: one of a few, so that no request can add a series of its own.
const char *route(const std::string &path)
{
    if (path == "/" || path == "/s" || path.rfind("/s/", 0) == 0)
        return "page";
    if (path == "/api/message")
        return "message";
    if (path == "/healthz" || path == "/readyz" || path == "/metrics")
        return path.c_str() + 1;
    if (path == "/examiner" || path.rfind("/examiner/", 0) == 0)
        return "examiner";
    return "other";
}

}

void metrics_request(const std::string &path, int status, double s)
{
    registry &m = the();
    const char *r = route(path);
    m.requests.Add({{"route", r}, {"status", std::to_string(status)}}).Increment();
    m.latency.Add({{"route", r}}, seconds).Observe(s);
}

void metrics_acknowledged(const part &p)
{
    registry &m = the();
    if (p.s.answered == 0)
        m.acknowledged.Add({{"kind", "open"}}).Increment();
    if (p.s.answered > p.from)
        m.acknowledged.Add({{"kind", "answer"}}).Increment(double(p.s.answered - p.from));
    if (p.s.how != sitting_outcome::running)
        m.acknowledged.Add({{"kind", "close"}}).Increment();
}

void metrics_refused(const char *reason)
{
    the().refused.Add({{"reason", reason}}).Increment();
}

void metrics_commit(double s, size_t parts, bool committed)
{
    registry &m = the();
    m.commit_seconds.Observe(s);
    m.commit_size.Observe(double(parts));
    if (!committed)
        m.commits_failed.Increment();
}

void metrics_connection(bool opened)
{
    registry &m = the();
    if (opened) {
        m.open_now.Increment();
        m.accepted.Increment();
    } else
        m.open_now.Decrement();
}

void metrics_limit(const char *limit)
{
    the().limits.Add({{"limit", limit}}).Increment();
}

std::string metrics_text()
{
    std::ostringstream out;
    prometheus::TextSerializer().Serialize(out, the().r.Collect());
    return out.str();
}
