// Records as one table for spreadsheets.
#include "sitting.h"

namespace {

// A text cell: always quoted, quotes doubled, so that commas and line ends stay inside it. A
// cell that begins with a character a spreadsheet reads as the start of a formula gets an
// apostrophe before it, which shows the text as text.
std::string text_cell(const std::string &s)
{
    std::string cell = "\"";
    if (!s.empty() && std::string("=+-@\t\r").find(s[0]) != std::string::npos)
        cell += '\'';
    for (char c : s) {
        if (c == '"')
            cell += '"';
        cell += c;
    }
    return cell + "\"";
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

std::string sitting_csv_row(const sitting &s)
{
    // A record without a key has no scores: their cells are empty.
    auto score = [&s](int16_t n) { return s.key.empty() ? std::string() : std::to_string(n); };
    std::string csv = text_cell(s.name) + "," + text_cell(s.group) + "," + text_cell(s.birth) +
                      "," + text_cell(cell_time(s.start)) + "," + text_cell(outcome_text(s)) +
                      "," + score(total_score(s));
    for (int16_t k = 0; k < series_count; k++)
        csv += "," + score(series_score(s, k));
    for (int16_t i = 0; i < item_count; i++)
        csv += "," + (i < s.answered ? std::to_string(s.option[i]) : std::string());
    for (int16_t i = 0; i < item_count; i++)
        csv += "," + (i < s.answered ? std::to_string(s.ms[i]) : std::string());
    return csv + "," + text_cell(s.id) + "\r\n";
}

std::string sittings_csv(const std::vector<sitting> &records)
{
    std::string csv = sittings_csv_header();
    for (const sitting &s : records)
        csv += sitting_csv_row(s);
    return csv;
}
