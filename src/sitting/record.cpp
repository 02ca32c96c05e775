/*
 * Builds the record of a sitting step by step, writes it as JSON and reads it back. begin_sitting
 * opens a record, record_answer takes the answers strictly in item order while the outcome is
 * running, and end_sitting closes it once. Whole records and the parts for a server are written
 * from the same header and answer pieces, and read back through the same checks. What can be
 * derived, such as keyed flags, scores and the stopping place, is worked out again on reading and
 * compared. The readers return "" when they accept a document and otherwise the reason for
 * refusing it.
 */
#include "sitting.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "../pc/host/practice.h"

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// Indexed by the numeric value of answer_via, so the order must match that enum. The words stand
// in written records: with one renamed, older records would no longer be read.
const char *const via_names[] = {"keys", "mouse", "touch"};
const int via_count = sizeof via_names / sizeof *via_names;

// The place of a name among `count` names, or -1.
int name_index(const char *const *names, int count, const std::string &name)
{
    for (int k = 0; k < count; k++)
        if (name == names[k])
            return k;
    return -1;
}

// The largest whole number a JavaScript number holds exactly: times and durations.
const int64_t max_exact = (int64_t(1) << 53) - 1;

std::string practice_name(int16_t k)
{
    char name[8];
    std::string file = practice_file_name(k, name);
    // Without a dot, find gives npos and substr keeps the whole name.
    return file.substr(0, file.find('.'));
}

// The items a time limit left unreached, by name: none for any other outcome.
std::vector<std::string> not_reached(const sitting &s)
{
    std::vector<std::string> items;
    // With 57 of 60 answered, the list names the items at 57, 58 and 59, counted from 0.
    if (s.how == sitting_outcome::time_up)
        for (int16_t i = s.answered; i < item_count; i++)
            items.push_back(item_name(i));
    return items;
}

bool keyed(const sitting &s, int16_t item)
{
    // The key holds a digit character for each item, so '4' stands for option 4. An empty key
    // fails the size test first, which makes each answer unkeyed. The option must already be
    // stored in s.
    return item < int16_t(s.key.size()) && s.option[item] == s.key[size_t(item)] - '0';
}

// A JSON integer from 0 to `max`.
bool whole(const json &j, int64_t max, int64_t &value)
{
    // The parser holds 5 as unsigned, -1 as signed and 5.0 as floating point, so the last two are
    // refused. Comparing before the conversion keeps a number beyond int64_t from turning
    // negative.
    if (!j.is_number_unsigned() || j.get<uint64_t>() > uint64_t(max))
        return false;
    value = j.get<int64_t>();
    return true;
}

bool text(const json &j, std::string &value)
{
    if (!j.is_string())
        return false;
    value = j.get<std::string>();
    return true;
}

// A string, or null for "not given".
bool optional_text(const json &j, std::string &value)
{
    // Cleared first, so that null leaves the empty string that stands for "not given". A "" in the
    // document ends up the same, unless the caller tells the two apart.
    value.clear();
    return j.is_null() || text(j, value);
}

bool is_identity(const std::string &hex)
{
    // The 32 bytes of a SHA-256 make 64 digits. Capitals are refused, so that one identity has one
    // spelling and can be compared as text.
    return hex.size() == 64 && hex.find_first_not_of("0123456789abcdef") == std::string::npos;
}

bool is_key(const std::string &key)
{
    if (key.size() != size_t(item_count))
        return false;
    // The bound is asked for item by item: where there are 6 options, '1' to '6' pass and '7' does
    // not.
    for (int16_t i = 0; i < item_count; i++)
        if (key[size_t(i)] < '1' || key[size_t(i)] > '0' + option_count(i))
            return false;
    return true;
}

// How many answers a record that ended so may hold.
bool answers_fit(sitting_outcome how, int16_t answered)
{
    switch (how) {
    case sitting_outcome::done:
    case sitting_outcome::no_result:
        return answered == item_count;
    case sitting_outcome::abandoned:
    case sitting_outcome::no_picture:
    case sitting_outcome::time_up:
        return answered < item_count;
    case sitting_outcome::no_graphics:
        return answered == 0;
    // Running and interrupted sittings may hold any count, even all sixty, because the last answer
    // is recorded before end_sitting changes the outcome.
    default:
        return true;
    }
}

