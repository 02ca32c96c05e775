/*
 * Looks up headers and form fields in a request, edits a reply's headers and body, and fills the
 * table of routes. Query strings and form bodies both go through form_field, which splits the raw
 * text at & and = first and decodes each piece afterwards, so an escaped %26 or %3D stays inside
 * its name or value. Header names match in any case, parameter names exactly.
 */
#include "http.h"

#include <strings.h>

std::string request::get_header_value(const std::string &name) const
{
    for (const auto &h : headers)
        if (strcasecmp(h.first.c_str(), name.c_str()) == 0)
            return h.second;
    return "";
}

bool request::has_param(const std::string &name) const
{
    std::string ignored;
    return form_field(query, name, ignored);
}

std::string request::get_param_value(const std::string &name) const
{
    std::string v;
    form_field(query, name, v);
    return v;
}

std::string request::form_value(const std::string &name) const
{
    std::string v;
    // A prefix match, so a type followed by "; charset=UTF-8" still counts; for another type the
    // body is not parsed and the result is "".
    if (get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0)
        form_field(body, name, v);
    return v;
}

void response::set_header(const std::string &name, const std::string &value)
{
    headers.emplace_back(name, value);
}

void response::remove_header(const std::string &name)
{
    // Runs from the back, so that an erase moves only entries already checked.
    for (size_t i = headers.size(); i-- > 0;)
        if (strcasecmp(headers[i].first.c_str(), name.c_str()) == 0)
            headers.erase(headers.begin() + long(i));
}

void response::set_content(const std::string &text, const std::string &type)
{
    body = text;
    set_header("Content-Type", type);
}

void response::set_content(const char *data, size_t size, const std::string &type)
{
    set_content(std::string(data, size), type);
}

void routes::Get(const std::string &path, handler h, where on)
{
    table[{"GET", path}] = {on, std::move(h), nullptr};
}

void routes::Post(const std::string &path, handler h, where on)
{
    table[{"POST", path}] = {on, std::move(h), nullptr};
}

void routes::Post(const std::string &path, deferred d)
{
    table[{"POST", path}] = {where::here, nullptr, std::move(d)};
}

namespace {

int hex(char c)
{
    return c >= '0' && c <= '9' ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}

std::string decoded(const std::string &s, size_t from, size_t to)
{
    std::string out;
    for (size_t i = from; i < to; i++)
        if (s[i] == '+')
            out += ' ';
        else if (s[i] == '%' && i + 2 < to && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
            // In "%20x" the digits give 2 * 16 + 0 = 32, a space; a % without two hex digits
            // inside the piece stays as it is.
            out += char(hex(s[i + 1]) * 16 + hex(s[i + 2]));
            i += 2;
        } else
            out += s[i];
    return out;
}

}

bool form_field(const std::string &form, const std::string &name, std::string &value)
{
    size_t at = 0;
    while (at <= form.size()) {
        size_t end = form.find('&', at);
        if (end == std::string::npos)
            end = form.size();
        size_t eq = form.find('=', at);
        // The = found may belong to a later field: in "a&b=1" the first piece ends at 1 but = is
        // at 3, so the name is "a" and its value "".
        size_t key_end = eq < end ? eq : end;
        if (decoded(form, at, key_end) == name) {
            value = eq < end ? decoded(form, eq + 1, end) : "";
            return true;
        }
        at = end + 1;
    }
    return false;
}
