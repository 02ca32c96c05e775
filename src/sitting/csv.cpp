// Records as one table for spreadsheets.
#include <string.h>

#include <charconv>

#include "sitting.h"

namespace {

// A text cell, added to `csv`: always quoted, quotes doubled, so that commas and line ends stay
// inside it. A cell that begins with a character a spreadsheet reads as the start of a formula
// gets an apostrophe before it, which shows the text as text.
void put_text(std::string &csv, const std::string &s)
{
    csv += '"';
    if (!s.empty() && s[0] != '\0' && strchr("=+-@\t\r", s[0]))
        csv += '\'';
    for (size_t at = 0;;) {
        size_t quote = s.find('"', at);
        if (quote == std::string::npos) {
            csv.append(s, at, std::string::npos);
            break;
        }
        csv.append(s, at, quote + 1 - at);
        csv += '"';
        at = quote + 1;
    }
    csv += '"';
}

void put_number(std::string &csv, int64_t n)
{
    char digits[24];
    csv.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}

}

std::string outcome_text(const sitting &s)
{
    int16_t stop = stopped_at(s);
    std::string item = stop < 0 ? "" : item_name(stop);
    std::string at = stop < 0 ? "" : " на " + item;
    switch (s.how) {
    case sitting_outcome::running:
        return "идёт";
    case sitting_outcome::done:
        return "окончен";
    case sitting_outcome::abandoned:
        return "прерван (Esc)" + at;
    case sitting_outcome::interrupted:
        return "оборван" + at;
    case sitting_outcome::no_picture:
        return "нет рисунка " + item;
    case sitting_outcome::no_result:
        return "результат не записан";
    case sitting_outcome::no_graphics:
        return "нет графики";
    case sitting_outcome::time_up:
        return "время вышло" + at;
    }
    return "";
}

namespace {

// A UTC time as the spreadsheets read a date and time: "YYYY-MM-DD HH:MM:SS".
std::string cell_time(int64_t ms)
{
    std::string t = iso_time(ms);
    return t.substr(0, 10) + " " + t.substr(11, 8);
}

}

std::string sittings_csv_header()
{
    std::string csv = "\xef\xbb\xbf";
    csv += "\"Испытуемый\",\"Группа\",\"Дата рождения\",\"Начало (UTC)\",\"Исход\",\"Сумма\"";
    for (int k = 0; k < series_count; k++)
        csv += std::string(",\"") + series_letters[k] + "\"";
    for (int16_t i = 0; i < item_count; i++)
        csv += ",\"" + item_name(i) + "\"";
    for (int16_t i = 0; i < item_count; i++)
        csv += ",\"" + item_name(i) + " (мс)\"";
    return csv + ",\"Номер записи\"\r\n";
}

void put_sitting_csv_row(std::string &csv, const sitting &s)
{
    // A record without a key has no scores: their cells are empty.
    for (const std::string *text : {&s.name, &s.group, &s.birth}) {
        put_text(csv, *text);
        csv += ',';
    }
    put_text(csv, cell_time(s.start));
    csv += ',';
    put_text(csv, outcome_text(s));
    csv += ',';
    if (!s.key.empty())
        put_number(csv, total_score(s));
    for (int16_t k = 0; k < series_count; k++) {
        csv += ',';
        if (!s.key.empty())
            put_number(csv, series_score(s, k));
    }
    for (int16_t i = 0; i < item_count; i++) {
        csv += ',';
        if (i < s.answered)
            put_number(csv, s.option[i]);
    }
    for (int16_t i = 0; i < item_count; i++) {
        csv += ',';
        if (i < s.answered)
            put_number(csv, s.ms[i]);
    }
    csv += ',';
    put_text(csv, s.id);
    csv += "\r\n";
}

std::string sittings_csv(const std::vector<sitting> &records)
{
    std::string csv = sittings_csv_header();
    for (const sitting &s : records)
        put_sitting_csv_row(csv, s);
    return csv;
}
