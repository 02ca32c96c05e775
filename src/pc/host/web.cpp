// The test in a web page: the emulated PC compiled to WebAssembly, its mode-4 screen drawn on
// the page's canvas, the page's keys fed to its key queue. The page's script (web/sitting.js)
// makes one machine a sitting and hands it the callbacks that the functions below call. In
// the class mode the page gives the examinee before the program starts, and the machine keeps
// the record of the sitting (src/sitting), handing it to the page after every answer.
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

// Shows a 320 x 200 RGBA frame on the canvas.
EM_JS(void, page_present, (const uint8_t *rgba), {
    Module.qz_present(new ImageData(new Uint8ClampedArray(HEAPU8.buffer, rgba, 320 * 200 * 4),
                                    320, 200));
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
    page_present(&rgba[0][0][0]);
    memcpy(presented, machine.video, sizeof presented);
    shown = true;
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
    int16_t count = key_codes(key, codes);
    // A key without codes of its own types its character, as the window's text input does.
    if (count == 0 && character && !(mods & (mod_ctrl | mod_left_alt))) {
        int16_t code = char_code(uint32_t(character));
        if (code >= 0) {
            codes[0] = uint8_t(code);
            count = 1;
        }
    }
    int given = 0;
    if (count > 0) {
        host_push_key(codes, count);
        given |= key_queued;
    }
    // A held key of the test's own stays the page's while it repeats, though its repeats give
    // nothing: a held Enter must not press a button.
    key.repeat = false;
    if (answers(codes, key_codes(key, codes)))
        given |= key_answers;
    return given;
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
    if (!recording)
        return;
    record_answer(record, item, option, ms);
    tell_record();
}

void front_key_wait()
{
    reads++;
    while (!host_key_waiting()) {
        present();
        page_key_wait(reads);
    }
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
    run_test();
}
