// What the page's class mode asks of the analysis, over the records it keeps, offline: a
// report's page, or a norm table, of the sample of every record given. Built into the page's
// module of the record's functions (web/CMakeLists.txt).
//
// Each function returns text that stays valid until the next call, or 0 when its input is no
// records of ours or the report cannot be made; records_error then says why.
#include <emscripten.h>

#include "report.h"
#include "sitting/page.h"

namespace {

bool sample_of(const char *json, const char *groups, sample &s)
{
    std::vector<sitting> records;
    std::string wrong = sittings_from_json(json, records);
    if (!wrong.empty()) {
        refuse(wrong);
        return false;
    }
    sample_filter f;
    f.groups = split_list(groups);
    s = select_sample(records, f);
    return true;
}

bool bands_of(const char *text, std::vector<age_band> &bands)
{
    bands = default_bands();
    if (*text && !parse_bands(text, bands)) {
        refuse("полосы возраста: годы через дефис и запятую, например 6-6.5,6.5-7,17-20,60-");
        return false;
    }
    return true;
}

}  // namespace

extern "C" {

// The page of a report ("items", "group" or "examinee") over the records of a JSON array, of
// the groups named (comma-separated; "" for all), for `who` (the group, or a record's id or
// an examinee's name), with a norm table built from the sample as `version` when given.
EMSCRIPTEN_KEEPALIVE const char *analysis_report(const char *json, const char *groups,
                                                 const char *kind, const char *who,
                                                 const char *version, const char *bands)
{
    sample s;
    std::vector<age_band> b;
    if (!sample_of(json, groups, s) || !bands_of(bands, b))
        return nullptr;
    std::vector<report_file> files;
    std::string wrong = asked_report(analyse(std::move(s)), kind, who, version, b, "", files);
    return wrong.empty() ? give(files[0].content) : refuse(wrong);
}

// The norm table of the sample as CSV.
EMSCRIPTEN_KEEPALIVE const char *analysis_norms(const char *json, const char *groups,
                                                const char *version, const char *bands)
{
    sample s;
    std::vector<age_band> b;
    if (!sample_of(json, groups, s) || !bands_of(bands, b))
        return nullptr;
    if (!*version)
        return refuse("у таблицы норм должна быть версия");
    return give(norms_csv(build_norms(s, b, version)));
}
}
