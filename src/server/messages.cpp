#include "messages.h"

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

// A response time fits in a JavaScript number exactly.
const int64_t max_ms = (int64_t(1) << 53) - 1;

bool only(const json &j, std::initializer_list<const char *> names)
{
    for (auto &field : j.items()) {
        bool known = false;
        for (const char *n : names)
            known = known || field.key() == n;
        if (!known)
            return false;
    }
    for (const char *n : names)
        if (!j.contains(n))
            return false;
    return true;
}

bool whole(const json &j, int64_t least, int64_t most, int64_t &v)
{
    if (!j.is_number_integer())
        return false;
    if (j.is_number_unsigned() ? j.get<uint64_t>() > uint64_t(most) : j.get<int64_t>() < least)
        return false;
    v = j.get<int64_t>();
    return v >= least && v <= most;
}

bool text(const json &j, std::string &v)
{
    if (!j.is_string())
        return false;
    v = j.get<std::string>();
    return true;
}

bool hex(const std::string &s, size_t size)
{
    return s.size() == size && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

bool is_uuid(const std::string &s)
{
    if (s.size() != 36)
        return false;
    for (size_t i = 0; i < s.size(); i++) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? s[i] != '-' : !hex(s.substr(i, 1), 1))
            return false;
    }
    return true;
}

// Plain ASCII, one to max_field_chars characters: a program's name or version.
bool printable(const std::string &s)
{
    if (s.empty() || s.size() > size_t(max_field_chars))
        return false;
    for (char c : s)
        if (c < ' ' || c > '~')
            return false;
    return true;
}

std::string read_open(const json &j, message &m)
{
    sitting &o = m.opened;
    if (!only(j, {"type", "sitting", "item_set", "key", "examinee", "start", "program"}))
        return "an open message has type, sitting, item_set, key, examinee, start and program";
    const json &who = j["examinee"];
    if (!who.is_object() || !only(who, {"name", "group", "birth"}) || !text(who["name"], o.name) ||
        !(who["group"].is_null() || text(who["group"], o.group)) ||
        !(who["birth"].is_null() || text(who["birth"], o.birth)))
        return "examinee: name, and group and birth as text or null";
    std::string start;
    if (!text(j["start"], start) || !parse_iso_time(start, o.start))
        return "start: not a UTC time";
    std::string wrong = examinee_problem(o.name, o.group, o.birth, o.start);
    if (!wrong.empty())
        return wrong;
    if (!text(j["key"], o.key) || o.key.size() != size_t(item_count))
        return "key: not sixty digits";
    const json &program = j["program"];
    if (!program.is_object() || !only(program, {"name", "version"}) ||
        !text(program["name"], o.program) || !text(program["version"], o.version) ||
        !printable(o.program) || !printable(o.version))
        return "program: name and version as short text";
    o.id = m.id;
    o.items = m.items;
    return "";
}

std::string read_answer(const json &j, message &m)
{
    if (!only(j, {"type", "sitting", "item_set", "item", "option", "ms"}))
        return "an answer has type, sitting, item_set, item, option and ms";
    int64_t item, option;
    if (!whole(j["item"], 0, item_count - 1, item))
        return "item: not 0 to 59";
    m.item = int16_t(item);
    if (!whole(j["option"], 1, option_count(m.item), option))
        return "option: not one of the item's";
    m.option = int16_t(option);
    if (!whole(j["ms"], 0, max_ms, m.ms))
        return "ms: not a response time";
    return "";
}

std::string read_close(const json &j, message &m)
{
    if (!only(j, {"type", "sitting", "item_set", "outcome", "end"}))
        return "a close message has type, sitting, item_set, outcome and end";
    std::string how, end;
    if (!text(j["outcome"], how))
        return "outcome: not text";
    if (!outcome_of_name(how, m.how) || m.how == sitting_outcome::running)
        return "outcome: not one of an ended sitting's";
    if (!text(j["end"], end) || !parse_iso_time(end, m.end))
        return "end: not a UTC time";
    return "";
}

}

std::string read_message(const std::string &body, message &m)
{
    json j = json::parse(body, nullptr, false);
    if (j.is_discarded())
        return "not a JSON document in UTF-8";
    if (!j.is_object())
        return "not a JSON object";
    std::string type;
    if (!j.contains("type") || !text(j["type"], type))
        return "type: missing";
    if (!j.contains("sitting") || !text(j["sitting"], m.id) || !is_uuid(m.id))
        return "sitting: not a lower-case UUID";
    if (!j.contains("item_set") || !text(j["item_set"], m.items) || !hex(m.items, 64))
        return "item_set: not 64 lower-case hex digits";
    if (type == "open") {
        m.kind = message_kind::open;
        return read_open(j, m);
    }
    if (type == "answer") {
        m.kind = message_kind::answer;
        return read_answer(j, m);
    }
    if (type == "close") {
        m.kind = message_kind::close;
        return read_close(j, m);
    }
    return "type: not open, answer or close";
}
