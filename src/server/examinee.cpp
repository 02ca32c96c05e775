// The examinees' side: the class page, and the messages it sends. A message is answered
// only with whether it was stored; nothing of any sitting is ever sent back.
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "../driver/driver.h"
#include "log.h"
#include "messages.h"
#include "metrics.h"
#include "server.h"

namespace {

void reply(httplib::Response &res, int status, const std::string &error)
{
    res.status = status;
    nlohmann::json j = error.empty() ? nlohmann::json{{"ok", true}}
                                     : nlohmann::json{{"ok", false}, {"error", error}};
    res.set_content(j.dump(), "application/json");
}

// Refuses a message: `reason` names it for the metrics, `why` says it to the page and the log.
void refuse(context &c, const httplib::Request &req, httplib::Response &res, int status,
            const char *reason, const std::string &why)
{
    metrics_refused(reason);
    log_line("refused a message from " + peer(c, req) + ": " + why);
    reply(res, status, why);
}

void take_message(context &c, const httplib::Request &req, httplib::Response &res)
{
    res.set_header("Cache-Control", "no-store");
    // A page of ours sends JSON; a form or a script of another site could send only plain
    // types without the browser asking us first, and is turned away here.
    if (req.get_header_value("Content-Type").rfind("application/json", 0) != 0)
        return refuse(c, req, res, 415, "content_type",
                      "a message is sent as application/json");
    message m;
    std::string wrong = read_message(req.body, m);
    if (!wrong.empty())
        return refuse(c, req, res, 400, "malformed", wrong);
    if (m.kind == message_kind::open &&
        (m.items != c.items || m.opened.key != std::string(answer_key, item_count)))
        return refuse(c, req, res, 409, "other_items",
                      "the sitting is of another item set than this server's");
    verdict v = store_message(*c.db, m);
    if (v == verdict::stored || v == verdict::repeated)
        metrics_acknowledged(m.kind);
    switch (v) {
    case verdict::stored:
        return reply(res, 200, "");
    case verdict::repeated:
        res.status = 200;
        res.set_content(R"({"ok":true,"repeated":true})", "application/json");
        return;
    case verdict::unknown:
        return refuse(c, req, res, 404, "unknown_sitting",
                      "no sitting of that id was opened");
    case verdict::other_items:
        return refuse(c, req, res, 409, "other_items",
                      "the sitting was opened with another item set");
    case verdict::conflict:
        return refuse(c, req, res, 409, "conflict",
                      "the sitting holds another message in that place");
    case verdict::unavailable:
        metrics_refused("unavailable");
        res.set_header("Retry-After", "1");
        return reply(res, 503, "the database cannot store now: send it again");
    }
}

}

std::string peer(const context &c, const httplib::Request &req)
{
    if (!within(c.proxies, req.remote_addr))
        return req.remote_addr;
    std::string forwarded = req.get_header_value("X-Forwarded-For");
    if (forwarded.empty())
        forwarded = req.get_header_value("X-Real-IP");
    size_t comma = forwarded.rfind(',');
    std::string last = forwarded.substr(comma == std::string::npos ? 0 : comma + 1);
    last.erase(0, last.find_first_not_of(' '));
    last.erase(last.find_last_not_of(' ') + 1);
    std::vector<network> one;
    // Only an address is taken: the log is not to hold whatever a header says.
    return !last.empty() && last.find_first_of(" ,/") == std::string::npos &&
                   read_networks(last, one).empty()
               ? last
               : req.remote_addr;
}

bool over_https(const context &c, const httplib::Request &req)
{
    return c.tls || (within(c.proxies, req.remote_addr) &&
                     req.get_header_value("X-Forwarded-Proto") == "https");
}

void add_examinee_side(httplib::Server &http, context &c)
{
    // The class page, told where its messages go: the page sends none where it is not so told.
    const asset *a = find_asset("class.html");
    auto page = std::make_shared<std::string>(a->data, a->size);
    const std::string mark = "<meta name=\"qz-server\" content=\"\">";
    size_t at = page->find(mark);
    if (at != std::string::npos)
        page->replace(at, mark.size(), "<meta name=\"qz-server\" content=\"/api/message\">");
    http.Get("/", [page](const httplib::Request &, httplib::Response &res) {
        res.set_header("Cache-Control", "no-cache");
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_content(*page, "text/html; charset=utf-8");
    });
    http.Post("/api/message", [&c](const httplib::Request &req, httplib::Response &res) {
        take_message(c, req, res);
    });
}