// A way of answering; a record of the first version has none, and its answers were keyed.
bool read_via(const json &a, int64_t version, answer_via &via)
{
    via = answer_via::keys;
    // A first-version answer that does carry a "via" is refused.
    if (version == 1)
        return !a.contains("via");
    std::string name;
    return a.contains("via") && text(a["via"], name) && via_of_name(name, via);
}

// The answers of `list`, from item s.answered on.
std::string read_answers(const json &list, int64_t version, sitting &s)
{
    // A part sets s.answered to its first item beforehand. With 58 there, at most two answers fit,
    // which keeps the index inside the arrays filled below.
    if (!list.is_array() || list.size() > size_t(item_count - s.answered))
        return "answers: not a list of at most sixty";
    // The answer is const here, and [] on a const object must not be used for a key that is not
    // there, so the contains test has to stand before each access.
    for (const json &a : list) {
        int16_t i = s.answered;
        int64_t option, ms;
        std::string item;
        if (!a.is_object() || !a.contains("item") || !text(a["item"], item) || item != item_name(i))
            return "answers: item " + item_name(i) + " is not where it belongs";
        if (!a.contains("option") || !whole(a["option"], option_count(i), option) || option < 1)
            return "answers: item " + item_name(i) + " has no option of its own";
        // Stored before the next check, because keyed reads it from s.
        s.option[i] = int8_t(option);
        // A record without a key says nothing of which answers are keyed.
        if (s.key.empty() ? a.contains("keyed")
                          : !a.contains("keyed") || !a["keyed"].is_boolean() ||
                                a["keyed"].get<bool>() != keyed(s, i))
            return "answers: item " + item_name(i) + " is not keyed as the key says";
        // A response time is at most a few hours; a JavaScript number holds it exactly.
        if (!a.contains("ms") || !whole(a["ms"], max_exact, ms))
            return "answers: item " + item_name(i) + " has no time";
        s.ms[i] = ms;
        if (!read_via(a, version, s.via[i]))
            return "answers: item " + item_name(i) + " was given no known way";
        // Counted only after the answer has passed in full; the next one in the list must then
        // name the following item.
        s.answered++;
    }
    return "";
}

// Practice answers in the order given: each item's first try, and a second only after a
// wrong first one.
std::string read_practice(const json &list, sitting &s)
{
    if (!list.is_array() || list.size() > size_t(practice_count * practice_tries))
        return "practice: not a list of practice answers";
    // These three describe the answer before the current one. The -1 lets the list begin at any
    // practice item.
    int16_t last = -1, tries = 0;
    bool last_right = false;
    for (const json &a : list) {
        practice_answer p;
        std::string item;
        int64_t option, tried, ms;
        if (!a.is_object() || !a.contains("item") || !text(a["item"], item))
            return "practice: an answer names no item";
        p.item = 0;
        while (p.item < practice_count && practice_name(p.item) != item)
            p.item++;
        if (p.item == practice_count)
            return "practice: an answer names no practice item";
        // The 2 passed to read_via makes "via" compulsory, since practice is read only from
        // records after the first version.
        if (!a.contains("option") || !whole(a["option"], practice_options, option) ||
            option < 1 || !a.contains("try") || !whole(a["try"], practice_tries, tried) ||
            !a.contains("ms") || !whole(a["ms"], max_exact, ms) || !read_via(a, 2, p.via))
            return "practice: item " + item + " has no option, try, time or way";
        p.option = int16_t(option);
        p.tries = int16_t(tried);
        p.ms = ms;
        // After a wrong first try at item 0, either item 0 with try 2 or a later item with try 1
        // may follow. Items may be skipped but not returned to, and a second try after a right
        // first one is refused.
        bool again = p.item == last && tries == 1 && !last_right && p.tries == 2;
        if (!again && !(p.item > last && p.tries == 1))
            return "practice: item " + item + " is not where it belongs";
        // Judged by the program's own practice key, as the record's key covers only the sixty
        // items.
        bool right = p.option == practice_key[p.item] - '0';
        if (!a.contains("right") || !a["right"].is_boolean() || a["right"].get<bool>() != right)
            return "practice: item " + item + " is not right as its key says";
        last = p.item;
        tries = p.tries;
        last_right = right;
        s.practice.push_back(p);
    }
    return "";
}

