// The examinees' side: the class page, and the parts of records it sends. A part is answered
// only with whether it was stored; nothing of any sitting is ever sent back.
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "../driver/driver.h"
#include "log.h"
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

// Refuses a part: `reason` names it for the metrics, `why` says it to the page and the log.
void refuse(context &c, const httplib::Request &req, httplib::Response &res, int status,
            const char *reason, const std::string &why)
{
    metrics_refused(reason);
    log_line("refused a message from " + peer(c, req) + ": " + why);
    reply(res, status, why);
}

// A sitting turned away for good: the examiner's list says so, and the page, told why,
// keeps its record and says so too.
void turn_away(context &c, const httplib::Request &req, httplib::Response &res,
               const char *reason, const sitting &s, const std::string &why)
{
    store_refusal(*c.db, s, why);
    refuse(c, req, res, 409, reason, why);
}

// Plain ASCII, one to max_field_chars characters: a program's name or version.
bool printable(const std::string &s)
{
    if (s.empty() || s.size() > size_t(max_field_chars))
        return false;
    for (char ch : s)
        if (ch < ' ' || ch > '~')
            return false;
    return true;
}

void take_part(context &c, const httplib::Request &req, httplib::Response &res)
{
    res.set_header("Cache-Control", "no-store");
    // A page of ours sends JSON; a form or a script of another site could send only plain
    // types without the browser asking us first, and is turned away here.
    if (req.get_header_value("Content-Type").rfind("application/json", 0) != 0)
        return refuse(c, req, res, 415, "content_type",
                      "a message is sent as application/json");
    part p;
    std::string wrong = sitting_part_from_json(req.body, p.s, p.from);
    if (wrong.empty())
        wrong = examinee_problem(p.s.name, p.s.group, p.s.birth, p.s.start);
    if (wrong.empty() && (!printable(p.s.program) || !printable(p.s.version)))
        wrong = "program: name and version as short text";
    if (!wrong.empty())
        return refuse(c, req, res, 400, "malformed", wrong);
    if (p.s.items != c.items || p.s.key != std::string(answer_key, item_count))
        return turn_away(c, req, res, "other_items", p.s,
                         "the sitting is of another item set than this server's");
    verdict v = store_part(*c.db, p);
    if (v == verdict::stored || v == verdict::repeated)
        metrics_acknowledged(p);
    switch (v) {
    case verdict::stored:
        return reply(res, 200, "");
    case verdict::repeated:
        res.status = 200;
        res.set_content(R"({"ok":true,"repeated":true})", "application/json");
        return;
    case verdict::unknown:
        return refuse(c, req, res, 404, "unknown_sitting", "no sitting of that id was begun");
    case verdict::other_items:
        return turn_away(c, req, res, "other_items", p.s,
                         "the sitting was begun with another item set");
    case verdict::conflict:
        return turn_away(c, req, res, "conflict", p.s,
                         "the sitting holds another record in that place, or lacks answers");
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
    // The class page, told where its parts go: the page sends none where it is not so told.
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
        take_part(c, req, res);
    });
}
