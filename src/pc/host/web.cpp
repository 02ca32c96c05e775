// The test in a web page: the emulated PC compiled to WebAssembly, its mode-4 screen drawn on
// the page's canvas, the page's keys fed to its key queue. The page's script (web/sitting.js)
// makes one machine a sitting and hands it the callbacks that the functions below call. In
// the class mode the page gives the examinee before the program starts, and the machine keeps
// the record of the sitting (src/sitting), handing it to the page after every answer.
//
// Before the test the page may ask for the practice (practice.h): the machine gives it through
// the system's own decoder and marker loop, the page tells the examinee how each answer went,
// and the test follows when the page says. A click or a tap on an option types the arrows to
// it, and one on the marked option, or the page's own button, types Enter (pointer.h). In the
// class mode an Enter within a guard time of an item's first showing is not taken: a quick
// double Enter answers one item, not two. A time limit ends the sitting where it stands. A
// sitting cut off (a reload, a crash) may be resumed on a fresh machine: its recorded answers
// are typed to it as keys, unseen, and the examinee goes on at the first item not answered,
// in the same record.
//
// The program runs on the page's one thread. When the system waits for a key and none is
// queued, the frame goes to the canvas and the program is suspended (Emscripten's Asyncify)
// until a key press has given codes; the browser takes its events meanwhile, and nothing runs.
#include <emscripten.h>
#include <stdio.h>
#include <string.h>

#include "../../driver/driver.h"
#include "../../sitting/sitting.h"
#include "host.h"
#include "keys.h"
#include "web.h"
#include "pointer.h"
#include "practice.h"

// Shows an RGBA frame of w x h pixels on the canvas.
EM_JS(void, page_present, (const uint8_t *rgba, int w, int h), {
    Module.qz_present(new ImageData(new Uint8ClampedArray(HEAPU8.buffer, rgba, w * h * 4), w, h));
});

// Suspends the program until the page has a key for it; `reads` counts the keys read so far,
// this one included.
EM_ASYNC_JS(void, page_key_wait, (int reads), {
    await Module.qz_key_wait(reads);
});

// Tells the page that the program has ended, with the result file when one was written.
EM_JS(void, page_end, (int status, const uint8_t *result, int size), {
    Module.qz_end(status, result ? HEAPU8.slice(result, result + size) : null);
});

// Whether the page asks for the practice before the test.
EM_JS(int, page_practice_wanted, (), {
    return Module.qz_practice ? 1 : 0;
});

// Tells the page a practice item's answer and suspends the program until the page has told
// the examinee how it went.
EM_ASYNC_JS(void, page_practice, (int k, int option, int tries, int right), {
    await Module.qz_practice(k, option, tries, right !== 0);
});

// Suspends the program after the practice until the examinee starts the test.
EM_ASYNC_JS(void, page_practice_done, (), {
    await Module.qz_practice(-1, 0, 0, false);
});

// Suspends the program for good: the page drops the machine when it has taken the end.
EM_ASYNC_JS(void, page_stop, (), {
    await new Promise(() => {});
});

// Hands the page the record of a recorded sitting as it stands: when it begins, after every
// answer and at the end.
EM_JS(void, page_record, (const char *json), {
    Module.qz_record(UTF8ToString(json));
});

