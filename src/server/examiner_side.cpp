// The examiner's side, in Russian: a sign-in with the password that --set-password sets, the
// live list of sittings, one sitting's answers and times, and the exports. A session is a
// random token in a cookie that scripts cannot read and other sites cannot make the browser
// send (HttpOnly, SameSite=Strict, and Secure under HTTPS); the database keeps only its hash.
// The pages put names on the screen as text, never as markup, and take scripts and styles
// from this server only.
#include <limits.h>

#include <optional>

#include <nlohmann/json.hpp>

#include "log.h"
#include "metrics.h"
#include "secrets.h"
#include "server.h"
#include "sign_in.h"

namespace {

const char cookie_name[] = "qz_session";
const int64_t session_ms = 12 * 3600 * 1000;

void guard(response &res)
{
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("Referrer-Policy", "same-origin");
    res.set_header("Content-Security-Policy",
                   "default-src 'none'; script-src 'self'; style-src 'self'; "
                   "connect-src 'self'; img-src 'self'; form-action 'self'; "
                   "frame-ancestors 'none'; base-uri 'none'");
}

void unavailable(response &res)
{
    res.status = 503;
    res.set_header("Retry-After", "2");
    res.set_content("База данных недоступна. Попробуйте ещё раз через минуту.\n",
                    "text/plain; charset=utf-8");
}

// A page of ours with its one mark, "{{}}", replaced: a CSRF token or a message of our
// own, never anything a request brought.
void page(response &res, const char *name, const std::string &fill)
{
    const asset *a = find_asset(name);
    std::string text(a->data, a->size);
    size_t at = text.find("{{}}");
    if (at != std::string::npos)
        text.replace(at, 4, fill);
    res.set_content(text, a->type);
}

void redirect(response &res, const char *to)
{
    res.status = 303;
    res.set_header("Location", to);
}

std::string cookie(const request &req)
{
    std::string all = req.get_header_value("Cookie");
    std::string want = std::string(cookie_name) + "=";
    size_t at = 0;
    while (at < all.size()) {
        while (at < all.size() && (all[at] == ' ' || all[at] == ';'))
            at++;
        size_t end = all.find(';', at);
        std::string one = all.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (one.rfind(want, 0) == 0)
            return one.substr(want.size());
        at = end == std::string::npos ? all.size() : end;
    }
    return "";
}

void set_cookie(context &c, const request &req, response &res, const std::string &token,
                int64_t seconds)
{
    res.set_header("Set-Cookie", std::string(cookie_name) + "=" + token +
                                     "; Path=/examiner; HttpOnly; SameSite=Strict; Max-Age=" +
                                     std::to_string(seconds) +
                                     (over_https(c, req) ? "; Secure" : ""));
}

enum class standing { open, closed, signed_out, failed };

// Whether the request may see the examiner's pages: a password is set and its session is
// one of the database's. `csrf` is the session's form token.
standing check(context &c, const request &req, std::string &csrf)
{
    std::string hash;
    if (!store_password(*c.db, hash))
        return standing::failed;
    if (hash.empty())
        return standing::closed;
    std::string token = cookie(req);
    if (token.size() != 64)
        return standing::signed_out;
    if (!store_session(*c.db, token_hash(token), utc_now(), csrf))
        return standing::failed;
    return csrf.empty() ? standing::signed_out : standing::open;
}

// The common answer to a request that may not be served; false when it may.
bool turned_away(context &c, const request &req, response &res,
                 std::string &csrf, bool data)
{
    guard(res);
    switch (check(c, req, csrf)) {
    case standing::open:
        return false;
    case standing::closed:
        res.status = 503;
        page(res, "closed.html", "");
        return true;
    case standing::signed_out:
        if (data) {
            res.status = 401;
            res.set_content(R"({"error":"not signed in"})", "application/json");
        } else
            redirect(res, "/examiner/login");
        return true;
    case standing::failed:
        unavailable(res);
        return true;
    }
    return true;
}

// A form posted from a page of this server: browsers say where a form came from, and it is
// to be this server's origin, scheme included.
bool same_origin(context &c, const request &req)
{
    std::string origin = req.get_header_value("Origin");
    std::string own = !req.origin.empty() ? req.origin
                                           : (over_https(c, req) ? "https://" : "http://") +
                                                 req.get_header_value("Host");
    return origin.empty() || origin == own;
}

void sign_in(context &c, const request &req, response &res)
{
    guard(res);
    std::string hash;
    if (!store_password(*c.db, hash))
        return unavailable(res);
    if (hash.empty()) {
        res.status = 503;
        return page(res, "closed.html", "");
    }
    if (!same_origin(c, req)) {
        res.status = 403;
        return page(res, "login.html", "Вход возможен только со страницы этого сервера.");
    }
    // The wait is looked at again once a turn to hash has come: failures meanwhile count.
    int wait = sign_in_wait(peer(c, req));
    std::optional<hashing_turn> turn;
    if (wait == 0) {
        turn.emplace();
        if (turn->got)
            wait = sign_in_wait(peer(c, req));
    }
    if (wait > 0) {
        metrics_limit("sign_in_wait");
        log_limited("sign-in", "a sign-in too soon after wrong passwords, from " + peer(c, req));
        res.status = 429;
        res.set_header("Retry-After", std::to_string(wait));
        return page(res, "login.html", "Слишком много неверных паролей: попробуйте позже.");
    }
    if (!turn->got) {
        metrics_limit("hashing");
        log_limited("sign-in", "too many sign-ins at once: 503 to " + peer(c, req));
        res.status = 503;
        res.set_header("Retry-After", "2");
        return page(res, "login.html", "Сервер занят: попробуйте ещё раз.");
    }
    if (!password_matches(hash, req.form_value("password"))) {
        sign_in_failed(peer(c, req));
        log_limited("sign-in", "a wrong examiner's password from " + peer(c, req));
        res.status = 401;
        return page(res, "login.html", "Неверный пароль.");
    }
    sign_in_passed(peer(c, req));
    std::string token = random_token();
    if (!store_new_session(*c.db, token_hash(token), random_token(), utc_now() + session_ms))
        return unavailable(res);
    set_cookie(c, req, res, token, session_ms / 1000);
    redirect(res, "/examiner/");
}

void sign_out(context &c, const request &req, response &res)
{
    std::string csrf;
    if (turned_away(c, req, res, csrf, false))
        return;
    if (!same_origin(c, req) || req.form_value("csrf") != csrf) {
        res.status = 403;
        res.set_content("Форма устарела: обновите страницу.\n", "text/plain; charset=utf-8");
        return;
    }
    if (!store_end_session(*c.db, token_hash(cookie(req))))
        return unavailable(res);
    set_cookie(c, req, res, "", 0);
    redirect(res, "/examiner/login");
}

// The range of start times a request asks for: from and to in milliseconds since 1970 UTC,
// all time when not given.
void range(const request &req, int64_t &from, int64_t &to)
{
    from = 0;
    to = INT64_MAX;
    if (req.has_param("from"))
        from = strtoll(req.get_param_value("from").c_str(), nullptr, 10);
    if (req.has_param("to"))
        to = strtoll(req.get_param_value("to").c_str(), nullptr, 10);
}

void send_sittings(context &c, const request &req, response &res)
{
    std::string csrf;
    if (turned_away(c, req, res, csrf, true))
        return;
    int64_t from, to;
    range(req, from, to);
    // With since, only what changed since then; the answer says when it was read, for the
    // page to ask next for what changed since a little before (a transaction that began
    // before may commit after).
    int64_t now = utc_now();
    int64_t since = strtoll(req.get_param_value("since").c_str(), nullptr, 10);
    std::vector<summary> all;
    std::vector<refusal> refused;
    if (!store_summaries(*c.db, from, to, since, all) ||
        !store_refusals(*c.db, from, to, refused))
        return unavailable(res);
    nlohmann::json list = nlohmann::json::array();
    for (const summary &m : all) {
        sitting s;
        s.how = m.how;
        s.answered = m.answered;
        nlohmann::json scores = nlohmann::json::array();
        int total = 0;
        for (int k = 0; k < series_count; k++) {
            scores.push_back(m.score[k]);
            total += m.score[k];
        }
        list.push_back({{"id", m.id},
                        {"name", m.name},
                        {"group", m.group},
                        {"start", iso_time(m.start)},
                        {"end", m.end ? nlohmann::json(iso_time(m.end)) : nlohmann::json()},
                        {"outcome", outcome_text(s)},
                        {"running", m.how == sitting_outcome::running},
                        {"answered", m.answered},
                        {"scores", scores},
                        {"total", total}});
    }
    nlohmann::json refusals = nlohmann::json::array();
    for (const refusal &r : refused)
        refusals.push_back({{"id", r.id},
                            {"name", r.name},
                            {"group", r.group},
                            {"start", iso_time(r.start)},
                            {"why", r.why},
                            {"refused", iso_time(r.refused)}});
    auto replace = nlohmann::json::error_handler_t::replace;
    res.set_content(nlohmann::json{{"sittings", list}, {"refusals", refusals}, {"now", now}}
                        .dump(-1, ' ', false, replace),
                    "application/json");
}

void send_sitting(context &c, const request &req, response &res)
{
    std::string csrf;
    if (turned_away(c, req, res, csrf, true))
        return;
    std::vector<sitting> found;
    if (!store_record(*c.db, req.get_param_value("id"), found))
        return unavailable(res);
    if (found.empty()) {
        res.status = 404;
        res.set_content(R"({"error":"no such sitting"})", "application/json");
        return;
    }
    // The record as the exports write it, and how it ended in the examiner's words.
    std::string how = nlohmann::json(outcome_text(found[0])).dump();
    res.set_content("{\"outcome\":" + how + ",\"record\":" + sitting_json(found[0]) + "}",
                    "application/json");
}

// Records go out as they are read, this many at a time, so that an export of every sitting
// holds one piece in memory however many there are.
const int64_t export_piece = 500;

void export_all(context &c, const request &req, response &res, bool csv)
{
    std::string csrf;
    if (turned_away(c, req, res, csrf, false))
        return;
    struct reading {
        int64_t from, to;
        place after;
        bool begun = false;
        std::vector<sitting> piece;
    };
    auto r = std::make_shared<reading>();
    range(req, r->from, r->to);
    // The first piece is read before the answer begins, so that a database that cannot be
    // read is still a 503 and not a download cut short.
    if (!store_records(*c.db, r->from, r->to, r->after, export_piece, r->piece))
        return unavailable(res);
    std::string name = "qz-" + iso_time(utc_now()).substr(0, 10) + (csv ? ".csv" : ".json");
    res.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
    // A failure after the answer has begun can only cut it short: the browser then reports
    // the download failed, never a table that looks whole.
    res.set_content("", csv ? "text/csv; charset=utf-8" : "application/json");
    res.more = [&c, r, csv](std::string &out, bool &last) {
        if (!r->begun)
            out = csv ? sittings_csv_header() : "[";
        for (const sitting &s : r->piece) {
            out += csv ? sitting_csv_row(s) : (r->begun ? "," : "") + sitting_json(s);
            r->begun = true;
        }
        r->begun = true;
        last = r->piece.empty();
        if (last && !csv)
            out += "]\n";
        return last || store_records(*c.db, r->from, r->to, r->after, export_piece, r->piece);
    };
}

}

