// The examinees' side: the class page, and the parts of records it sends. A part is answered
// only with whether it was stored; nothing of any sitting is ever sent back.
#include <sodium.h>

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

#include "log.h"
#include "metrics.h"
#include "names.h"
#include "plausible.h"
#include "rates.h"
#include "secrets.h"
#include "server.h"
#include "sign_in.h"

namespace {

void reply(response &res, int status, const std::string &error)
{
    res.status = status;
    nlohmann::json j = error.empty() ? nlohmann::json{{"ok", true}}
                                     : nlohmann::json{{"ok", false}, {"error", error}};
    res.set_content(j.dump(), "application/json");
}

const char *const no_class = "no class session of that code is open now";

// Refuses a part: `reason` names it for the metrics, `why` says it to the page and the log.
void refuse(context &c, const request &req, response &res, int status, const char *reason,
            const std::string &why)
{
    metrics_refused(reason);
    log_limited("message", "refused a message from " + peer(c, req) + ": " + why);
    reply(res, status, why);
}

response no_store()
{
    response res;
    res.set_header("Cache-Control", "no-store");
    return res;
}

// A sitting turned away for good: the examiner's list says so, and the page, told why,
// keeps its record and says so too. The refusal is written on a worker, since neither the
// thread that read the request nor the writer's may wait for the database; with the workers'
// queue full the page is told to send the part again, and is turned away then.
void turn_away(context &c, routes &http, const request &who, const char *reason,
               const sitting &s, const std::string &why, const reply_to &done)
{
    sitting named;
    named.id = s.id;
    named.name = s.name;
    named.group = s.group;
    named.start = s.start;
    bool queued = http.work([&c, who, reason, named, why, done] {
        store_refusal(*c.db, named, why);
        response res = no_store();
        refuse(c, who, res, 409, reason, why);
        done(std::move(res));
    });
    if (!queued) {
        response res = no_store();
        res.set_header("Retry-After", "1");
        refuse(c, who, res, 503, "busy", "the server is busy: send it again");
        done(std::move(res));
    }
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

// What became of a part, as the page is told.
void answer(context &c, routes &http, const request &who, const part &p, verdict v,
            const reply_to &done)
{
    response res = no_store();
    if (v == verdict::stored || v == verdict::opened || v == verdict::repeated)
        metrics_acknowledged(p);
    // Taken, the page is told how much time its sitting has left by the server's clock (the
    // examiner may have ended or extended it), and goes by that.
    nlohmann::json taken = {{"ok", true}};
    if (v == verdict::repeated)
        taken["repeated"] = true;
    if (p.deadline > 0)
        taken["time_left_ms"] = std::max<int64_t>(p.deadline - utc_now(), 0);
    switch (v) {
    case verdict::opened:
        taken["secret"] = p.given;
        [[fallthrough]];
    case verdict::stored:
    case verdict::repeated:
        res.status = 200;
        res.set_content(taken.dump(), "application/json");
        break;
    case verdict::not_yours:
        refuse(c, who, res, 403, "not_yours", "the sitting was opened by another page");
        break;
    case verdict::unknown:
        refuse(c, who, res, 404, "unknown_sitting", "no sitting of that id was begun");
        break;
    case verdict::other_items:
        return turn_away(c, http, who, "other_items", p.s,
                         "the sitting was begun with another item set", done);
    case verdict::conflict:
        return turn_away(c, http, who, "conflict", p.s,
                         "the sitting holds another record in that place, or lacks answers",
                         done);
    case verdict::deleted:
        // Nothing of it is kept again, not even a refusal's name: the page is told for good.
        refuse(c, who, res, 410, "deleted", "the sitting was deleted on the server");
        break;
    case verdict::no_class:
        code_failed(peer(c, who));
        refuse(c, who, res, 403, "no_class", no_class);
        break;
    case verdict::unavailable:
        metrics_refused("unavailable");
        res.set_header("Retry-After", "1");
        reply(res, 503, "the database cannot store now: send it again");
        break;
    }
    done(std::move(res));
}

// Whether the sender may send another message now; else it is told to wait (429). The limit
// of a class's code goes beside the address's here.
bool within_rate(context &c, rate_limit *per_address, const request &req, response &res)
{
    if (!per_address)
        return true;
    std::string from = peer(c, req);
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    rate_limit::verdict v =
        per_address->take(from, std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    if (v == rate_limit::taken)
        return true;
    metrics_refused("too_many");
    if (v == rate_limit::over)
        log_line("messages from " + from + " come faster than " +
                 std::to_string(c.message_rate) + " a second: the rest are refused for now");
    res.set_header("Retry-After", "1");
    reply(res, 429, "too many messages: send it again later");
    return false;
}

// Answers at once what cannot be stored; the rest when the batch that holds it has committed.
void take_part(context &c, routes &http, rate_limit *per_address, const request &req,
               const reply_to &done)
{
    response res = no_store();
    if (!within_rate(c, per_address, req, res))
        return done(std::move(res));
    // A page of ours sends JSON; a form or a script of another site could send only plain
    // types without the browser asking us first, and is turned away here.
    if (req.get_header_value("Content-Type").rfind("application/json", 0) != 0) {
        refuse(c, req, res, 415, "content_type", "a message is sent as application/json");
        return done(std::move(res));
    }
    part p;
    std::string wrong = sitting_part_from_json(req.body, p.s, p.from);
    // The names as the page makes them: the server takes no page's word for it.
    std::string name, group;
    if (wrong.empty() && !(to_nfc(p.s.name, name) && to_nfc(p.s.group, group)))
        wrong = "examinee: not UTF-8";
    p.s.name = name;
    p.s.group = group;
    // Only an opening is held to its class's code: the later parts are the sitting's own.
    if (wrong.empty() && p.from == 0) {
        const std::string from = peer(c, req);
        if (int wait = code_wait(from)) {
            metrics_refused("too_many");
            res.set_header("Retry-After", std::to_string(wait));
            reply(res, 429, "too many wrong class codes from here: wait");
            return done(std::move(res));
        }
        if (!normal_class_code(req.get_header_value(class_code_header), p.code)) {
            code_failed(from);
            refuse(c, req, res, 403, "no_class", no_class);
            return done(std::move(res));
        }
    }
    if (wrong.empty())
        wrong = examinee_problem(p.s.name, p.s.group, p.s.birth, p.s.start);
    if (wrong.empty() && (!printable(p.s.program) || !printable(p.s.version)))
        wrong = "program: name and version as short text";
    if (!wrong.empty()) {
        refuse(c, req, res, 400, "malformed", wrong);
        return done(std::move(res));
    }
    // What the log of a refusal needs of the request: who sent it, never what it carries.
    request who;
    who.remote_addr = req.remote_addr;
    for (const char *h : {"X-Forwarded-For", "X-Real-IP"})
        if (!req.get_header_value(h).empty())
            who.headers.emplace_back(h, req.get_header_value(h));
    // The page the server gives carries no key: every answer is scored with the server's own.
    // A page given before it did names the key it scored with, and each answer's keyed flag
    // as that key says (sitting_part_from_json checks them): such a part is taken only when
    // that key is the server's, which is what a page of this server's sends, so a class that
    // began on an older page loses no sitting, and a forged key is turned away.
    const std::string key = build_key();
    if (p.s.key.empty())
        p.s.key = key;
    if (p.s.items != c.items || p.s.key != key)
        return turn_away(c, http, who, "other_items", p.s,
                         "the sitting is of another item set than this server's", done);
    wrong = implausible(p, utc_now());
    if (!wrong.empty())
        return turn_away(c, http, who, "implausible", p.s, wrong, done);
    p.secret = req.get_header_value(sitting_secret_header);
    if (p.from == 0)
        p.given = random_token();
    // The part is kept by the writer until its batch commits, and given back with the verdict.
    store_part(*c.db, std::move(p), [&c, &http, who = std::move(who), done](
                                        const part &stored, verdict v) {
        answer(c, http, who, stored, v, done);
    });
}

// The class page's policy: its own inline scripts, known by their hashes, and nothing from
// elsewhere; its WebAssembly; no frame of another site around it.
std::string class_page_policy(const std::string &page)
{
    std::string hashes;
    for (size_t at = page.find("<script"); at != std::string::npos;
         at = page.find("<script", at + 1)) {
        size_t open_end = page.find('>', at);
        size_t close = page.find("</script>", open_end);
        if (open_end == std::string::npos || close == std::string::npos)
            break;
        unsigned char sum[crypto_hash_sha256_BYTES];
        crypto_hash_sha256(sum, reinterpret_cast<const unsigned char *>(page.data()) + open_end + 1,
                           close - open_end - 1);
        char text[sodium_base64_ENCODED_LEN(sizeof sum, sodium_base64_VARIANT_ORIGINAL)];
        sodium_bin2base64(text, sizeof text, sum, sizeof sum, sodium_base64_VARIANT_ORIGINAL);
        hashes += std::string(" 'sha256-") + text + "'";
    }
    return "default-src 'none'; script-src 'wasm-unsafe-eval'" + hashes +
           "; style-src 'self' 'unsafe-inline'; connect-src 'self' data:; img-src 'self' data: "
           "blob:; form-action 'none'; frame-ancestors 'none'; base-uri 'none'";
}

// Which of the sittings a page names (those it holds, cut off) the examiner has let it
// resume: {"ids": [...], "secrets": [...]} in, the secret the page holds for each or "" (none
// for all: no secrets), and {"ok": true, "resumable": [...], "secrets": {id: secret}} out,
// with the new secret of each sitting let go on that no page had yet. It says nothing else of
// any sitting. It reads the database, so it runs on a worker; it counts against the
// sender's rate as a part does.
void take_resumable(context &c, rate_limit *per_address, const request &req, response &res)
{
    res.set_header("Cache-Control", "no-store");
    if (!within_rate(c, per_address, req, res))
        return;
    if (req.get_header_value("Content-Type").rfind("application/json", 0) != 0)
        return refuse(c, req, res, 415, "content_type", "a message is sent as application/json");
    nlohmann::json j = nlohmann::json::parse(req.body, nullptr, false);
    std::vector<std::string> ids, secrets;
    bool good = j.is_object() && j.contains("ids") && j["ids"].is_array() &&
                j["ids"].size() <= size_t(max_resumable_asked) &&
                j.size() == (j.contains("secrets") ? 2u : 1u) &&
                (!j.contains("secrets") ||
                 (j["secrets"].is_array() && j["secrets"].size() == j["ids"].size()));
    for (size_t k = 0; good && k < j["ids"].size(); k++) {
        const nlohmann::json &held = j.contains("secrets") ? j["secrets"][k] : "";
        good = j["ids"][k].is_string() && is_uuid(j["ids"][k].get<std::string>()) &&
               held.is_string() && held.get<std::string>().size() <= token_chars;
        if (good) {
            ids.push_back(j["ids"][k].get<std::string>());
            secrets.push_back(held.get<std::string>());
        }
    }
    if (!good)
        return refuse(c, req, res, 400, "malformed",
                      "ids: at most " + std::to_string(max_resumable_asked) +
                          " sittings' ids, and secrets: as many secrets or \"\"");
    std::vector<std::string> allowed;
    std::vector<std::pair<std::string, std::string>> given;
    if (!store_resumable(*c.db, ids, secrets, allowed, given)) {
        metrics_refused("unavailable");
        res.set_header("Retry-After", "1");
        return reply(res, 503, "the database cannot answer now: ask again");
    }
    nlohmann::json handed = nlohmann::json::object();
    for (const auto &[id, secret] : given)
        handed[id] = secret;
    res.set_content(
        nlohmann::json{{"ok", true}, {"resumable", allowed}, {"secrets", handed}}.dump(),
        "application/json");
}

// Text for an attribute's value in quotes.
std::string attribute_text(const std::string &text)
{
    std::string out;
    for (char ch : text)
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += ch;
        }
    return out;
}

// The form that asks for a class's code, with what is wrong with the one given (set as the
// page's text, never markup of a request's).
void code_form(response &res, int status, const std::string &said)
{
    const asset *a = find_asset("code.html");
    std::string page(a->data, a->size);
    const std::string mark = "<!--said-->";
    size_t at = page.find(mark);
    if (at != std::string::npos && !said.empty())
        page.replace(at, mark.size(), "<p class=\"problem\">" + said + "</p>");
    res.status = status;
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Content-Security-Policy",
                   "default-src 'none'; style-src 'self'; form-action 'self'; "
                   "frame-ancestors 'none'; base-uri 'none'");
    res.set_content(page, "text/html; charset=utf-8");
}

}

