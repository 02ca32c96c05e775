// Who sat and when: the checks of what an examiner or examinee types, the record's id and its
// times.
#include "sitting.h"

#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

namespace {

const int64_t ms_per_day = 86400000;

// The next code point of UTF-8 text at `i`, or -1 when the bytes there are not UTF-8 (an
// overlong form, a surrogate, beyond U+10FFFF, a sequence cut short).
int32_t next_code_point(const std::string &s, size_t &i)
{
    uint8_t b = uint8_t(s[i++]);
    if (b < 0x80)
        return b;
    int extra = b >= 0xf0 ? 3 : b >= 0xe0 ? 2 : b >= 0xc0 ? 1 : -1;
    if (extra < 0 || b >= 0xf8)
        return -1;
    int32_t c = b & (0x3f >> extra);
    for (int k = 0; k < extra; k++) {
        if (i >= s.size() || (uint8_t(s[i]) & 0xc0) != 0x80)
            return -1;
        c = c << 6 | (uint8_t(s[i++]) & 0x3f);
    }
    const int32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (c < least[extra] || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
        return -1;
    return c;
}

// Characters that end or break a line, or are not shown at all as text: C0, DEL and C1, and
// the line and paragraph separators.
bool is_control(int32_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
}

// Spaces.
bool is_blank(int32_t c)
{
    return c == ' ' || c == 0xa0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200a) || c == 0x202f ||
           c == 0x205f || c == 0x3000;
}

// The characters Unicode leaves unshown (Default_Ignorable_Code_Point), among them the
// zero-width ones and the controls of the text's direction: with them two names that read
// alike differ, and a name can turn the text beside it round in a list.
bool is_invisible(int32_t c)
{
    return c == 0xad || c == 0x34f || c == 0x61c || c == 0x115f || c == 0x1160 ||
           c == 0x17b4 || c == 0x17b5 || (c >= 0x180b && c <= 0x180f) ||
           (c >= 0x200b && c <= 0x200f) || (c >= 0x202a && c <= 0x202e) ||
           (c >= 0x2060 && c <= 0x206f) || c == 0x3164 || (c >= 0xfe00 && c <= 0xfe0f) ||
           c == 0xfeff || c == 0xffa0 || (c >= 0xfff0 && c <= 0xfff8) ||
           (c >= 0x1bca0 && c <= 0x1bca3) || (c >= 0x1d173 && c <= 0x1d17a) ||
           (c >= 0xe0000 && c <= 0xe0fff);
}

bool is_digits(const std::string &s, size_t from, size_t count)
{
    for (size_t i = from; i < from + count; i++)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

// Days since 1970-01-01 of a date of the Gregorian calendar, and back, by arithmetic alone:
// the C library's timegm and gmtime are 32-bit in WebAssembly. Years count from March, so
// that the leap day ends a year.
int64_t days_from_date(int64_t year, int month, int day)
{
    year -= month <= 2;
    int64_t era = (year >= 0 ? year : year - 399) / 400;
    int64_t of_era = year - era * 400;
    int64_t of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int64_t of_cycle = of_era * 365 + of_era / 4 - of_era / 100 + of_year;
    return era * 146097 + of_cycle - 719468;
}

void date_from_days(int64_t days, int64_t &year, int &month, int &day)
{
    days += 719468;
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    int64_t of_cycle = days - era * 146097;
    int64_t of_era = (of_cycle - of_cycle / 1460 + of_cycle / 36524 - of_cycle / 146096) / 365;
    int64_t of_year = of_cycle - (365 * of_era + of_era / 4 - of_era / 100);
    int64_t m = (5 * of_year + 2) / 153;
    day = int(of_year - (153 * m + 2) / 5 + 1);
    month = int(m < 10 ? m + 3 : m - 9);
    year = of_era + era * 400 + (month <= 2);
}

bool is_date(int year, int month, int day)
{
    const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return year >= 1900 && month >= 1 && month <= 12 && day >= 1 &&
           day <= lengths[month - 1] + (month == 2 && leap);
}

int number(const std::string &s, size_t from, size_t count)
{
    return atoi(s.substr(from, count).c_str());
}

// Days since 1970-01-01 of a date "YYYY-MM-DD" from the year 1900 on.
bool date_days(const std::string &s, int64_t &days)
{
    if (s.size() != 10 || s[4] != '-' || s[7] != '-' || !is_digits(s, 0, 4) ||
        !is_digits(s, 5, 2) || !is_digits(s, 8, 2) ||
        !is_date(number(s, 0, 4), number(s, 5, 2), number(s, 8, 2)))
        return false;
    days = days_from_date(number(s, 0, 4), number(s, 5, 2), number(s, 8, 2));
    return true;
}

}

std::string text_problem(const std::string &s)
{
    size_t i = 0;
    int chars = 0;
    bool blank = true;
    while (i < s.size()) {
        int32_t c = next_code_point(s, i);
        if (c < 0 || is_control(c))
            return "недопустимый знак (управляющий или не UTF-8).";
        if (is_invisible(c))
            return "невидимый знак или знак направления текста.";
        blank = blank && is_blank(c);
        chars++;
    }
    if (chars > max_field_chars)
        return "не длиннее " + std::to_string(max_field_chars) + " знаков.";
    if (chars > 0 && blank)
        return "одни пробелы.";
    return "";
}

std::string examinee_problem(const std::string &name, const std::string &group,
                             const std::string &birth, int64_t today)
{
    if (name.empty())
        return "Введите имя или код испытуемого.";
    std::string wrong = text_problem(name);
    if (!wrong.empty())
        return "Имя или код: " + wrong;
    wrong = text_problem(group);
    if (!wrong.empty())
        return "Группа: " + wrong;
    if (birth.empty())
        return "";
    int64_t days;
    if (!date_days(birth, days))
        return "Дата рождения: ГГГГ-ММ-ДД, например 2010-09-01.";
    if (days > today / ms_per_day)
        return "Дата рождения позже дня теста.";
    return "";
}

std::string new_uuid()
{
    uint8_t b[16];
    if (getentropy(b, sizeof b) != 0)
        abort();   // no random source: an id that is not random would merge two sittings
    b[6] = uint8_t((b[6] & 0x0f) | 0x40);   // version 4
    b[8] = uint8_t((b[8] & 0x3f) | 0x80);   // the variant of RFC 4122
    char text[37];
    snprintf(text, sizeof text,
             "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
             b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
             b[15]);
    return text;
}

int64_t utc_now()
{
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

std::string iso_time(int64_t ms)
{
    int64_t days = ms / ms_per_day, of_day = ms % ms_per_day, year;
    int month, day;
    date_from_days(days, year, month, day);
    char text[64];
    snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02d.%03dZ", (long long)year, month,
             day, int(of_day / 3600000), int(of_day / 60000 % 60), int(of_day / 1000 % 60),
             int(of_day % 1000));
    return text;
}

bool parse_iso_time(const std::string &s, int64_t &ms)
{
    // As iso_time writes it (and JavaScript's toISOString), or without the milliseconds.
    bool fraction = s.size() == 24;
    if ((s.size() != 20 && !fraction) || s[4] != '-' || s[7] != '-' || s[10] != 'T' ||
        s[13] != ':' || s[16] != ':' || s.back() != 'Z' || !is_digits(s, 0, 4) ||
        !is_digits(s, 5, 2) || !is_digits(s, 8, 2) || !is_digits(s, 11, 2) ||
        !is_digits(s, 14, 2) || !is_digits(s, 17, 2) ||
        (fraction && (s[19] != '.' || !is_digits(s, 20, 3))))
        return false;
    int hour = number(s, 11, 2), minute = number(s, 14, 2), second = number(s, 17, 2);
    if (!is_date(number(s, 0, 4), number(s, 5, 2), number(s, 8, 2)) || hour > 23 ||
        minute > 59 || second > 59)
        return false;
    int64_t seconds = days_from_date(number(s, 0, 4), number(s, 5, 2), number(s, 8, 2)) * 86400 +
                      hour * 3600 + minute * 60 + second;
    if (seconds < 0)
        return false;
    ms = seconds * 1000 + (fraction ? number(s, 20, 3) : 0);
    return true;
}
