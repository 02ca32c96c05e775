// The examiner's class sessions: opening one for a group on a day, which gives its code and
// its link; the list of the account's own (every account's for an administrator); ending one;
// and the pacing of a session's sittings. A session's day is by the server's time zone.
#include <stdio.h>
#include <time.h>

#include <nlohmann/json.hpp>

#include "names.h"
#include "secrets.h"
#include "server.h"

namespace {

// Days ahead that a session may be opened for.
const int most_days_ahead = 366;

void answer(response &res, int status, const std::string &error)
{
    res.status = status;
    res.set_content(nlohmann::json{{"error", error}}.dump(), "application/json");
}

// The start of a day (YYYY-MM-DD) and of the next, by the server's time zone; false when it
// is no day.
bool day_bounds(const std::string &day, int64_t &opens, int64_t &closes)
{
    int y, m, d;
    char extra;
    if (day.size() != 10 || sscanf(day.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &extra) != 3)
        return false;
    struct tm start = {}, next = {};
    start.tm_year = next.tm_year = y - 1900;
    start.tm_mon = next.tm_mon = m - 1;
    start.tm_mday = d;
    next.tm_mday = d + 1;
    start.tm_isdst = next.tm_isdst = -1;
    time_t a = mktime(&start), b = mktime(&next);
    // mktime moves a day past its month's end into the next month: such a day is none.
    if (a == time_t(-1) || b == time_t(-1) || start.tm_mday != d || start.tm_mon != m - 1)
        return false;
    opens = int64_t(a) * 1000;
    closes = int64_t(b) * 1000;
    return true;
}

// The day of a moment, by the server's time zone.
std::string day_of(int64_t ms)
{
    time_t t = time_t(ms / 1000);
    struct tm local;
    localtime_r(&t, &local);
    char text[16];
    strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

// Minutes as a form gives them ("" none), 0 to a day; false when they are not.
bool minutes_of(const std::string &typed, int64_t &ms)
{
    char *end = nullptr;
    double minutes = typed.empty() ? 0 : strtod(typed.c_str(), &end);
    if ((end && *end) || !(minutes >= 0) || minutes > double(max_time_limit_ms) / 60000)
        return false;
    ms = int64_t(minutes * 60000);
    return true;
}

void send_classes(context &c, response &res, const session &who)
{
    const int64_t now = utc_now();
    int64_t today, tomorrow;
    day_bounds(day_of(now), today, tomorrow);
    std::vector<class_session> all;
    if (!store_classes(*c.db, reader_of(who.who), today, all))
        return database_unavailable(res);
    nlohmann::json list = nlohmann::json::array();
    for (const class_session &k : all)
        list.push_back({{"code", k.code},
                        {"link", "/s/" + k.code},
                        {"owner", k.owner},
                        {"group", k.group},
                        {"day", k.day},
                        {"open", class_open(k, now)},
                        {"ended", k.ended != 0},
                        {"limit_ms", k.limit_ms},
                        {"sittings", k.sittings}});
    auto replace = nlohmann::json::error_handler_t::replace;
    res.set_content(nlohmann::json{{"classes", list}, {"today", day_of(now)}}.dump(
                        -1, ' ', false, replace),
                    "application/json");
}

// Opens a session for the form's group on its day (today when not given), with its time
// limit in minutes (none when not given); answers its code and link.
void open_class(context &c, const request &req, response &res, const session &who)
{
    class_session k;
    k.owner = who.who.name;
    if (normal_name(req.form_value("group"), size_t(max_field_chars), k.group) !=
        name_fault::none)
        return answer(res, 400, "Группа: от одного до 100 видимых знаков.");
    const int64_t now = utc_now();
    k.day = req.form_value("day").empty() ? day_of(now) : req.form_value("day");
    int64_t today, tomorrow;
    day_bounds(day_of(now), today, tomorrow);
    if (!day_bounds(k.day, k.opens, k.closes) || k.closes <= now ||
        k.opens > today + int64_t(most_days_ahead) * 24 * 3600 * 1000)
        return answer(res, 400, "День: сегодня или позже, в пределах года (ГГГГ-ММ-ДД).");
    if (!minutes_of(req.form_value("minutes"), k.limit_ms))
        return answer(res, 400, "Время на тест: от 0 до 1440 минут.");
    // A code drawn twice is all but impossible; it is drawn again then.
    bool added = false;
    for (int attempt = 0; attempt < 4 && !added; attempt++) {
        k.code = new_class_code();
        if (!store_open_class(*c.db, k, added))
            return database_unavailable(res);
    }
    if (!added || !audit(c, req, who.who.name, act::class_opened, {},
                         k.code + " " + k.day + " " + k.group))
        return database_unavailable(res);
    res.set_content(nlohmann::json{{"code", k.code}, {"link", "/s/" + k.code}}.dump(),
                    "application/json");
}

void end_class(context &c, const request &req, response &res, const session &who)
{
    const std::string code = req.form_value("code");
    bool ended = false;
    if (!store_end_class(*c.db, reader_of(who.who), code, ended) ||
        (ended && !audit(c, req, who.who.name, act::class_ended, {}, code)))
        return database_unavailable(res);
    if (!ended)
        return answer(res, 404, "Нет такого открытого сеанса.");
    res.set_content("{}", "application/json");
}

// A session's pacing: "limit" sets its time limit in minutes (empty or 0 takes it away) for
// the sittings that open from now on, "extend" gives its running sittings more minutes, "end"
// ends them now. A page learns of it from the reply to its next part.
void pace(context &c, const request &req, response &res, const session &who)
{
    const reader rd = reader_of(who.who);
    const std::string code = req.form_value("session"), how = req.form_value("action");
    int64_t ms = 0;
    if (!minutes_of(req.form_value("minutes"), ms) || (how == "extend" && ms <= 0))
        return answer(res, 400, "minutes: 0 to a day");
    if (code.empty())
        return answer(res, 404, "no such session");
    int64_t changed = 0;
    bool found = true, ok;
    if (how == "limit")
        ok = store_class_limit(*c.db, rd, code, ms, found);
    else if (how == "extend")
        ok = store_extend(*c.db, rd, code, ms, changed);
    else if (how == "end")
        ok = store_end_now(*c.db, rd, code, changed);
    else
        return answer(res, 400, "action: limit, extend or end");
    if (!ok)
        return database_unavailable(res);
    if (!found)
        return answer(res, 404, "no such session");
    res.set_content(nlohmann::json{{"ok", true}, {"changed", changed}}.dump(), "application/json");
}

}

void add_classes_side(routes &http, context &c)
{
    using req_t = const request &;
    using res_t = response &;
    using who_t = const session &;
    const need any = need::account;
    add_examiner_routes(http, c, {
        {"/examiner/classes.json", any, true, false,
         [&c](req_t, res_t res, who_t s) { send_classes(c, res, s); }},
        {"/examiner/classes/open", any, true, true,
         [&c](req_t req, res_t res, who_t s) { open_class(c, req, res, s); }},
        {"/examiner/classes/end", any, true, true,
         [&c](req_t req, res_t res, who_t s) { end_class(c, req, res, s); }},
        {"/examiner/pace", any, true, true,
         [&c](req_t req, res_t res, who_t s) { pace(c, req, res, s); }},
    });
}