// Pauses in time order within the sitting, each at an item not beyond the answers; only the
// last may be still going, and only while the sitting runs.
std::string read_pauses(const json &list, sitting &s)
{
    if (!list.is_array() || list.size() > size_t(max_pauses))
        return "pauses: not a list of at most " + std::to_string(max_pauses);
    // The earliest moment the next pause may begin: at first the start of the sitting, then the
    // end of the pause before. Pauses may therefore touch but not overlap.
    int64_t after = s.start;
    for (size_t k = 0; k < list.size(); k++) {
        const json &a = list[k];
        sitting_pause p;
        std::string at, from, to;
        if (!a.is_object() || !a.contains("at") || !text(a["at"], at))
            return "pauses: a pause names no item";
        while (p.at < item_count && item_name(p.at) != at)
            p.at++;
        bool going = k + 1 == list.size() && s.how == sitting_outcome::running;
        // A pause may stand at the item still waiting for its answer: with 12 answered, place 12
        // is accepted and 13 is not.
        if (p.at > s.answered || !a.contains("from") || !text(a["from"], from) ||
            !parse_iso_time(from, p.from) || p.from < after || !a.contains("to") ||
            (a["to"].is_null() ? !going
                               : !text(a["to"], to) || !parse_iso_time(to, p.to) || p.to < p.from))
            return "pauses: pause " + std::to_string(k + 1) + " is not in its place or time";
        after = p.to;
        s.pauses.push_back(p);
    }
    return "";
}

std::string read_scores(const json &j, const sitting &s)
{
    // A record without a key scores nothing.
    if (s.key.empty())
        return j.contains("scores") && j["scores"].is_null() && j.contains("total") &&
                       j["total"].is_null()
                   ? ""
                   : "scores: a record without a key has none";
    const json &scores = j["scores"];
    if (!scores.is_object() || scores.size() != size_t(series_count))
        return "scores: not five series";
    // The size already equals series_count, so finding each letter also proves that there is no
    // other member.
    for (int16_t k = 0; k < series_count; k++) {
        std::string letter(1, series_letters[k]);
        int64_t score;
        if (!scores.contains(letter) || !whole(scores[letter], series_items, score) ||
            score != series_score(s, k))
            return "scores: series " + letter + " is not what the answers score";
    }
    int64_t total;
    if (!j.contains("total") || !whole(j["total"], item_count, total) || total != total_score(s))
        return "total: not what the answers score";
    return "";
}

