// The examiner's analysis, in Russian: a sample picked by dates, groups and ages from every
// sitting kept, and the reports on it (the item analysis, a group, an examinee), each with
// the files of its figures, and a norm table built from it. The sample is a function of the
// records that the store gives, so that who may see which sittings can be decided before it.
//
// An analysis reads every record and takes a processor for up to a few seconds: one runs at
// a time, and a request that finds one running is told to come back.
#include <stdlib.h>

#include <mutex>

#include "analysis/report.h"
#include "server.h"

namespace {

std::mutex running;

// Report pages carry their style inline and no script at all: their policy takes the place
// of the examiner's pages' own, which allows no inline style.
void report_guard(response &res)
{
    res.remove_header("Content-Security-Policy");
    res.set_header("Content-Security-Policy",
                   "default-src 'none'; style-src 'unsafe-inline'; img-src 'self'; "
                   "form-action 'none'; frame-ancestors 'none'; base-uri 'none'");
}

void refuse(response &res, int status, const std::string &why)
{
    res.status = status;
    res.set_content(why + "\n", "text/plain; charset=utf-8");
}

// The fields of the analysis form that a report's files are asked for with again.
const char *const fields[] = {"from", "to", "groups", "age_min", "age_max", "kind", "of",
                              "who", "norms_version", "bands"};
const size_t max_field = 200;

std::string percent(const std::string &t)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string e;
    for (unsigned char c : t)
        if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~')
            e += char(c);
        else
            e += std::string("%") + hex[c >> 4] + hex[c & 15];
    return e;
}

bool years(const std::string &t, int &months)
{
    if (t.empty())
        return true;
    char *end;
    double y = strtod(t.c_str(), &end);
    if (*end || !(y >= 0 && y <= 150))
        return false;
    months = int(y * 12 + 0.5);
    return true;
}

bool day(const std::string &t)
{
    return t.empty() || age_months(t, t) == 0;
}

struct request_of {
    sample_filter filter;
    std::string kind, of, who, version, bands, query;
};

// The form read and checked; "" or what is wrong, in Russian.
std::string read_form(const request &req, request_of &r)
{
    for (const char *f : fields) {
        std::string v = req.get_param_value(f);
        if (v.size() > max_field)
            return std::string("слишком длинное поле ") + f;
        if (!v.empty())
            r.query += (r.query.empty() ? "" : "&") + std::string(f) + "=" + percent(v);
    }
    r.filter.from = req.get_param_value("from");
    r.filter.to = req.get_param_value("to");
    if (!day(r.filter.from) || !day(r.filter.to))
        return "дата не в виде ГГГГ-ММ-ДД";
    r.filter.groups = split_list(req.get_param_value("groups"));
    if (!years(req.get_param_value("age_min"), r.filter.age_min) ||
        !years(req.get_param_value("age_max"), r.filter.age_max))
        return "возраст — число лет, например 11.5";
    r.kind = req.has_param("kind") ? req.get_param_value("kind") : "items";
    if (r.kind != "items" && r.kind != "group" && r.kind != "examinee")
        return "нет такого отчёта";
    r.of = req.get_param_value("of");
    r.who = req.get_param_value("who");
    r.version = req.get_param_value("norms_version");
    r.bands = req.get_param_value("bands");
    return "";
}

// The records the account may analyse, read a piece at a time.
bool records_of(context &c, const reader &rd, std::vector<sitting> &records)
{
    const int64_t piece = 1000;
    place after;
    std::vector<sitting> some;
    for (;;) {
        if (!store_records(*c.db, rd, 0, INT64_MAX, after, piece, some))
            return false;
        records.insert(records.end(), some.begin(), some.end());
        if (some.size() < size_t(piece))
            return true;
    }
}