std::string peer(const context &c, const request &req)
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

bool over_https(const context &c, const request &req)
{
    return c.tls || (within(c.proxies, req.remote_addr) &&
                     req.get_header_value("X-Forwarded-Proto") == "https");
}

void add_examinee_side(routes &http, context &c)
{
    // The class page, told where its parts go (the page sends none where it is not so told),
    // and the session's code and group that its sittings open in.
    const asset *a = find_asset("class.html");
    std::string page(a->data, a->size);
    const std::string mark = "<meta name=\"qz-server\" content=\"\">";
    size_t at = page.find(mark);
    std::string policy = class_page_policy(page);
    auto before = std::make_shared<std::string>(page.substr(0, at));
    auto after = std::make_shared<std::string>(
        at == std::string::npos ? "" : page.substr(at + mark.size()));
    // Without a code, a form that asks for one; a sitting opens only in a session.
    http.Get("/", [](const request &, response &res) { code_form(res, 200, ""); });
    http.Get("/s", [](const request &req, response &res) {
        std::string code;
        if (!normal_class_code(req.get_param_value("code"), code))
            return code_form(res, 404, "Такого кода нет: проверьте его.");
        res.status = 303;
        res.set_header("Location", "/s/" + code);
    });
    http.Get("/s/*", [&c, before, after, policy](const request &req, response &res) {
        res.set_header("Cache-Control", "no-store");
        const std::string from = peer(c, req);
        if (int wait = code_wait(from)) {
            res.set_header("Retry-After", std::to_string(wait));
            return code_form(res, 429, "Слишком много неверных кодов: подождите " +
                                           std::to_string(wait) + " с.");
        }
        std::string code;
        class_session session;
        bool found = false;
        if (normal_class_code(req.path.substr(3), code) &&
            !store_class(*c.db, code, session, found))
            return database_unavailable(res);
        if (!found || !class_open(session, utc_now())) {
            code_failed(from);
            return code_form(res, 404, found ? "Этот сеанс закрыт." : "Такого кода нет.");
        }
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Content-Security-Policy", policy);
        res.set_content(*before + "<meta name=\"qz-server\" content=\"/api/message\">"
                                  "<meta name=\"qz-class\" content=\"" + code + "\">"
                                  "<meta name=\"qz-group\" content=\"" +
                            attribute_text(session.group) + "\">" + *after,
                        "text/html; charset=utf-8");
    }, where::worker);
    std::shared_ptr<rate_limit> per_address;
    if (c.message_rate > 0)
        per_address = std::make_shared<rate_limit>(
            c.message_rate, c.message_rate * message_burst_seconds, most_message_addresses);
    http.Post("/api/message",
              deferred([&c, &http, per_address](const request &req, reply_to done) {
                  take_part(c, http, per_address.get(), req, done);
              }));
    http.Post("/api/resumable", [&c, per_address](const request &req, response &res) {
        take_resumable(c, per_address.get(), req, res);
    }, where::worker);
}