// Everything of a record but its answers and what they score.
std::string read_header(json &j, sitting &s, int64_t &version)
{
    if (!j.is_object())
        return "not a JSON object";
    // Handed back to the caller, which needs it to know whether ways of answering, practice and
    // pauses are to be expected.
    if (!j.contains("schema_version") || !whole(j["schema_version"], INT32_MAX, version))
        return "no schema_version";
    if (version != sitting_schema && version != 1)
        return "schema_version " + std::to_string(version) + ", not 1 or " +
               std::to_string(sitting_schema);

    if (!j.contains("id") || !text(j["id"], s.id) || !is_uuid(s.id))
        return "id: not a UUID";
    // Because j is not const, [] on a missing member adds a null one, which then fails is_object.
    // This is why "examinee", "item_set" and "program" need no contains test of their own.
    const json &who = j["examinee"];
    if (!who.is_object() || !who.contains("name") || !text(who["name"], s.name) || s.name.empty())
        return "examinee: no name";
    if (!who.contains("group") || !optional_text(who["group"], s.group))
        return "examinee: group neither text nor null";
    if (!who.contains("birth") || !optional_text(who["birth"], s.birth))
        return "examinee: birth neither text nor null";

    std::string when, how;
    if (!j.contains("start") || !text(j["start"], when) || !parse_iso_time(when, s.start))
        return "start: not a UTC time";
    if (!j.contains("outcome") || !text(j["outcome"], how))
        return "outcome: missing";
    if (!outcome_of_name(how, s.how))
        return "outcome: not one of the known";
    // A running record must have "end" present and null; any other outcome needs a time. An end
    // equal to the start is accepted, so a sitting cut short can be closed at its own start.
    if (s.how == sitting_outcome::running ? !j.contains("end") || !j["end"].is_null()
                                  : !j.contains("end") || !text(j["end"], when) ||
                                        !parse_iso_time(when, s.end) || s.end < s.start)
        return "end: not a UTC time after the start (or null while running)";

    const json &set = j["item_set"];
    if (!set.is_object() || !set.contains("sha256") || !optional_text(set["sha256"], s.items) ||
        (!s.items.empty() && !is_identity(s.items)))
        return "item_set: sha256 neither 64 hex digits nor null";
    // optional_text makes an empty key of both null and "", so null is looked for in the document
    // itself: null passes, while "" goes to is_key and is refused. The key has to be read before
    // the answers, whose keyed flags are checked against it.
    if (!set.contains("key") || !optional_text(set["key"], s.key) ||
        (!set["key"].is_null() && !is_key(s.key)))
        return "item_set: key neither sixty options nor null";

    const json &program = j["program"];
    if (!program.is_object() || !program.contains("name") || !text(program["name"], s.program) ||
        !program.contains("version") || !text(program["version"], s.version))
        return "program: no name and version";
    return "";
}

std::string read_sitting(json &j, sitting &out)
{
    // Filled apart from out, so that a refused record leaves the caller's sitting as it was.
    sitting s;
    int64_t version;
    std::string wrong = read_header(j, s, version);
    if (!wrong.empty())
        return wrong;
    if (!j.contains("answers"))
        return "answers: missing";
    // Comes before the pauses, the stopping place and the scores, which all depend on s.answered.
    wrong = read_answers(j["answers"], version, s);
    if (!wrong.empty())
        return wrong;
    if (version > 1) {
        // When the field is absent, the second test is not run and wrong stays empty; that is how
        // a missing field is told from a bad one.
        if (!j.contains("practice") || !(wrong = read_practice(j["practice"], s)).empty())
            return wrong.empty() ? "practice: missing" : wrong;
        if (!j.contains("pauses") || !(wrong = read_pauses(j["pauses"], s)).empty())
            return wrong.empty() ? "pauses: missing" : wrong;
    }
    if (!answers_fit(s.how, s.answered))
        return "answers: not as many as the outcome says";
    // An abandoned record with 12 answers must name the item at 12; a finished one must have null.
    int16_t stop = stopped_at(s);
    if (!j.contains("stopped_at") ||
        (stop < 0 ? !j["stopped_at"].is_null() : j["stopped_at"] != item_name(stop)))
        return "stopped_at: not the first item without an answer";
    // Compared as whole arrays, so order and length count too. Any outcome but time_up needs an
    // empty list.
    if (version > 1 && (!j.contains("not_reached") || j["not_reached"] != json(not_reached(s))))
        return "not_reached: not the items after the time limit";
    wrong = read_scores(j, s);
    if (!wrong.empty())
        return wrong;
    out = s;
    return "";
}

// The fields of a part, each required and nothing else; after the first version, also the
// practice, the pauses and the time limit.
const char *const part_fields[] = {"schema_version", "id",       "examinee",     "start",
                                   "end",            "outcome",  "item_set",     "answers_from",
                                   "answers",        "program",  "practice",     "pauses",
                                   "time_limit_ms"};
// The first ten names above, up to "program", make up a first-version part, so a field added later
// must go after them.
const size_t part_fields_v1 = 10;