// Runs `work` over the analysis of the form's sample, one analysis at a time.
template <class work_t>
void with_analysis(context &c, const request &req, response &res, const session &who,
                   work_t work)
{
    request_of r;
    std::string wrong = read_form(req, r);
    if (!wrong.empty())
        return refuse(res, 400, wrong);
    std::unique_lock<std::mutex> one(running, std::try_to_lock);
    if (!one.owns_lock()) {
        res.set_header("Retry-After", "5");
        return refuse(res, 503, "Идёт другой анализ: попробуйте через несколько секунд.");
    }
    std::vector<age_band> bands = default_bands();
    if (!r.bands.empty() && !parse_bands(r.bands, bands))
        return refuse(res, 400, "полосы возраста: годы через дефис и запятую, например "
                                "6-6.5,6.5-7,17-20,60-");
    std::vector<sitting> records;
    if (!records_of(c, reader_of(who.who), records))
        return database_unavailable(res);
    sample s = select_sample(records, r.filter);
    std::vector<sitting>().swap(records);
    // Every report and file of the day is one row of the session's, naming each sitting of
    // every sample it was shown.
    std::vector<std::string> ids;
    for (const sample_row &row : s.rows)
        ids.push_back(row.id);
    if (!audit_shown(c, req, who, act::analysis_view, iso_time(utc_now()).substr(0, 10), ids))
        return database_unavailable(res);
    work(r, bands, analyse(std::move(s)));
}

// The report's files, with links to the rest of them.
bool report_files(const request_of &r, const std::vector<age_band> &bands,
                  const analysis_set &a, std::vector<report_file> &files, std::string &wrong)
{
    std::string links = "/examiner/analysis/file?" + r.query + (r.query.empty() ? "" : "&") +
                        "name=";
    wrong = asked_report(a, r.kind, r.kind == "group" ? r.of : r.who, r.version, bands, links,
                         files);
    return wrong.empty();
}

// Runs `work` over the files of the report that the form asks for.
template <class work_t>
void with_report(context &c, const request &req, response &res, const session &who,
                 work_t work)
{
    with_analysis(c, req, res, who, [&res, &work](const request_of &r,
                                             const std::vector<age_band> &bands,
                                             const analysis_set &a) {
        std::vector<report_file> files;
        std::string wrong;
        if (!report_files(r, bands, a, files, wrong))
            return refuse(res, 404, wrong);
        report_guard(res);
        work(files);
    });
}

}  // namespace

void add_analysis_side(routes &http, context &c)
{
    using req_t = const request &;
    using res_t = response &;
    using who_t = const session &;
    const need any = need::account;
    add_examiner_routes(http, c, {
        {"/examiner/analysis", any, false, false,
         [](req_t, res_t res, who_t s) { examiner_page(res, "analysis.html", s); }},
        {"/examiner/analysis/report", any, false, false, [&c](req_t req, res_t res, who_t s) {
             with_report(c, req, res, s, [&res](const std::vector<report_file> &files) {
                 res.set_content(files[0].content, "text/html; charset=utf-8");
             });
         }},
        {"/examiner/analysis/file", any, false, false, [&c](req_t req, res_t res, who_t s) {
             std::string name = req.get_param_value("name");
             with_report(c, req, res, s, [&res, &name](const std::vector<report_file> &files) {
                 for (const report_file &f : files)
                     if (f.name == name && name != "report.html") {
                         res.set_header("Content-Disposition",
                                        "attachment; filename=\"" + name + "\"");
                         bool r_script =
                             name.size() > 2 && name.compare(name.size() - 2, 2, ".R") == 0;
                         return res.set_content(f.content, r_script ? "text/plain; charset=utf-8"
                                                                    : "text/csv; charset=utf-8");
                     }
                 refuse(res, 404, "нет такого файла");
             });
         }},
        {"/examiner/analysis/norms.csv", any, false, false, [&c](req_t req, res_t res, who_t s) {
             with_analysis(c, req, res, s, [&res](const request_of &r,
                                                  const std::vector<age_band> &bands,
                                                  const analysis_set &a) {
                 if (r.version.empty())
                     return refuse(res, 400, "у таблицы норм должна быть версия");
                 report_guard(res);
                 res.set_header("Content-Disposition", "attachment; filename=\"norms.csv\"");
                 res.set_content(norms_csv(build_norms(a.s, bands, r.version)),
                                 "text/csv; charset=utf-8");
             });
         }},
    });
}
