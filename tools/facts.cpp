// The test's facts for the build's other languages, from the headers that hold them: qz.h
// (the shape, the item names, the statuses, the outcomes), pc.h (the key codes), the host's
// keys.h (the keys' USB HID usages, the modifier bits) and web.h (what web_key says).
//
//   qz_facts DIR
//
// writes DIR/facts.json (for Python), DIR/facts.js (the same as the pages' global qz_facts)
// and DIR/facts.cmake (CMake variables, among them the record schema's patterns). The build
// runs it when it is configured.
#include <stdio.h>

#include <string>

#include "pc.h"
#include "pc/host/keys.h"
#include "pc/host/web.h"
#include "qz.h"
#include "sitting/sitting.h"

namespace {

// Adds the quotes and escapes nothing, so the text must hold no quote, backslash or control
// character.
std::string quoted(const std::string &text)
{
    return "\"" + text + "\"";
}

// The buffer takes three characters and the closing zero; the return copies them into a string
// before the buffer goes out of scope.
std::string name_of(int16_t item)
{
    char name[4];
    item_name(item, name);
    return name;
}

// Calls item with 0 to count - 1 in order and puts the separator before all but the first, so a
// count of 0 gives an empty string. The item must return a std::string: the separator is a plain
// char pointer, and + needs one string operand.
template <class each>
std::string list(int count, each item, const char *separator = ", ")
{
    std::string out;
    for (int i = 0; i < count; i++)
        out += (i ? separator : "") + item(i);
    return out;
}

struct named {
    const char *name;
    int value;
};

// The table's length comes from its type, so a row added to a table is written with no count to
// change.
template <size_t n>
std::string object(const named (&fields)[n])
{
    return "{" + list(int(n), [&](int i) {
        return quoted(fields[i].name) + ": " + std::to_string(fields[i].value);
    }) + "}";
}

// The browser's names of the keys (KeyboardEvent.code) whose usages the machine's key table
// takes; other keys give only their text.
std::string usages()
{
    const named keys[] = {
        {"Enter", usage_enter},        {"Escape", usage_esc},       {"Backspace", usage_backspace},
        {"Tab", usage_tab},            {"Insert", usage_insert},    {"Home", usage_home},
        {"PageUp", usage_page_up},     {"Delete", usage_delete},    {"End", usage_end},
        {"PageDown", usage_page_down}, {"ArrowRight", usage_right}, {"ArrowLeft", usage_left},
        {"ArrowDown", usage_down},     {"ArrowUp", usage_up},       {"NumpadEnter", usage_kp_enter},
        {"NumpadDecimal", usage_kp_point},
    };
    std::string out = object(keys);
    // Takes off the closing brace so that the loops below can append to the object, each entry led
    // by its comma; the return puts the brace back.
    out.pop_back();
    // Relies on the letters' usages running without a gap in alphabetical order: usage_a + 2 gives
    // 'A' + 2, so "KeyC".
    for (int u = usage_a; u <= usage_z; u++)
        out += ", " + quoted(std::string("Key") + char('A' + u - usage_a)) + ": " +
               std::to_string(u);
    for (int n = 1; n <= 12; n++)
        out += ", " + quoted("F" + std::to_string(n)) + ": " + std::to_string(usage_f(n));
    for (int d = 0; d <= 9; d++)
        out += ", " + quoted("Numpad" + std::to_string(d)) + ": " + std::to_string(usage_kp(d));
    return out + "}";
}

std::string facts_json()
{
    const named status[] = {
        {"done", status_done},           {"abandoned", status_abandoned},
        {"no_picture", status_no_picture}, {"no_result", status_no_result},
        {"mono", status_mono},
    };
    const named keys[] = {
        {"enter", key_enter}, {"esc", key_esc},   {"up", key_up},
        {"down", key_down},   {"left", key_left}, {"right", key_right},
    };
    const named mods[] = {
        {"shift", mod_shift}, {"ctrl", mod_ctrl}, {"left_alt", mod_left_alt},
        {"num_lock", mod_num_lock},
    };
    const named web_key[] = {{"queued", key_queued}, {"answers", key_answers}};
    // The text is used twice, as facts.json and as the object literal inside facts.js, so it must
    // stay strict JSON.
    std::string j = "{\n";
    j += "  \"item_count\": " + std::to_string(item_count) + ",\n";
    j += "  \"series_count\": " + std::to_string(series_count) + ",\n";
    j += "  \"series_items\": " + std::to_string(series_items) + ",\n";
    j += "  \"series_letters\": " + quoted(series_letters) + ",\n";
    j += "  \"items\": [" + list(item_count, [](int i) { return quoted(name_of(int16_t(i))); }) +
         "],\n";
    // In the same order as the items above, so options[i] belongs to items[i].
    j += "  \"options\": [" +
         list(item_count, [](int i) { return std::to_string(option_count(int16_t(i))); }) + "],\n";
    j += "  \"outcomes\": [" + list(outcome_count, [](int i) { return quoted(outcome_names[i]); }) +
         "],\n";
    j += "  \"status\": " + object(status) + ",\n";
    j += "  \"keys\": " + object(keys) + ",\n";
    j += "  \"usages\": " + usages() + ",\n";
    j += "  \"mods\": " + object(mods) + ",\n";
    j += "  \"web_key\": " + object(web_key) + ",\n";
    j += "  \"web_time_up\": " + std::to_string(time_up_status) + ",\n";
    j += "  \"schema_version\": " + std::to_string(sitting_schema) + ",\n";
    j += "  \"max_field_chars\": " + std::to_string(max_field_chars) + ",\n";
    // The last member ends without a comma, since JSON allows none before the closing brace; a
    // member added after it must move the comma too.
    j += "  \"least_answer_ms\": " + std::to_string(least_answer_ms) + "\n";
    return j + "}\n";
}

// The answer key's pattern: each run of items with as many options, "[1-6]{24}[1-8]{36}".
std::string key_pattern()
{
    std::string out = "^";
    // The loop has no step of its own: the inner loop moves i on. It takes at least the item it
    // starts at, whose count equals n, so each round advances.
    for (int16_t i = 0; i < item_count;) {
        int16_t n = option_count(i), run = 0;
        for (; i < item_count && option_count(i) == n; i++)
            run++;
        // With 6 options for items 0 to 23 and 8 for 24 to 59, the first round stops at i = 24
        // with run 24 and the second at 60 with run 36. The brackets are a character class, so a
        // count must be a single digit.
        out += "[1-" + std::to_string(n) + "]{" + std::to_string(run) + "}";
    }
    return out + "$";
}

int most_options()
{
    int most = 0;
    for (int16_t i = 0; i < item_count; i++)
        most = option_count(i) > most ? option_count(i) : most;
    return most;
}

std::string facts_cmake()
{
    auto names = [](int i) { return name_of(int16_t(i)); };
    // Wraps the single character in a string, as list needs.
    auto letters = [](int s) { return std::string(1, series_letters[s]); };
    std::string c;
    c += "set(QZ_ITEM_COUNT " + std::to_string(item_count) + ")\n";
    c += "set(QZ_SERIES_ITEMS " + std::to_string(series_items) + ")\n";
    // An unquoted argument is split at semicolons, so CMake reads this as a list with one element
    // for each letter.
    c += "set(QZ_SERIES_LETTERS " + list(series_count, letters, ";") + ")\n";
    c += "set(QZ_ITEM_NAMES " + list(item_count, names, ";") + ")\n";
    c += "set(QZ_OPTION_COUNTS " +
         list(item_count, [](int i) { return std::to_string(option_count(int16_t(i))); }, ";") +
         ")\n";
    // For the record's schema, as JSON.
    auto quoted_names = [&](int i) { return quoted(names(i)); };
    auto quoted_letters = [&](int s) { return quoted(letters(s)); };
    c += "set(QZ_SCHEMA_VERSION " + std::to_string(sitting_schema) + ")\n";
    c += "set(QZ_MAX_FIELD_CHARS " + std::to_string(max_field_chars) + ")\n";
    c += "set(QZ_MOST_OPTIONS " + std::to_string(most_options()) + ")\n";
    // Quoted to stay one argument. The only dollar sign is the last character, so CMake sees no
    // variable reference before the braces.
    c += "set(QZ_KEY_PATTERN \"" + key_pattern() + "\")\n";
    // The double square brackets are CMake's bracket argument, which keeps the JSON quotes as they
    // are. They are not part of the value: it holds the elements alone, without the brackets of a
    // JSON array.
    c += "set(QZ_ITEMS_JSON [[" + list(item_count, quoted_names) + "]])\n";
    c += "set(QZ_LETTERS " + quoted(series_letters) + ")\n";
    c += "set(QZ_LETTERS_JSON [[" + list(series_count, quoted_letters) + "]])\n";
    c += "set(QZ_OUTCOMES_JSON [[" +
         list(outcome_count, [](int i) { return quoted(outcome_names[i]); }) + "]])\n";
    return c;
}

bool write(const std::string &path, const std::string &text)
{
    FILE *f = fopen(path.c_str(), "w");
    // A failed open skips the write; a short write counts as a failure.
    bool ok = f && fwrite(text.data(), 1, text.size(), f) == text.size();
    // The close also runs after a short write, and its own failure counts, because buffered text
    // may reach the disk only here.
    if (f && fclose(f) != 0)
        ok = false;
    if (!ok)
        fprintf(stderr, "qz_facts: cannot write %s\n", path.c_str());
    return ok;
}

}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: qz_facts DIR\n");
        return 2;
    }
    std::string dir = argv[1], json = facts_json();
    // Heads only the JavaScript and CMake files, as JSON has no comments.
    const char *made = "Made by the build from the test's facts in src/qz.h (tools/facts.cpp).";
    // Stops at the first file that fails and leaves those already written. The directory must
    // exist, since fopen creates none.
    bool ok = write(dir + "/facts.json", json) &&
              write(dir + "/facts.js", std::string("// ") + made + "\n'use strict';\n" +
                                           "const qz_facts = Object.freeze(" + json + ");\n") &&
              write(dir + "/facts.cmake", std::string("# ") + made + "\n" + facts_cmake());
    return ok ? 0 : 1;
}