ordered_json answer_json(const sitting &s, int16_t i)
{
    ordered_json a = {{"item", item_name(i)}, {"option", s.option[i]}};
    // Left out rather than written as null, because read_answers refuses an answer with "keyed" in
    // a record without a key.
    if (!s.key.empty())
        a["keyed"] = keyed(s, i);
    a["ms"] = s.ms[i];
    a["via"] = via_name(s.via[i]);
    return a;
}

// A record's header; a whole record's says after its outcome where it stopped and what a time
// limit left unreached.
ordered_json header_json(const sitting &s, bool whole)
{
    // A default ordered_json is null, so empty text is written as null and comes back empty
    // through optional_text.
    auto optional = [](const std::string &v) {
        return v.empty() ? ordered_json() : ordered_json(v);
    };
    // The current version is written even for a record read as version 1. That fits, because its
    // answers were given the keys way on reading and its practice and pauses are written as empty
    // lists.
    ordered_json j = {
        {"schema_version", sitting_schema},
        {"id", s.id},
        {"examinee",
         {{"name", s.name}, {"group", optional(s.group)}, {"birth", optional(s.birth)}}},
        {"start", iso_time(s.start)},
        {"end", s.how == sitting_outcome::running ? ordered_json() : ordered_json(iso_time(s.end))},
        {"outcome", outcome_name(s.how)},
    };
    // A part must not carry these two: sitting_part_from_json refuses any field that is not in
    // part_fields.
    if (whole) {
        int16_t stop = stopped_at(s);
        j["stopped_at"] = stop < 0 ? ordered_json() : ordered_json(item_name(stop));
        j["not_reached"] = ordered_json(not_reached(s));
    }
    j["item_set"] = {{"sha256", optional(s.items)}, {"key", optional(s.key)}};
    return j;
}

void practice_and_pauses_json(const sitting &s, ordered_json &j)
{
    // Made an array before anything is added, so that a sitting without practice writes [] and not
    // null, which read_practice would refuse. The pauses below are treated alike.
    j["practice"] = ordered_json::array();
    for (const practice_answer &p : s.practice)
        j["practice"].push_back({{"item", practice_name(p.item)},
                                 {"option", p.option},
                                 {"try", p.tries},
                                 {"right", p.option == practice_key[p.item] - '0'},
                                 {"ms", p.ms},
                                 {"via", via_name(p.via)}});
    j["pauses"] = ordered_json::array();
    // An end of 0 marks a pause still going and is written as null.
    for (const sitting_pause &p : s.pauses)
        j["pauses"].push_back({{"at", item_name(p.at)},
                               {"from", iso_time(p.from)},
                               {"to", p.to ? ordered_json(iso_time(p.to)) : ordered_json()}});
}

// Text that is not UTF-8 is written with replacement characters rather than refused: a
// record is never lost for its bytes, and examinee_problem keeps such text out anyway.
std::string dump(const ordered_json &j, int indent)
{
    // The false keeps letters beyond ASCII as they are instead of escaping them. An indent of -1
    // puts everything on one line, as for parts, while 2 spreads a whole record over many.
    return j.dump(indent, ' ', false, ordered_json::error_handler_t::replace);
}

}

