// The audit log on the examiner's pages: the one call that writes a row of a request, the one
// that writes a row of what a session is shown over and over, and the administrator's view of
// the log (newest first, a page at a time, or the rows of one
// sitting) and its download as CSV.
#include <mutex>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "analysis/analysis.h"
#include "limits.h"
#include "secrets.h"
#include "server.h"

bool audit(context &c, const request &req, const std::string &account, act what,
           const std::vector<std::string> &sittings, const std::string &detail,
           std::string *id)
{
    return store_audit(*c.db, account, peer(c, req), what, sittings, detail, id);
}

namespace {

// The rows, and the sittings of rows, that this server knows the log holds: "ROW" and "ROW
// SITTING". Only what spares a write: the database's ON CONFLICT keeps each once whatever
// this forgets, also when several servers share the database.
std::mutex shown_lock;
std::unordered_set<std::string> shown;

}

bool audit_shown(context &c, const request &req, const session &s, act what,
                 const std::string &detail, const std::vector<std::string> &sittings)
{
    // The row's id comes from the session's token's hash, what, and the detail: the same
    // on every server, and nothing that leads back to the session.
    const std::string id =
        token_hash(s.token + "\n" + act_name(what) + "\n" + detail).substr(0, 32);
    std::vector<std::string> fresh;
    bool known;
    {
        std::lock_guard<std::mutex> hold(shown_lock);
        known = shown.count(id) > 0;
        for (const std::string &sitting : sittings)
            if (!shown.count(id + " " + sitting))
                fresh.push_back(sitting);
    }
    if (known && fresh.empty())
        return true;
    if (!store_audit_once(*c.db, id, s.who.name, peer(c, req), what, fresh, detail))
        return false;
    std::lock_guard<std::mutex> hold(shown_lock);
    if (shown.size() + fresh.size() + 1 > max_shown_remembered)
        shown.clear();
    if (fresh.size() >= max_shown_remembered)
        return true;
    shown.insert(id);
    for (const std::string &sitting : fresh)
        shown.insert(id + " " + sitting);
    return true;
}

namespace {

// Rows of the log a page shows at a time, and a download reads at a time.
const int64_t audit_page = 200;
const int64_t audit_piece = 1000;

// Where a reading goes on from: the `before` of the page it asks for (the time and the id of
// the last row it was shown), all when not given.
audit_place place_asked(const request &req)
{
    audit_place p;
    if (req.has_param("before_at")) {
        p.at = strtoll(req.get_param_value("before_at").c_str(), nullptr, 10);
        p.id = req.get_param_value("before_id");
    }
    return p;
}

std::string joined(const std::vector<std::string> &ids)
{
    std::string all;
    for (const std::string &id : ids)
        all += (all.empty() ? "" : " ") + id;
    return all;
}

void send_rows(context &c, const request &req, response &res)
{
    audit_place before = place_asked(req);
    std::vector<audit_row> rows;
    if (!store_audit_rows(*c.db, req.get_param_value("sitting"), before, audit_page, rows))
        return database_unavailable(res);
    nlohmann::json list = nlohmann::json::array();
    for (const audit_row &r : rows)
        list.push_back({{"at", iso_time(r.at)},
                        {"account", r.account},
                        {"address", r.address},
                        {"action", r.what},
                        {"detail", r.detail},
                        {"sittings", r.sittings}});
    nlohmann::json answer = {{"rows", list}};
    if (rows.size() == size_t(audit_page))
        answer["next"] = {{"before_at", before.at}, {"before_id", before.id}};
    auto replace = nlohmann::json::error_handler_t::replace;
    res.set_content(answer.dump(-1, ' ', false, replace), "application/json");
}

std::string csv_row(const audit_row &r)
{
    return csv_text(iso_time(r.at)) + "," + csv_text(r.account) + "," + csv_text(r.address) +
           "," + csv_text(r.what) + "," + csv_text(joined(r.sittings)) + "," +
           csv_text(r.detail) + "\r\n";
}

// The whole log, newest first, read and sent a piece at a time.
void send_csv(context &c, const request &req, response &res, const session &s)
{
    struct reading {
        audit_place before;
        bool begun = false;
        std::vector<audit_row> piece;
    };
    auto r = std::make_shared<reading>();
    // The download is a row of its own, before the first piece; that piece is read before
    // the answer begins, so that a database that cannot be read is a 503.
    if (!audit(c, req, s.who.name, act::audit_export) ||
        !store_audit_rows(*c.db, "", r->before, audit_piece, r->piece))
        return database_unavailable(res);
    std::string name = "qz-audit-" + iso_time(utc_now()).substr(0, 10) + ".csv";
    res.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
    res.set_content("", "text/csv; charset=utf-8");
    res.more = [&c, r](std::string &out, bool &last) {
        if (!r->begun)
            out = "\xef\xbb\xbf\"Время (UTC)\",\"Учётная запись\",\"Адрес\",\"Действие\","
                  "\"Сеансы\",\"Подробности\"\r\n";
        r->begun = true;
        for (const audit_row &row : r->piece)
            out += csv_row(row);
        last = r->piece.size() < size_t(audit_piece);
        return last || store_audit_rows(*c.db, "", r->before, audit_piece, r->piece);
    };
}

}

void add_audit_side(routes &http, context &c)
{
    using req_t = const request &;
    using res_t = response &;
    using who_t = const session &;
    const need admin = need::administrator;
    add_examiner_routes(http, c, {
        {"/examiner/audit", admin, false, false,
         [](req_t, res_t res, who_t s) { examiner_page(res, "audit.html", s); }},
        {"/examiner/audit.json", admin, true, false,
         [&c](req_t req, res_t res, who_t) { send_rows(c, req, res); }},
        {"/examiner/audit.csv", admin, false, false,
         [&c](req_t req, res_t res, who_t s) { send_csv(c, req, res, s); }},
    });
}
