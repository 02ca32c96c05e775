// The record of one sitting: who sat, when, each answer with its time, how it ended and what
// it scored, against which pictures and which key. A record is one JSON document (its schema
// is docs/sitting.md); many records make one CSV table. Host code only: the page, qz_replay
// and the server share it; the DOS program never sees it.
//
// Records hold personal data. Nothing here logs, and no message names the examinee.
#ifndef QZ_SITTING_H
#define QZ_SITTING_H

#include <stdint.h>

#include <string>
#include <vector>

#include "../qz.h"

// The version of the record's format: a reader takes this one and the first (which has no
// practice, pauses or ways of answering: its answers read as given by keys), and refuses any
// other.
const int sitting_schema = 2;

// How an answer was given: the keys, a mouse or a touch screen (the front end types the
// arrows and the Enter for the last two).
enum class answer_via : int8_t { keys, mouse, touch };

// A practice item's answer: unscored, kept beside the test's.
struct practice_answer {
    int16_t item = 0;               // 0-based, "P1" to "P3"
    int16_t option = 0;
    int16_t tries = 1;              // 1, or 2 for the second try after a wrong answer
    int64_t ms = 0;
    answer_via via = answer_via::keys;
};

// A sitting cut off (a tab closed or reloaded, a crash) and taken up again: when it stopped,
// at which item, and when it was resumed (0 until then).
struct sitting_pause {
    int16_t at = 0;
    int64_t from = 0;
    int64_t to = 0;
};
const int max_pauses = 20;

struct sitting {
    std::string id;                 // a random UUID
    std::string name;               // the examinee's name or code, as typed
    std::string group;              // optional: "" when not given
    std::string birth;              // optional date of birth, "YYYY-MM-DD"; "" when not given
    int64_t start = 0;              // milliseconds since 1970-01-01 UTC
    int64_t end = 0;                // the same; 0 while running
    sitting_outcome how = sitting_outcome::running;
    std::string items;              // the item set's identity (item_set_identity); "" unknown
    std::string key;                // the answer key scored with: 60 digits; "" for none
    int16_t answered = 0;           // items 0 to answered - 1 have answers
    int8_t option[item_count] = {};
    int64_t ms[item_count] = {};    // response time: first key wait to the Enter
    answer_via via[item_count] = {};
    std::vector<practice_answer> practice;   // at most practice_count * practice_tries
    std::vector<sitting_pause> pauses;       // at most max_pauses, in time order
    std::string program;            // the program that gave the test, and its version
    std::string version;
    int64_t time_limit_ms = 0;      // in a part only: the limit its page set (0 none)
};
const int64_t max_time_limit_ms = 24 * 3600 * 1000;

// The answer key this build scores with, sixty digits; "" in the build of the class page that
// qz-server serves, which carries none: its records have no key, no keyed flags and no scores
// (their key is null, their scores and total are null), and the server scores them.
std::string build_key();

// A new sitting of `program`, begun at `start`: a fresh id, this build's key and version.
// The examinee and the item set's identity are the caller's to fill in.
sitting begin_sitting(const std::string &program, int64_t start);

// Records the answer to the next item. Answers come in item order; any other is ignored, as
// is an answer after the record has ended.
void record_answer(sitting &s, int16_t item, int16_t option, int64_t ms,
                   answer_via via = answer_via::keys);
void record_practice(sitting &s, const practice_answer &a);

// Ends a running record (a record that has ended stays as it is).
void end_sitting(sitting &s, sitting_outcome how, int64_t end);

// The outcome of a program that ended with this exit status.
sitting_outcome outcome_of_status(uint8_t status);

// The item an early end stopped at (abandoned, interrupted before the sixtieth answer, a
// missing picture or the time limit): the first without an answer; -1 for any other record.
int16_t stopped_at(const sitting &s);

// An item's name ("A1" to "E12": its file's name before the ".").
std::string item_name(int16_t item);