bool is_uuid(const std::string &id)
{
    if (id.size() != 36)
        return false;
    for (size_t i = 0; i < id.size(); i++) {
        // The dashes part 36 characters into groups of 8, 4, 4, 4 and 12, as new_uuid writes them.
        // Capitals are refused, and the version and variant digits are not looked at.
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        char c = id[i];
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

const char *outcome_name(sitting_outcome how)
{
    return outcome_names[int(how)];
}

const char *via_name(answer_via via)
{
    return via_names[int(via)];
}

bool via_of_name(const std::string &name, answer_via &via)
{
    int k = name_index(via_names, via_count, name);
    // An unknown name still sets via, to the first value, so callers must go by the result.
    // outcome_of_name does the same.
    via = answer_via(k < 0 ? 0 : k);
    return k >= 0;
}

bool outcome_of_name(const std::string &name, sitting_outcome &how)
{
    int k = name_index(outcome_names, outcome_count, name);
    how = sitting_outcome(k < 0 ? 0 : k);
    return k >= 0;
}

std::string item_name(int16_t item)
{
    // Room for three characters and the closing zero.
    char name[4];
    item_name(item, name);
    return name;
}

sitting begin_sitting(const std::string &program, int64_t start)
{
    // The examinee and the identity of the item set are not filled in here. Until the caller gives
    // a name, the written record would be refused on reading.
    sitting s;
    s.id = new_uuid();
    s.start = start;
    // Which build_key is linked decides this: the one for the class page gives "", and the record
    // then has neither keyed flags nor scores.
    s.key = build_key();
    s.program = program;
    s.version = QZ_VERSION;
    return s;
}

void record_answer(sitting &s, int16_t item, int16_t option, int64_t ms, answer_via via)
{
    // An answer out of turn is dropped without notice. With 5 answered only item 5 is taken, so a
    // repeat of item 4, or an answer after the end, changes nothing.
    if (s.how != sitting_outcome::running || item != s.answered || item >= item_count)
        return;
    s.option[item] = int8_t(option);
    s.ms[item] = ms;
    s.via[item] = via;
    s.answered++;
}

void record_practice(sitting &s, const practice_answer &a)
{
    // Practice belongs before the first real answer. The limit is the one read_practice sets, so
    // the list cannot grow too long to be read back.
    if (s.how == sitting_outcome::running && s.answered == 0 &&
        s.practice.size() < size_t(practice_count * practice_tries))
        s.practice.push_back(a);
}

void end_sitting(sitting &s, sitting_outcome how, int64_t end)
{
    // The first ending stands; a later call changes neither the outcome nor the time.
    if (s.how != sitting_outcome::running)
        return;
    s.how = how;
    s.end = end;
}

sitting_outcome outcome_of_status(uint8_t status)
{
    switch (status) {
    case status_done:
        return sitting_outcome::done;
    case status_abandoned:
        return sitting_outcome::abandoned;
    case status_no_picture:
        return sitting_outcome::no_picture;
    case status_no_result:
        return sitting_outcome::no_result;
    case status_mono:
        return sitting_outcome::no_graphics;
    // A status without a case of its own counts as a sitting cut short. No status leads to
    // time_up, which has to be given to end_sitting directly.
    default:
        return sitting_outcome::interrupted;
    }
}

int16_t stopped_at(const sitting &s)
{
    bool early = s.how == sitting_outcome::abandoned || s.how == sitting_outcome::interrupted ||
                 s.how == sitting_outcome::no_picture || s.how == sitting_outcome::time_up;
    // Answers come in order, so their count is also the index of the first item without one. An
    // interrupted sitting with all sixty answered gives -1.
    return early && s.answered < item_count ? s.answered : -1;
}

int16_t series_score(const sitting &s, int16_t series)
{
    int16_t score = 0;
    // With 12 items to a series, series 1 covers items 12 to 23; if 15 are answered, only 12, 13
    // and 14 are looked at.
    for (int16_t i = series * series_items; i < (series + 1) * series_items && i < s.answered; i++)
        if (keyed(s, i))
            score++;
    // Without a key this is 0, which looks like a real score, so callers test s.key first.
    return score;
}

int16_t total_score(const sitting &s)
{
    int16_t total = 0;
    for (int16_t k = 0; k < series_count; k++)
        total += series_score(s, k);
    return total;
}

std::string sitting_json(const sitting &s)
{
    ordered_json j = header_json(s, true);
    j["answers"] = ordered_json::array();
    for (int16_t i = 0; i < s.answered; i++)
        j["answers"].push_back(answer_json(s, i));
    practice_and_pauses_json(s, j);
    // Both fields are written even without a key, as null, because read_scores requires them to be
    // there.
    j["scores"] = ordered_json();
    j["total"] = ordered_json();
    if (!s.key.empty()) {
        j["scores"] = ordered_json::object();
        for (int16_t k = 0; k < series_count; k++)
            j["scores"][std::string(1, series_letters[k])] = series_score(s, k);
        j["total"] = total_score(s);
    }
    j["program"] = {{"name", s.program}, {"version", s.version}};
    return dump(j, 2) + "\n";
}

std::string sitting_part_json(const sitting &s, int16_t from)
{
    // Asked for answers from 20 on when only 12 are recorded, the part says answers_from 12 and
    // has an empty list.
    from = std::min(from, s.answered);
    ordered_json j = header_json(s, false);
    j["answers_from"] = from;
    j["answers"] = ordered_json::array();
    for (int16_t i = from; i < s.answered; i++)
        j["answers"].push_back(answer_json(s, i));
    j["program"] = {{"name", s.program}, {"version", s.version}};
    practice_and_pauses_json(s, j);
    // No limit, held as 0, goes out as null; the reader refuses a written 0.
    j["time_limit_ms"] = s.time_limit_ms ? ordered_json(s.time_limit_ms) : ordered_json();
    return dump(j, -1);
}

std::string sitting_part_from_json(const std::string &document, sitting &out, int16_t &from)
{
    // The false turns off exceptions: a document that cannot be parsed gives a discarded value,
    // tested next.
    json j = json::parse(document, nullptr, false);
    if (j.is_discarded())
        return "not a JSON document";
    sitting s;
    int64_t version;
    std::string wrong = read_header(j, s, version);
    if (!wrong.empty())
        return wrong;
    const size_t fields = version > 1 ? sizeof part_fields / sizeof *part_fields
                                      : part_fields_v1;
    // The right number of fields, together with each expected name being present, leaves no room
    // for an unknown one.
    if (j.size() != fields)
        return "not the fields of a part of a record";
    for (size_t k = 0; k < fields; k++)
        if (!j.contains(part_fields[k]))
            return "not the fields of a part of a record";
    int64_t first;
    if (!whole(j["answers_from"], item_count, first))
        return "answers_from: not 0 to 60";
    // Set before read_answers, so that the list must begin at this item. Earlier answers are only
    // counted, and their options are not in s, so scores cannot be taken from a part alone.
    s.answered = int16_t(first);
    wrong = read_answers(j["answers"], version, s);
    // Each further check runs only while wrong is empty, so the first reason found is the one
    // returned.
    if (wrong.empty() && version > 1)
        wrong = read_practice(j["practice"], s);
    if (wrong.empty() && version > 1)
        wrong = read_pauses(j["pauses"], s);
    if (wrong.empty() && version > 1 && !j["time_limit_ms"].is_null() &&
        (!whole(j["time_limit_ms"], max_time_limit_ms, s.time_limit_ms) || !s.time_limit_ms))
        wrong = "time_limit_ms: neither null nor 1 ms to a day";
    if (!wrong.empty())
        return wrong;
    // The count includes the items before the part: 58 and two answers make 60, so the last part
    // of a finished sitting passes.
    if (!answers_fit(s.how, s.answered))
        return "answers: not as many as the outcome says";
    out = s;
    from = int16_t(first);
    return "";
}

std::string sitting_from_json(const std::string &document, sitting &out)
{
    json j = json::parse(document, nullptr, false);
    if (j.is_discarded())
        return "not a JSON document";
    return read_sitting(j, out);
}

std::string sittings_from_json(const std::string &document, std::vector<sitting> &out)
{
    json j = json::parse(document, nullptr, false);
    if (j.is_discarded())
        return "not a JSON document";
    // A single record is taken as a list of one, and its reason for refusal carries no record
    // number.
    if (!j.is_array()) {
        sitting s;
        std::string wrong = read_sitting(j, s);
        if (wrong.empty())
            out.push_back(s);
        return wrong;
    }
    for (size_t i = 0; i < j.size(); i++) {
        sitting s;
        std::string wrong = read_sitting(j[i], s);
        if (!wrong.empty())
            return "record " + std::to_string(i + 1) + ": " + wrong;
        // Records are added as they pass, so after a refusal out still holds those before it; the
        // caller must go by the returned text.
        out.push_back(s);
    }
    return "";
}
