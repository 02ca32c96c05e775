// The examiner's side, in Russian: a sign-in with an account's name and password, the
// live list of sittings, one sitting's answers and times, and the exports. A session is a
// random token in a cookie that scripts cannot read and other sites cannot make the browser
// send (HttpOnly, SameSite=Strict, and Secure under HTTPS); the database keeps only its hash.
// The pages put names on the screen as text, never as markup, and take scripts and styles
// from this server only.
#include <limits.h>
#include <string.h>
#include <stdlib.h>

#include <algorithm>
#include <deque>
#include <future>
#include <optional>

#include <nlohmann/json.hpp>

#include "analysis/report.h"
#include "limits.h"
#include "log.h"
#include "metrics.h"
#include "names.h"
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

// The account signed in, and its form to sign out, which carries the session's form token.
std::string signed_in(const session &s)
{
    return "<form method=\"post\" action=\"/examiner/logout\" class=\"out\">\n"
           "<span class=\"who\"><bdi>" + html_text(s.who.name) + "</bdi></span>\n"
           "<input type=\"hidden\" name=\"csrf\" value=\"" + s.csrf + "\">\n"
           "<button type=\"submit\">Выйти</button>\n</form>";
}

// A page of ours with its marks filled: {{account}} the account signed in and its form to
// sign out, {{role}} its role (which shows or hides the administrator's links), {{csrf}} the
// session's form token, {{message}} a message of ours; never anything a request brought but
// as text.
void page(response &res, const char *name, const session *s,
          const std::string &message)
{
    const asset *a = find_asset(name);
    std::string text(a->data, a->size);
    const std::pair<const char *, std::string> marks[] = {
        {"{{account}}", s ? signed_in(*s) : ""},
        {"{{role}}", s ? role_name(s->who.is) : ""},
        {"{{csrf}}", s ? s->csrf : ""},
        {"{{message}}", html_text(message)},
    };
    for (const auto &m : marks)
        for (size_t at = text.find(m.first); at != std::string::npos;
             at = text.find(m.first, at + m.second.size()))
            text.replace(at, strlen(m.first), m.second);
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

void set_cookie(context &c, const request &req, response &res,
                const std::string &token, int64_t seconds)
{
    res.set_header("Set-Cookie", std::string(cookie_name) + "=" + token +
                                     "; Path=/examiner; HttpOnly; SameSite=Strict; Max-Age=" +
                                     std::to_string(seconds) +
                                     (over_https(c, req) ? "; Secure" : ""));
}

enum class standing { open, closed, signed_out, failed };

// Whether the request comes with a session: one of the database's, not ended, of an
// account not disabled. The pages are closed while there is no account at all.
standing check(context &c, const request &req, session &s)
{
    std::string token = cookie(req);
    bool found = false;
    if (token.size() == 64 && !store_session(*c.db, token_hash(token), utc_now(), s, found))
        return standing::failed;
    if (found)
        return standing::open;
    int64_t accounts = 0;
    if (!store_account_count(*c.db, accounts))
        return standing::failed;
    return accounts == 0 ? standing::closed : standing::signed_out;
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

void refuse(response &res, int status, bool data, const char *text)
{
    res.status = status;
    if (data)
        res.set_content(nlohmann::json{{"error", text}}.dump(), "application/json");
    else
        res.set_content(std::string(text) + "\n", "text/plain; charset=utf-8");
}

// The one check of every examiner's route: false, with the request answered, unless it
// comes with a session whose account the route is for; and, when it changes anything,
// from a page of this server with the session's form token.
bool admitted(context &c, const request &req, response &res,
              const examiner_route &r, session &s)
{
    guard(res);
    switch (check(c, req, s)) {
    case standing::open:
        break;
    case standing::closed:
        res.status = 503;
        page(res, "closed.html", nullptr, "");
        return false;
    case standing::signed_out:
        if (r.data)
            refuse(res, 401, true, "not signed in");
        else
            redirect(res, "/examiner/login");
        return false;
    case standing::failed:
        unavailable(res);
        return false;
    }
    if (r.for_whom == need::administrator && s.who.is != role::administrator) {
        refuse(res, 403, r.data, "Эта страница доступна только администратору.");
        return false;
    }
    if (r.changes && (!same_origin(c, req) || req.form_value("csrf") != s.csrf)) {
        refuse(res, 403, r.data, "Форма устарела: обновите страницу.");
        return false;
    }
    return true;
}

// The form's account name in NFC; "" when it cannot be an account's.
std::string name_typed(const request &req)
{
    std::string name;
    normal_name(req.form_value("name"), max_account_name, name);
    return name;
}

void sign_in(context &c, const request &req, response &res)
{
    guard(res);
    int64_t accounts = 0;
    if (!store_account_count(*c.db, accounts))
        return unavailable(res);
    if (accounts == 0) {
        res.status = 503;
        return page(res, "closed.html", nullptr, "");
    }
    if (!same_origin(c, req)) {
        res.status = 403;
        return page(res, "login.html", nullptr, "Вход возможен только со страницы этого сервера.");
    }
    std::string name = name_typed(req), hash;
    account a;
    bool found = false;
    if (!name.empty() && !store_account(*c.db, name, a, hash, found))
        return unavailable(res);
    // Failures are slowed per address and per account, names of no account all counting as
    // one; the wait is looked at again once a turn to hash has come: failures meanwhile count.
    const std::string who = found ? a.name : "", from = peer(c, req);
    int wait = sign_in_wait(from, who);
    std::optional<hashing_turn> turn;
    if (wait == 0) {
        turn.emplace();
        if (turn->got)
            wait = sign_in_wait(from, who);
    }
    if (wait > 0) {
        metrics_limit("sign_in_wait");
        log_limited("sign-in", "a sign-in too soon after failed ones, from " + from);
        res.status = 429;
        res.set_header("Retry-After", std::to_string(wait));
        return page(res, "login.html", nullptr,
                    "Слишком много неудачных попыток входа: попробуйте позже.");
    }
    if (!turn->got) {
        metrics_limit("hashing");
        log_limited("sign-in", "too many sign-ins at once: 503 to " + from);
        res.status = 503;
        res.set_header("Retry-After", "2");
        return page(res, "login.html", nullptr, "Сервер занят: попробуйте ещё раз.");
    }
    // A name of no account costs the hash that a wrong password does, so that neither the
    // answer nor its time tells whether an account of that name exists.
    const std::string password = req.form_value("password");
    bool right = found && password_matches(hash, password);
    if (!found)
        password_matches_none(password);
    if (!right || a.disabled) {
        sign_in_failed(from, who);
        log_limited("sign-in", "a failed sign-in from " + from);
        // The name typed is kept only when it is an account's: a password typed into the
        // field of the name stays out of the log.
        audit(c, req, who, act::sign_in_failed, {},
              !found ? "no such account" : right ? "disabled" : "wrong password");
        res.status = 401;
        // Only the account's own password learns that it is disabled.
        return page(res, "login.html", nullptr,
                    right ? "Эта учётная запись отключена: обратитесь к администратору."
                          : "Неверное имя или пароль.");
    }
    sign_in_passed(from, who);
    std::string token = random_token();
    if (!store_new_session(*c.db, token_hash(token), a.name, random_token(),
                           utc_now() + session_ms) ||
        !audit(c, req, a.name, act::sign_in))
        return unavailable(res);
    set_cookie(c, req, res, token, session_ms / 1000);
    redirect(res, "/examiner/");
}

void sign_out(context &c, const request &req, response &res, const session &s)
{
    if (!store_end_session(*c.db, token_hash(cookie(req))) ||
        !audit(c, req, s.who.name, act::sign_out))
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

// A range in the audit log's words: "" for all time.
std::string range_text(int64_t from, int64_t to)
{
    std::string from_text = from > 0 ? "с " + iso_time(from) : "";
    std::string to_text = to < INT64_MAX ? "до " + iso_time(to) : "";
    return from_text + (from_text.empty() || to_text.empty() ? "" : " ") + to_text;
}

void send_sittings(context &c, const request &req, response &res,
                   const session &who)
{
    int64_t from, to;
    range(req, from, to);
    // With since, only what changed since then; the answer says when it was read, for the
    // page to ask next for what changed since a little before (a transaction that began
    // before may commit after). A page of the newest, or of those before the start and id
    // of `before` and `before_id` (the last of the page before), says whether more follow.
    int64_t now = utc_now();
    int64_t since = strtoll(req.get_param_value("since").c_str(), nullptr, 10);
    place before = {INT64_MAX, ""};
    if (req.has_param("before"))
        before = {strtoll(req.get_param_value("before").c_str(), nullptr, 10),
                  req.get_param_value("before_id")};
    int64_t n = strtoll(req.get_param_value("limit").c_str(), nullptr, 10);
    n = n > 0 && n < list_most ? n : list_most;
    std::vector<summary> all;
    std::vector<refusal> refused;
    reader rd = reader_of(who.who);
    if (!store_summaries(*c.db, rd, from, to, since, before, n + 1, all) ||
        !store_refusals(*c.db, rd, from, to, refused))
        return unavailable(res);
    bool more = int64_t(all.size()) > n;
    if (more)
        all.pop_back();
    std::vector<std::string> ids;
    for (const summary &m : all)
        ids.push_back(m.id);
    for (const refusal &r : refused)
        ids.push_back(r.id);
    if (!audit_shown(c, req, who, act::list_view, range_text(from, to), ids))
        return unavailable(res);
    // The sittings are written as text, not as a document of the JSON library: a day of a
    // town holds thousands, and its objects cost the answer most of its time. Texts are
    // written by the library, which escapes them (and replaces what is not UTF-8).
    auto replace = nlohmann::json::error_handler_t::replace;
    auto text = [&](const std::string &t) {
        return nlohmann::json(t).dump(-1, ' ', false, replace);
    };
    std::string out = "{\"sittings\":[";
    for (const summary &m : all) {
        sitting s;
        s.how = m.how;
        s.answered = m.answered;
        int total = 0;
        std::string scores;
        for (int k = 0; k < series_count; k++) {
            scores += (k ? "," : "") + std::to_string(m.score[k]);
            total += m.score[k];
        }
        const bool running = m.how == sitting_outcome::running;
        out += (&m == all.data() ? "{\"id\":" : ",{\"id\":") + text(m.id) +
               ",\"name\":" + text(m.name) + ",\"group\":" + text(m.group) +
               ",\"start\":" + text(iso_time(m.start)) +
               ",\"end\":" + (m.end ? text(iso_time(m.end)) : "null") +
               ",\"outcome\":" + text(outcome_text(s)) +
               ",\"running\":" + (running ? "true" : "false") + ",\"resumable\":" +
               ((m.how == sitting_outcome::interrupted || running) && m.answered < item_count
                    ? "true"
                    : "false") +
               ",\"resume\":" + (m.resume ? "true" : "false") + ",\"time_left_ms\":" +
               (running && m.deadline > 0 ? std::to_string(std::max<int64_t>(m.deadline - now, 0))
                                          : "null") +
               ",\"answered\":" + std::to_string(m.answered) + ",\"scores\":[" + scores +
               "],\"total\":" + std::to_string(total) + "}";
    }
    nlohmann::json refusals = nlohmann::json::array();
    for (const refusal &r : refused)
        refusals.push_back({{"id", r.id},
                            {"name", r.name},
                            {"group", r.group},
                            {"start", iso_time(r.start)},
                            {"why", r.why},
                            {"refused", iso_time(r.refused)}});
    out += std::string("],\"more\":") + (more ? "true" : "false") +
           ",\"refusals\":" + refusals.dump(-1, ' ', false, replace) +
           ",\"now\":" + std::to_string(now) + "}";
    res.set_content(out, "application/json");
}

// The examiner lets a sitting cut off go on at a page, which asks the server for it
// (examinee_side.cpp); the page that held it before writes no more.
void allow_resume(context &c, const request &req, response &res, const session &who)
{
    bool allowed;
    const std::string id = req.form_value("id");
    if (!store_allow_resume(*c.db, reader_of(who.who), id, allowed) ||
        (allowed && !audit(c, req, who.who.name, act::resume, {id})))
        return unavailable(res);
    res.status = allowed ? 200 : 409;
    res.set_content(allowed ? R"({"ok":true})" : R"({"error":"not an interrupted sitting"})",
                    "application/json");
}

void send_sitting(context &c, const request &req, response &res,
                  const session &who)
{
    std::vector<sitting> found;
    if (!store_record(*c.db, reader_of(who.who), req.get_param_value("id"), found))
        return unavailable(res);
    if (found.empty()) {
        res.status = 404;
        res.set_content(R"({"error":"no such sitting"})", "application/json");
        return;
    }
    // How many sittings its examinee has, for the page to say before it deletes them all.
    std::vector<std::string> same;
    if (!store_examinee(*c.db, reader_of(who.who), found[0].id, same) ||
        !audit(c, req, who.who.name, act::view, {found[0].id}))
        return unavailable(res);
    // The record as the exports write it, and how it ended in the examiner's words.
    std::string how = nlohmann::json(outcome_text(found[0])).dump();
    res.set_content("{\"outcome\":" + how + ",\"of_examinee\":" + std::to_string(same.size()) +
                        ",\"record\":" + sitting_json(found[0]) + "}",
                    "application/json");
}

std::vector<std::string> ids_of(const std::vector<sitting> &records)
{
    std::vector<std::string> ids;
    for (const sitting &s : records)
        ids.push_back(s.id);
    return ids;
}

// Records go out as they are read, this many at a time, so that an export of every sitting
// holds a few pieces in memory however many there are.
const int64_t export_piece = 500;
// The pieces read ahead of the one going out, each with its rows of the audit log being
// written meanwhile (those rows take the database most of an export's time); each takes a
// connection of the pool while its rows are written.
const size_t export_ahead = 2;

void export_all(context &c, const request &req, response &res,
                const session &who, bool csv)
{
    // A piece read, and the writing of its rows of the audit log, which ends before the
    // piece goes out.
    struct ahead {
        std::vector<sitting> piece;
        std::future<bool> audited;
    };
    struct reading {
        reader rd;
        int64_t from, to;
        place after;
        bool begun = false, read = false;
        std::deque<ahead> pieces;
        std::string entry;   // the audit log's row of the export
    };
    auto r = std::make_shared<reading>();
    r->rd = reader_of(who.who);
    range(req, r->from, r->to);
    // The first piece is read before the answer begins, so that a database that cannot be
    // read is still a 503 and not a download cut short. Each piece's sittings are added to
    // the export's row of the audit log before the piece goes out.
    std::string range = std::string(csv ? "csv" : "json");
    if (!range_text(r->from, r->to).empty())
        range += " " + range_text(r->from, r->to);
    std::vector<sitting> first;
    if (!store_records(*c.db, r->rd, r->from, r->to, r->after, export_piece, first) ||
        !audit(c, req, who.who.name, act::export_records, ids_of(first), range, &r->entry))
        return unavailable(res);
    std::promise<bool> done;
    done.set_value(true);
    r->read = first.empty();
    r->pieces.push_back({std::move(first), done.get_future()});
    std::string name = "qz-" + iso_time(utc_now()).substr(0, 10) + (csv ? ".csv" : ".json");
    res.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
    // A failure after the answer has begun can only cut it short: the browser then reports
    // the download failed, never a table that looks whole.
    res.set_content("", csv ? "text/csv; charset=utf-8" : "application/json");
    res.more = [&c, r, csv](std::string &out, bool &last) {
        while (!r->read && r->pieces.size() <= export_ahead) {
            ahead next;
            if (!store_records(*c.db, r->rd, r->from, r->to, r->after, export_piece, next.piece))
                return false;
            r->read = next.piece.empty();
            if (r->read)
                break;
            next.audited = std::async(std::launch::async, [&c, entry = r->entry, ids = ids_of(next.piece)] {
                return store_audit_more(*c.db, entry, ids);
            });
            r->pieces.push_back(std::move(next));
        }
        if (!r->begun)
            out = csv ? sittings_csv_header() : "[";
        last = r->pieces.empty();
        if (!last) {
            if (!r->pieces.front().audited.get())
                return false;
            for (const sitting &s : r->pieces.front().piece) {
                if (csv)
                    put_sitting_csv_row(out, s);
                else
                    out += (r->begun ? "," : "") + sitting_json(s);
                r->begun = true;
            }
            r->pieces.pop_front();
        }
        r->begun = true;
        if (last && !csv)
            out += "]\n";
        return true;
    };
}

}

void add_examiner_routes(routes &http, context &c, const std::vector<examiner_route> &list)
{
    // Each reads the database for its session: on a worker.
    for (const examiner_route &r : list) {
        auto serve = [&c, r](const request &req, response &res) {
            session s;
            if (admitted(c, req, res, r, s))
                r.work(req, res, s);
        };
        if (r.changes)
            http.Post(r.path, serve, where::worker);
        else
            http.Get(r.path, serve, where::worker);
    }
}

void examiner_page(response &res, const char *name, const session &s,
                   const std::string &message)
{
    page(res, name, &s, message);
}

void database_unavailable(response &res)
{
    unavailable(res);
}

void add_examiner_side(routes &http, context &c)
{
    using req_t = const request &;
    using res_t = response &;
    using who_t = const session &;
    http.Get("/examiner", [](req_t, res_t res) { redirect(res, "/examiner/"); });
    http.Get("/examiner/login", [&c](req_t req, res_t res) {
        session s;
        standing a = check(c, req, s);
        guard(res);
        if (a == standing::open)
            return redirect(res, "/examiner/");
        if (a == standing::failed)
            return unavailable(res);
        if (a == standing::closed) {
            res.status = 503;
            return page(res, "closed.html", nullptr, "");
        }
        page(res, "login.html", nullptr, "");
    }, where::worker);
    // The sign-in's hash runs on a worker too.
    http.Post("/examiner/login", [&c](req_t req, res_t res) { sign_in(c, req, res); },
              where::worker);
    const need any = need::account;
    add_examiner_routes(http, c, {
        {"/examiner/", any, false, false,
         [](req_t, res_t res, who_t s) { examiner_page(res, "list.html", s); }},
        {"/examiner/logout", any, false, true,
         [&c](req_t req, res_t res, who_t s) { sign_out(c, req, res, s); }},
        {"/examiner/sittings.json", any, true, false,
         [&c](req_t req, res_t res, who_t s) { send_sittings(c, req, res, s); }},
        {"/examiner/sitting", any, false, false,
         [](req_t, res_t res, who_t s) { examiner_page(res, "one_sitting.html", s); }},
        {"/examiner/sitting.json", any, true, false,
         [&c](req_t req, res_t res, who_t s) { send_sitting(c, req, res, s); }},
        {"/examiner/export.csv", any, false, false,
         [&c](req_t req, res_t res, who_t s) { export_all(c, req, res, s, true); }},
        {"/examiner/export.json", any, false, false,
         [&c](req_t req, res_t res, who_t s) { export_all(c, req, res, s, false); }},
        {"/examiner/resume", any, true, true,
         [&c](req_t req, res_t res, who_t s) { allow_resume(c, req, res, s); }},
    });
    for (const char *name :
         {"examiner.css", "facts.js", "list.js", "one_sitting.js", "accounts.js", "audit.js"})
        http.Get(std::string("/examiner/") + name, [name](req_t, res_t res) {
            guard(res);
            send_asset(res, name);
        });
}
