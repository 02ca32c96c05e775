// The accounts in the examiner's pages, in Russian: the administrator's list of examiners, and
// forms that add an examiner, disable or enable one, and give one a new password; and every
// account's change of its own password. The administrators' accounts are otherwise kept from
// the command line (qz-server --add-user NAME --admin), so that no page can lock every
// administrator out.
#include <nlohmann/json.hpp>

#include "names.h"
#include "secrets.h"
#include "server.h"
#include "sign_in.h"

namespace {

void answer(response &res, int status, const std::string &error)
{
    res.status = status;
    res.set_content(error.empty() ? nlohmann::json::object().dump()
                                  : nlohmann::json{{"error", error}}.dump(),
                    "application/json");
}

void send_accounts(context &c, response &res)
{
    std::vector<account> all;
    if (!store_accounts(*c.db, all))
        return database_unavailable(res);
    nlohmann::json list = nlohmann::json::array();
    for (const account &a : all)
        list.push_back({{"name", a.name}, {"role", role_name(a.is)}, {"disabled", a.disabled}});
    res.set_content(nlohmann::json{{"accounts", list}}.dump(), "application/json");
}

const char busy[] = "Сервер занят: попробуйте ещё раз.";

// The form's password, hashed when the policy takes it; false when it is answered.
bool new_password(const request &req, response &res, std::string &hash)
{
    password_fault f = password_judged(req.form_value("password"));
    if (f != password_fault::none) {
        answer(res, 400, password_fault_text(f));
        return false;
    }
    // Hashed in a turn of the sign-in's, within the same few hashes at once.
    hashing_turn turn;
    if (turn.got)
        hash = password_hash(req.form_value("password"));
    if (hash.empty()) {
        res.set_header("Retry-After", "2");
        answer(res, 503, busy);
        return false;
    }
    return true;
}

// The answer to a change of the account `name` that `done` says was made or not, with its
// row in the audit log when it was.
void changed(context &c, const request &req, response &res, const session &s,
             bool done, act what, const std::string &name, int refused, const char *why)
{
    if (done && !audit(c, req, s.who.name, what, {}, name))
        return database_unavailable(res);
    answer(res, done ? 200 : refused, done ? "" : why);
}

void add_examiner(context &c, const request &req, response &res,
                  const session &s)
{
    account a;
    name_fault f = normal_name(req.form_value("name"), max_account_name, a.name);
    if (f != name_fault::none)
        return answer(res, 400, name_fault_text(f));
    std::string hash;
    if (!new_password(req, res, hash))
        return;
    bool added = false;
    if (!store_add_account(*c.db, a, hash, added))
        return database_unavailable(res);
    changed(c, req, res, s, added, act::account_added, a.name, 409,
            "Учётная запись с таким именем уже есть.");
}

// The examiner the form names, as it is stored.
std::string examiner_named(const request &req)
{
    std::string name;
    normal_name(req.form_value("name"), max_account_name, name);
    return name;
}

const char no_examiner[] = "Нет такого экзаменатора.";

void reset_examiner(context &c, const request &req, response &res,
                    const session &s)
{
    std::string hash, name = examiner_named(req);
    if (!new_password(req, res, hash))
        return;
    bool done = false;
    if (!store_reset_examiner(*c.db, name, hash, done))
        return database_unavailable(res);
    changed(c, req, res, s, done, act::password_reset, name, 404, no_examiner);
}

void disable_examiner(context &c, const request &req, response &res,
                      const session &s)
{
    std::string name = examiner_named(req);
    bool disabled = req.form_value("disabled") != "0", done = false;
    if (!store_disable_examiner(*c.db, name, disabled, done))
        return database_unavailable(res);
    changed(c, req, res, s, done, disabled ? act::account_disabled : act::account_enabled, name,
            404, no_examiner);
}

// The account's own new password, on its page: the current one asked, the policy applied,
// every other session of the account ended. A wrong current password is a failed sign-in of
// the account from the address, slowed as one, so that a session left open cannot be used to
// guess it.
void change_own(context &c, const request &req, response &res, const session &s)
{
    auto said = [&](int status, const std::string &message) {
        res.status = status;
        examiner_page(res, "password.html", s, message);
    };
    const std::string current = req.form_value("current"), typed = req.form_value("password");
    if (typed != req.form_value("again"))
        return said(400, "Новый пароль и его повтор не совпадают.");
    password_fault f = password_judged(typed);
    if (f != password_fault::none)
        return said(400, password_fault_text(f));
    const std::string from = peer(c, req), &name = s.who.name;
    if (int wait = sign_in_wait(from, name)) {
        res.set_header("Retry-After", std::to_string(wait));
        return said(429, "Слишком много неверных паролей: попробуйте позже.");
    }
    account a;
    std::string was, hash;
    bool found = false;
    if (!store_account(*c.db, name, a, was, found))
        return database_unavailable(res);
    hashing_turn turn;
    if (!turn.got) {
        res.set_header("Retry-After", "2");
        return said(503, busy);
    }
    if (!found || !password_matches(was, current)) {
        sign_in_failed(from, name);
        if (!audit(c, req, name, act::password_change_failed, {}, "wrong password"))
            return database_unavailable(res);
        return said(403, "Текущий пароль указан неверно.");
    }
    sign_in_passed(from, name);
    hash = password_hash(typed);
    bool changed = false;
    if (hash.empty()) {
        res.set_header("Retry-After", "2");
        return said(503, busy);
    }
    if (!store_change_password(*c.db, name, was, hash, s.token, changed))
        return database_unavailable(res);
    if (!changed)
        return said(409, "Пароль только что изменили: обновите страницу и попробуйте ещё раз.");
    if (!audit(c, req, name, act::password_changed))
        return database_unavailable(res);
    said(200, "Пароль изменён. Другие входы этой учётной записи завершены.");
}

}

void add_accounts_side(routes &http, context &c)
{
    using req_t = const request &;
    using res_t = response &;
    using who_t = const session &;
    const need admin = need::administrator, any = need::account;
    add_examiner_routes(http, c, {
        {"/examiner/password", any, false, false,
         [](req_t, res_t res, who_t s) { examiner_page(res, "password.html", s); }},
        {"/examiner/password", any, false, true,
         [&c](req_t req, res_t res, who_t s) { change_own(c, req, res, s); }},
        {"/examiner/accounts", admin, false, false,
         [](req_t, res_t res, who_t s) { examiner_page(res, "accounts.html", s); }},
        {"/examiner/accounts.json", admin, true, false,
         [&c](req_t, res_t res, who_t) { send_accounts(c, res); }},
        {"/examiner/accounts/add", admin, true, true,
         [&c](req_t req, res_t res, who_t s) { add_examiner(c, req, res, s); }},
        {"/examiner/accounts/reset", admin, true, true,
         [&c](req_t req, res_t res, who_t s) { reset_examiner(c, req, res, s); }},
        {"/examiner/accounts/disable", admin, true, true,
         [&c](req_t req, res_t res, who_t s) { disable_examiner(c, req, res, s); }},
    });
}
