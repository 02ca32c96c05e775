// What the page's class mode asks of the record of a sitting while no sitting runs: the check
// of what is typed on the start screen, the end of a sitting that a closed tab cut short, the
// part of a record a server is sent, an outcome in words for the examiner's list, the CSV
// table, and the hash of the examiner's PIN. Built into a WebAssembly module of its own
// (web/CMakeLists.txt), so that the page asks these without starting a machine.
//
// Each function returns text that stays valid until the next call, or 0 when its input is no
// record of ours; records_error then says what is wrong (never who sat).
#include <emscripten.h>

#include "page.h"
#include "sha256.h"
#include "sitting.h"

namespace {

std::string answer, error;

}

const char *give(const std::string &text)
{
    answer = text;
    return answer.c_str();
}

const char *refuse(const std::string &why)
{
    error = why;
    return nullptr;
}

extern "C" {

// What is wrong with the examinee as typed, in Russian, or "" when the sitting may begin;
// `today` is the time now in milliseconds since 1970 UTC (JavaScript's Date.now()).
EMSCRIPTEN_KEEPALIVE const char *records_problem(const char *name, const char *group,
                                                 const char *birth, double today)
{
    return give(examinee_problem(name, group, birth, int64_t(today)));
}

// A running record whose sitting went without ending (the tab closed or reloaded), ended as
// interrupted at `end`.
EMSCRIPTEN_KEEPALIVE const char *records_interrupted(const char *json, double end)
{
    sitting s;
    std::string wrong = sitting_from_json(json, s);
    if (!wrong.empty())
        return refuse(wrong);
    end_sitting(s, sitting_outcome::interrupted, int64_t(end) < s.start ? s.start : int64_t(end));
    return give(sitting_json(s));
}

// The part of a record that a server is sent: its header and its answers from the
// `from`-th on, with the time limit of its page (0 none), in milliseconds.
EMSCRIPTEN_KEEPALIVE const char *records_part(const char *json, int from, int limit_ms)
{
    sitting s;
    std::string wrong = sitting_from_json(json, s);
    s.time_limit_ms = limit_ms;
    return wrong.empty() ? give(sitting_part_json(s, int16_t(from))) : refuse(wrong);
}

// How a record's sitting ended, in words.
EMSCRIPTEN_KEEPALIVE const char *records_outcome(const char *json)
{
    sitting s;
    std::string wrong = sitting_from_json(json, s);
    return wrong.empty() ? give(outcome_text(s)) : refuse(wrong);
}

// The CSV table of a JSON array of records.
EMSCRIPTEN_KEEPALIVE const char *records_csv(const char *json)
{
    std::vector<sitting> records;
    std::string wrong = sittings_from_json(json, records);
    return wrong.empty() ? give(sittings_csv(records)) : refuse(wrong);
}

// The PIN's PBKDF2-HMAC-SHA-256 hash, 32 bytes into `hash`: the same as the browser's own
// crypto.subtle gives, which pages not served securely (plain HTTP) do not have.
EMSCRIPTEN_KEEPALIVE void records_pin_hash(const uint8_t *pin, int pin_size, const uint8_t *salt,
                                           int salt_size, int rounds, uint8_t *hash)
{
    pbkdf2_sha256(pin, size_t(pin_size), salt, size_t(salt_size), uint32_t(rounds), hash, 32);
}

// Why the last function of the module, the record's or the analysis's, gave 0.
EMSCRIPTEN_KEEPALIVE const char *records_error()
{
    return error.c_str();
}
}