bool examiner_refused(context &c, const request &req, response &res, std::string &csrf,
                      bool data)
{
    return turned_away(c, req, res, csrf, data);
}

void examiner_page(response &res, const char *name, const std::string &fill)
{
    page(res, name, fill);
}

void add_examiner_side(routes &http, context &c)
{
    using req_t = const request &;
    using res_t = response &;
    // Every page that reads the database, and the sign-in's hash, runs on a worker.
    const where db = where::worker;
    http.Get("/examiner", [](req_t, res_t res) { redirect(res, "/examiner/"); });
    http.Get("/examiner/", [&c](req_t req, res_t res) {
        std::string csrf;
        if (!turned_away(c, req, res, csrf, false))
            page(res, "list.html", csrf);
    }, db);
    http.Get("/examiner/login", [&c](req_t req, res_t res) {
        std::string csrf;
        standing a = check(c, req, csrf);
        guard(res);
        if (a == standing::open)
            return redirect(res, "/examiner/");
        if (a == standing::failed)
            return unavailable(res);
        if (a == standing::closed) {
            res.status = 503;
            return page(res, "closed.html", "");
        }
        page(res, "login.html", "");
    }, db);
    http.Post("/examiner/login", [&c](req_t req, res_t res) { sign_in(c, req, res); }, db);
    http.Post("/examiner/logout", [&c](req_t req, res_t res) { sign_out(c, req, res); }, db);
    http.Get("/examiner/sittings.json",
             [&c](req_t req, res_t res) { send_sittings(c, req, res); }, db);
    http.Get("/examiner/sitting", [&c](req_t req, res_t res) {
        std::string csrf;
        if (!turned_away(c, req, res, csrf, false))
            page(res, "one_sitting.html", csrf);
    }, db);
    http.Get("/examiner/sitting.json",
             [&c](req_t req, res_t res) { send_sitting(c, req, res); }, db);
    http.Get("/examiner/export.csv",
             [&c](req_t req, res_t res) { export_all(c, req, res, true); }, db);
    http.Get("/examiner/export.json",
             [&c](req_t req, res_t res) { export_all(c, req, res, false); }, db);
    for (const char *name : {"examiner.css", "facts.js", "list.js", "one_sitting.js"})
        http.Get(std::string("/examiner/") + name, [name](req_t, res_t res) {
            guard(res);
            send_asset(res, name);
        });
}