namespace {

const int frame_w = pc_screen_width;
const int frame_h = pc_screen_height;
const uint8_t start_mode = 3;      // colour text, as the PC starts

// The arrows' scan codes: with Enter and Esc, the keys the test answers with, which the page
// keeps from the browser (arrows scroll, Enter presses buttons, Esc leaves full screen).
const uint8_t arrows[] = {key_up, key_down, key_left, key_right};

// The result file is 11 bytes; room for more tells a longer one by its size.
const int result_room = 64;

uint8_t rgba[frame_h][frame_w][4];
uint8_t presented[sizeof machine.video];   // the frame buffer as last shown
bool shown;
int reads;

sitting record;
bool recording;                    // the page gave an examinee: the sitting is recorded

int16_t item_now;                  // the item (or the practice's layout, item 0) being answered
int16_t marked;                    // the option a press marked; 0 before one has, or when keys
                                   // may have moved the marker since
bool fresh = true;                 // the item has not waited for a key yet
int64_t shown_at;                  // when it first did
int64_t guard_ms;                  // the class mode's: an Enter sooner is not taken
bool suspended;                    // the program waits for a key, and none is queued
bool time_up;                      // the page's time limit has come
bool telling;                      // the page tells how a practice answer went: keys wait
answer_via confirmed_by = answer_via::keys;   // the way of the last Enter typed
int16_t feeding;                   // a resumed sitting's items answered before: typed unseen
bool refused;                      // the sitting to resume may not be: the program stays idle

void tell_record()
{
    page_record(sitting_json(record).c_str());
}

void present()
{
    if (shown && memcmp(presented, machine.video, sizeof presented) == 0)
        return;
    for (int y = 0; y < frame_h; y++)
        for (int x = 0; x < frame_w; x++) {
            const uint8_t *c = host_palette[host_pixel(machine.video, int16_t(x), int16_t(y))];
            memcpy(rgba[y][x], c, 3);
            rgba[y][x][3] = 0xff;
        }
    page_present(&rgba[0][0][0], frame_w, frame_h);
    memcpy(presented, machine.video, sizeof presented);
    shown = true;
}

// Whether an Enter would be taken now: only while the program waits for a key with none
// queued, and in the class mode not within the guard time of the item's first showing.
bool may_confirm()
{
    return suspended && !host_key_waiting() && front_ms() - shown_at >= guard_ms;
}

// The item has been answered. The next starts with option 1 marked, but a first press even
// there only marks: an answer by pointer takes two presses, never one by chance.
void next_item(int16_t item)
{
    item_now = item;
    marked = 0;
    fresh = true;
}

bool answers(const uint8_t *codes, int16_t count)
{
    if (count == 1)
        return codes[0] == key_enter || codes[0] == key_esc;
    for (uint8_t scan : arrows)
        if (count == 2 && codes[0] == 0 && codes[1] == scan)
            return true;
    return false;
}

}

// A key press on the page: its USB HID usage (0 for a key without one), the character the
// layout gives it (0 for none), the mod_ bits of keys.h and whether it repeats a held key.
// Returns key_queued and key_answers bits.
extern "C" EMSCRIPTEN_KEEPALIVE int web_key(int usage, int character, int mods, int repeat)
{
    key_event key = {uint16_t(usage), uint32_t(character), uint16_t(mods), repeat != 0};
    uint8_t codes[2];
    int16_t count = telling ? 0 : key_codes(key, codes);
    // A key without codes of its own types its character, as the window's text input does.
    if (count == 0 && !telling && character && !(mods & (mod_ctrl | mod_left_alt))) {
        int16_t code = char_code(uint32_t(character));
        if (code >= 0) {
            codes[0] = uint8_t(code);
            count = 1;
        }
    }
    int given = 0;
    bool enter = count == 1 && codes[0] == key_enter;
    if (enter && !may_confirm())
        count = 0;
    if (count > 0) {
        host_push_key(codes, count);
        given |= key_queued;
        if (enter)
            confirmed_by = answer_via::keys;
        else
            marked = 0;
    }
    // A held key of the test's own stays the page's while it repeats, though its repeats give
    // nothing: a held Enter must not press a button.
    key.repeat = false;
    if (answers(codes, key_codes(key, codes)))
        given |= key_answers;
    return given;
}

// A click (via 1) or a tap (via 2) at pixel (x, y) of the screen: marks the option there, or
// confirms it when it is marked. Returns key_queued when it typed keys; a press on no
// option, while the picture is drawn or keys wait, or a confirmation within the guard time
// types none.
extern "C" EMSCRIPTEN_KEEPALIVE int web_point(int x, int y, int via)
{
    if (!suspended || host_key_waiting())
        return 0;
    int16_t option = option_at(item_now, int16_t(x), int16_t(y));
    if (option == 0 || (option == marked && !may_confirm()))
        return 0;
    int16_t done = pointer_press(item_now, marked, int16_t(x), int16_t(y));
    if (done < 0)
        confirmed_by = answer_via(via);
    else
        marked = done;
    return key_queued;
}

// The page's button under the picture, clicked (via 1) or tapped (via 2): confirms the
// marked option, as Enter does.
extern "C" EMSCRIPTEN_KEEPALIVE int web_confirm(int via)
{
    if (!may_confirm())
        return 0;
    const uint8_t enter = key_enter;
    host_push_key(&enter, 1);
    confirmed_by = answer_via(via);
    return key_queued;
}

// The right option of practice item k, for the page's demonstration.
extern "C" EMSCRIPTEN_KEEPALIVE int web_practice_key(int k)
{
    return k >= 0 && k < practice_count ? practice_key[k] - '0' : 0;
}

// The class mode's guard time, in milliseconds (0, the PC's behaviour, unless set).
extern "C" EMSCRIPTEN_KEEPALIVE void web_guard(int ms)
{
    guard_ms = ms;
}

// The time limit has come: the program ends the sitting at its next wait for a key, which
// the page wakes.
extern "C" EMSCRIPTEN_KEEPALIVE void web_time_up()
{
    time_up = true;
}

