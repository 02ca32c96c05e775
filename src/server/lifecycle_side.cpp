// The end of a sitting's record on the examiner's pages: one sitting deleted, or every
// sitting of its examinee, after the page's confirmation; one examinee's sittings downloaded
// as a file; the administrator's keeping period, and the daily purge of what is older.
#include <nlohmann/json.hpp>

#include "log.h"
#include "server.h"

namespace {

const int64_t day_ms = 24 * 3600 * 1000;
// The longest keeping period, in days: a hundred years.
const int64_t most_keeping_days = 36500;

void answer(response &res, int status, const std::string &error)
{
    res.status = status;
    res.set_content(nlohmann::json{{"error", error}}.dump(), "application/json");
}

// The sittings a form names that the account may read: its `id`, or with `examinee` 1
// every sitting of that sitting's examinee.
bool named(context &c, const request &req, const session &who, std::vector<std::string> &ids)
{
    if (req.form_value("examinee") == "1")
        return store_examinee(*c.db, reader_of(who.who), req.form_value("id"), ids);
    ids.assign(1, req.form_value("id"));
    return true;
}

// Deletes what the form names; the page has asked the examiner first, and said how many.
void delete_sittings(context &c, const request &req, response &res, const session &who)
{
    std::vector<std::string> ids, gone;
    if (!named(c, req, who, ids) || !store_delete(*c.db, reader_of(who.who), ids, gone))
        return database_unavailable(res);
    if (gone.empty())
        return answer(res, 404, "Нет такого сеанса.");
    // Deleted already: the row says so even when it cannot be written now.
    if (!audit(c, req, who.who.name, act::deletion, gone,
               req.form_value("examinee") == "1" ? "examinee" : "one"))
        log_line("deleted " + std::to_string(gone.size()) +
                 " sittings, but the audit log could not be written");
    res.set_content(nlohmann::json{{"deleted", gone.size()}}.dump(), "application/json");
}

// Every sitting of one examinee that the account may read, as one JSON file of records.
void export_examinee(context &c, const request &req, response &res, const session &who)
{
    std::vector<std::string> ids;
    std::vector<sitting> records;
    const reader rd = reader_of(who.who);
    if (!store_examinee(*c.db, rd, req.get_param_value("id"), ids))
        return database_unavailable(res);
    for (const std::string &id : ids) {
        std::vector<sitting> one;
        if (!store_record(*c.db, rd, id, one))
            return database_unavailable(res);
        records.insert(records.end(), one.begin(), one.end());
    }
    if (records.empty())
        return answer(res, 404, "Нет такого сеанса.");
    if (!audit(c, req, who.who.name, act::export_records, ids, "json examinee"))
        return database_unavailable(res);
    std::string out = "[";
    for (const sitting &s : records)
        out += (out.size() > 1 ? "," : "") + sitting_json(s);
    res.set_header("Content-Disposition", "attachment; filename=\"qz-examinee.json\"");
    res.set_content(out + "]\n", "application/json");
}

void send_keeping(context &c, response &res)
{
    int64_t days = 0;
    if (!store_keeping(*c.db, days))
        return database_unavailable(res);
    res.set_content(nlohmann::json{{"days", days}}.dump(), "application/json");
}

// The keeping period in whole days, 0 or empty for none; what is older goes at once.
void set_keeping(context &c, const request &req, response &res, const session &who)
{
    const std::string typed = req.form_value("days");
    char *end = nullptr;
    long long days = typed.empty() ? 0 : strtoll(typed.c_str(), &end, 10);
    if ((end && *end) || days < 0 || days > most_keeping_days)
        return answer(res, 400, "Срок хранения: целое число дней от 0 до 36500.");
    if (!store_set_keeping(*c.db, days) ||
        !audit(c, req, who.who.name, act::keeping_set, {}, std::to_string(days)) ||
        !purge_old(*c.db))
        return database_unavailable(res);
    send_keeping(c, res);
}

}

bool purge_old(store &db)
{
    int64_t days = 0;
    std::vector<std::string> gone;
    if (!store_keeping(db, days))
        return false;
    if (days <= 0)
        return true;
    if (!store_purge(db, utc_now() - days * day_ms, gone))
        return false;
    log_line("purged " + std::to_string(gone.size()) + " sittings begun more than " +
             std::to_string(days) + " days ago");
    return gone.empty() || store_audit(db, "", "", act::purge, gone, std::to_string(days));
}

purger::purger(store &db)
    : thread([this, &db] {
          std::unique_lock<std::mutex> hold(lock);
          while (!stopping) {
              hold.unlock();
              bool done = purge_old(db);
              if (!done)
                  log_line("the purge of sittings past the keeping period failed: it is tried "
                           "again in an hour");
              hold.lock();
              wake.wait_for(hold, std::chrono::hours(done ? 24 : 1), [this] { return stopping; });
          }
      })
{
}

purger::~purger()
{
    {
        std::lock_guard<std::mutex> hold(lock);
        stopping = true;
    }
    wake.notify_one();
    thread.join();
}

void add_lifecycle_side(routes &http, context &c)
{
    using req_t = const request &;
    using res_t = response &;
    using who_t = const session &;
    const need any = need::account, admin = need::administrator;
    add_examiner_routes(http, c, {
        {"/examiner/delete", any, true, true,
         [&c](req_t req, res_t res, who_t s) { delete_sittings(c, req, res, s); }},
        {"/examiner/examinee.json", any, false, false,
         [&c](req_t req, res_t res, who_t s) { export_examinee(c, req, res, s); }},
        {"/examiner/keeping.json", admin, true, false,
         [&c](req_t, res_t res, who_t) { send_keeping(c, res); }},
        {"/examiner/keeping", admin, true, true,
         [&c](req_t req, res_t res, who_t s) { set_keeping(c, req, res, s); }},
    });
}