// An outcome's name in a record ("running", "done", "abandoned", ...), and the outcome a
// name stands for (false when it is none); the same for the ways of answering ("keys",
// "mouse", "touch").
const char *outcome_name(sitting_outcome how);
bool outcome_of_name(const std::string &name, sitting_outcome &how);
const char *via_name(answer_via via);
bool via_of_name(const std::string &name, answer_via &via);

// How the sitting ended, in Russian for the examiner: "окончен", "прерван (Esc) на C7", ...
std::string outcome_text(const sitting &s);

// Keyed answers in series 0 to 4 among the items answered, and in all.
int16_t series_score(const sitting &s, int16_t series);
int16_t total_score(const sitting &s);

// The record as a JSON document, and back. sitting_from_json checks the document whole
// (its version, every field, that the scores are those of its answers and key) and returns
// "" or what is wrong with it; the message names no field's value.
std::string sitting_json(const sitting &s);
std::string sitting_from_json(const std::string &json, sitting &s);
// A part of a record, as a page sends it to a server: the record's header (all but
// stopped_at, scores and total, which only the whole record can show) and its answers from
// the `from`-th on, with "answers_from": from, its practice and pauses whole, and the time
// limit its page set ("time_limit_ms", null for none). Read back,
// `s` holds the header, those answers (s.answered is `from` plus their number; the options
// before `from` are 0), the practice and the pauses; the
// reader refuses a field too many or missing, and returns "" or what is wrong.
std::string sitting_part_json(const sitting &s, int16_t from);
std::string sitting_part_from_json(const std::string &json, sitting &s, int16_t &from);
// One record, or a JSON array of them (as the page downloads them all), appended to `out`;
// on an error nothing is appended from the array after the record it names.
std::string sittings_from_json(const std::string &json, std::vector<sitting> &out);

// A table for spreadsheets: UTF-8 with a byte order mark, comma-separated, CRLF line ends;
// a header and then one row per record (examinee, group, date of birth, start, outcome,
// total, A to E, the sixty options, the sixty times, id). Text cells are quoted, and one that
// a spreadsheet would take for a formula is led by an apostrophe.
std::string sittings_csv(const std::vector<sitting> &records);

// The same table in pieces, for writing it as it is read: its header (with the byte order
// mark), and one record's row, added to `csv`.
std::string sittings_csv_header();
void put_sitting_csv_row(std::string &csv, const sitting &s);

// What is wrong with an examinee's name or code, group and date of birth, in Russian for
// the person typing them, or "" when they may be recorded. `today` is the sitting's start.
// The name is required; text (text_problem) must be UTF-8 without control characters or
// characters that are not shown (zero-width ones, the controls of the text's direction), at
// most max_field_chars characters and not all blank; a date is YYYY-MM-DD, not after today.
const int max_field_chars = 100;
std::string examinee_problem(const std::string &name, const std::string &group,
                             const std::string &birth, int64_t today);
// What is wrong with one piece of typed text, a name of any kind, in words that follow its
// label ("Имя или код: ..."), or "".
std::string text_problem(const std::string &s);

// The class page takes no Enter sooner than this after an item is first shown, so that a key
// held down or pressed twice answers nothing by chance; a server takes no quicker answer.
const int64_t least_answer_ms = 300;

// A random version 4 UUID in lower-case hex, from the system's random source; and whether
// text is a UUID in lower-case hex.
std::string new_uuid();
bool is_uuid(const std::string &id);

// The time now, in milliseconds since 1970 UTC.
int64_t utc_now();

// Milliseconds since 1970 UTC as "YYYY-MM-DDTHH:MM:SS.mmmZ", and back (false when not so).
std::string iso_time(int64_t ms);
bool parse_iso_time(const std::string &text, int64_t &ms);

// The identity of the pictures A1.CUT to E12.CUT in the current folder: the SHA-256 of the
// sixty lines that `sha256sum A1.CUT A2.CUT ... E12.CUT` prints, in item order, as 64
// lower-case hex digits; "" when a picture cannot be read.
std::string item_set_identity();

// The same of the sixty pictures' contents, A1.CUT to E12.CUT in item order; "" when there
// are not sixty.
std::string item_set_identity(const std::vector<std::string> &pictures);

#endif