// A sitting cut off, as its record stands (JSON), to be resumed instead of a new one, which
// the page gives when the machine is ready and before the program starts. Returns "", or why
// it may not be resumed here (in Russian): then the program does not run.
extern "C" EMSCRIPTEN_KEEPALIVE const char *web_resume(const char *json)
{
    static std::string problem;
    sitting s;
    if (!sitting_from_json(json, s).empty())
        problem = "Запись теста испорчена: продолжить его нельзя.";
    else if (s.how != sitting_outcome::interrupted || s.answered >= item_count)
        problem = "Этот тест не оборван: продолжать нечего.";
    else if (s.items != item_set_identity() || s.key != build_key())
        problem = "Тест шёл на других рисунках или с другим ключом, чем у этой страницы: "
                  "продолжить его здесь нельзя.";
    else if (s.pauses.size() >= size_t(max_pauses))
        problem = "Тест прерывался слишком много раз: продолжить его нельзя.";
    else
        problem = "";
    if (!problem.empty()) {
        refused = true;
        return problem.c_str();
    }
    int64_t now = utc_now();
    s.pauses.push_back({s.answered, s.end, now < s.end ? s.end : now});
    s.how = sitting_outcome::running;
    s.end = 0;
    record = s;
    recording = true;
    feeding = s.answered;
    tell_record();
    return "";
}

// The examinee of a sitting to be recorded, which the page gives when the machine is ready and
// before the program starts. Returns "", or what is wrong with the examinee (in Russian) when
// the sitting may not be recorded.
extern "C" EMSCRIPTEN_KEEPALIVE const char *web_record(const char *name, const char *group,
                                                       const char *birth)
{
    static std::string problem;
    sitting s = begin_sitting("qz_web", utc_now());
    problem = examinee_problem(name, group, birth, s.start);
    if (!problem.empty())
        return problem.c_str();
    s.name = name;
    s.group = group;
    s.birth = birth;
    s.items = item_set_identity();
    record = s;
    recording = true;
    tell_record();
    return "";
}

void front_mode(uint8_t) {}

int64_t front_ms()
{
    return int64_t(emscripten_get_now());
}

void front_answer(int16_t item, int16_t option, int64_t ms)
{
    next_item(int16_t(item + 1));
    if (!recording || item < feeding)
        return;
    record_answer(record, item, option, ms, confirmed_by);
    tell_record();
}

void front_practice(int16_t k, int16_t option, int16_t tries, int64_t ms, bool right)
{
    // The demonstration's answer is the page's own, not the examinee's.
    if (recording && k > 0) {
        record_practice(record, {k, option, tries, ms, confirmed_by});
        tell_record();
    }
    present();
    telling = true;
    page_practice(k, option, tries, right);
    telling = false;
    next_item(0);
}

// Ends the sitting at the time limit: no result file, the items from this one on not reached.
[[noreturn]] void stop_for_time()
{
    if (recording) {
        end_sitting(record, sitting_outcome::time_up, utc_now());
        tell_record();
    }
    page_end(time_up_status, nullptr, 0);
    for (;;)
        page_stop();
}

void front_key_wait()
{
    reads++;
    // A resumed sitting's answers, unseen: the arrows to the option recorded, and Enter.
    if (item_now < feeding && !host_key_waiting()) {
        uint8_t scans[max_marking];
        int16_t n = marking_scans(item_now, record.option[item_now], scans);
        for (int16_t k = 0; k < n; k++) {
            const uint8_t codes[2] = {0, scans[k]};
            host_push_key(codes, 2);
        }
        const uint8_t enter = key_enter;
        host_push_key(&enter, 1);
        return;
    }
    if (fresh) {
        shown_at = front_ms();
        fresh = false;
    }
    while (!host_key_waiting()) {
        if (time_up)
            stop_for_time();
        present();
        suspended = true;
        page_key_wait(reads);
        suspended = false;
    }
    if (time_up)
        stop_for_time();
}

void front_exit(uint8_t status)
{
    uint8_t result[result_room];
    size_t size = 0;
    if (status == status_done)
        if (FILE *f = fopen(result_name, "rb")) {
            size = fread(result, 1, sizeof result, f);
            fclose(f);
        }
    if (recording) {
        end_sitting(record, outcome_of_status(status), utc_now());
        tell_record();
    }
    page_end(status, size ? result : nullptr, int(size));
    for (;;)
        page_stop();
}

int main()
{
    host_start(start_mode);
    while (refused)
        page_stop();
    if (page_practice_wanted()) {
        run_practice(0, practice_count - 1);
        telling = true;
        page_practice_done();
        telling = false;
    }
    run_test();
}
