// qz: the test in a desktop window. The emulated PC's mode-4 screen is shown in an SDL2 window,
// stretched to 4:3 as a CGA monitor shows it, and the window's keys feed the PC's key queue.
// A click on an option (or a tap, which SDL gives as a click) marks it, and a click on the
// option it marked confirms it: the window types the arrows and the Enter (pointer.h).
//
// One thread: the window is drawn (but for the black screen it opens with) and its events are
// read only when the system waits for a key, so a picture and the texts over it reach the
// screen as one frame.
#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "../../driver/driver.h"
#include "../../pc.h"
#include "host.h"
#include "keys.h"
#include "pointer.h"

namespace {

const int frame_w = pc_screen_width;
const int frame_h = pc_screen_height;
// The frame fills a 4:3 screen of 320 x 240 logical pixels: each pixel 1 wide, 1.2 tall.
const int shown_w = 320;
const int shown_h = 240;

const uint8_t start_mode = 3;      // colour text, as the PC starts
const uint8_t mono_mode = 7;       // monochrome text: a display without graphics

SDL_Window *window;
SDL_Renderer *renderer;
SDL_Texture *texture;
bool shown;                        // the window is on the screen
bool stale;                        // it must be drawn again even if the frame is the same
bool closed;                       // the window was closed, or the program told to end
bool framed;                       // the window's frame is known, and the window fitted to it
bool text_taken;                   // the last key press gave codes, so its text is not wanted
uint8_t presented[sizeof machine.video];   // the frame buffer as last drawn in the window
int16_t item_now;                  // the item being answered
int16_t marked;                    // the option a click marked; 0 before one has, or when keys
                                   // may have moved the marker since

// SDL's video drivers that show nothing to anyone; it falls back to them when there is no
// display.
const char *const blind_drivers[] = {"offscreen", "dummy", "evdev"};

// The largest whole multiple of the 4:3 screen that fits the free area of a display, less a
// window frame of that size, at least 1.
int fitting_scale(int display, int border_w, int border_h)
{
    SDL_Rect desk;
    if (SDL_GetDisplayUsableBounds(display, &desk) != 0)
        return 1;
    int across = (desk.w - border_w) / shown_w;
    int down = (desk.h - border_h) / shown_h;
    int scale = across < down ? across : down;
    return scale > 1 ? scale : 1;
}

// The window manager tells the size of the window's frame some time after the window first
// shows; if the frame takes the window off the desktop, the window takes the next smaller
// scale. Until then `framed` stays false.
void fit_frame()
{
    int top, left, bottom, right;
    if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0 ||
        top + left + bottom + right == 0)
        return;
    framed = true;
    int w, h;
    SDL_GetWindowSize(window, &w, &h);
    int scale = fitting_scale(SDL_GetWindowDisplayIndex(window), left + right, top + bottom);
    if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) && shown_w * scale < w) {
        SDL_SetWindowSize(window, shown_w * scale, shown_h * scale);
        SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
}

// Opens the window, hidden until the system sets a graphics mode. Without it there is no
// graphics display: false, with SDL's reason on the standard error.
bool open_window()
{
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "qz: no graphics display: %s\n", SDL_GetError());
        return false;
    }
    const char *driver = SDL_GetCurrentVideoDriver();
    for (const char *blind : blind_drivers)
        if (strcmp(driver, blind) == 0) {
            fprintf(stderr, "qz: no graphics display (only SDL's %s driver)\n", driver);
            SDL_Quit();
            return false;
        }
    int scale = fitting_scale(0, 0, 0);
    window = SDL_CreateWindow("qz", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              shown_w * scale, shown_h * scale,
                              SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    if (window)
        renderer = SDL_CreateRenderer(window, -1, 0);
    if (renderer)
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888,
                                    SDL_TEXTUREACCESS_STREAMING, frame_w, frame_h);
    if (!texture) {
        fprintf(stderr, "qz: cannot open a window: %s\n", SDL_GetError());
        SDL_Quit();
        return false;
    }
    // Sharp: nearest pixels, a whole number of screen pixels wide each, centred in black bars.
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
    SDL_RenderSetLogicalSize(renderer, shown_w, shown_h);
    SDL_RenderSetIntegerScale(renderer, SDL_TRUE);
    SDL_SetWindowMinimumSize(window, shown_w, shown_h);
    SDL_StartTextInput();
    return true;
}

void present()
{
    static uint32_t rgb[frame_h][frame_w];
    for (int y = 0; y < frame_h; y++)
        for (int x = 0; x < frame_w; x++) {
            const uint8_t *c = host_palette[host_pixel(machine.video, int16_t(x), int16_t(y))];
            rgb[y][x] = uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
        }
    SDL_UpdateTexture(texture, nullptr, rgb, sizeof rgb[0]);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, SDL_ALPHA_OPAQUE);
    SDL_RenderClear(renderer);
    const SDL_Rect screen = {0, 0, shown_w, shown_h};
    SDL_RenderCopy(renderer, texture, nullptr, &screen);
    SDL_RenderPresent(renderer);
    memcpy(presented, machine.video, sizeof presented);
    stale = false;
}

void push_codes(const uint8_t *codes, int16_t count)
{
    if (count > 0)
        host_push_key(codes, count);
    if (count > 0 && !(count == 1 && codes[0] == key_enter))
        marked = 0;
}

// A click at (x, y) of the window's 320 x 240 logical screen, to which SDL scales it.
void clicked(int x, int y)
{
    int16_t done = pointer_press(item_now, marked, int16_t(x), int16_t(y * frame_h / shown_h));
    if (done > 0)
        marked = done;
}

// SDL's scancodes are the USB HID usages that the key table names keys by.
static_assert(SDL_SCANCODE_A == 0x04 && SDL_SCANCODE_UP == 0x52 && SDL_SCANCODE_KP_0 == 0x62,
              "SDL's scancodes are USB HID usages");

key_event event_of(const SDL_KeyboardEvent &e)
{
    key_event key = {};
    key.usage = uint16_t(e.keysym.scancode);
    // Keys without a character have the scancode bit set in their key code.
    if (!(e.keysym.sym & SDLK_SCANCODE_MASK))
        key.character = uint32_t(e.keysym.sym);
    uint16_t mod = e.keysym.mod;
    key.mods = uint16_t((mod & KMOD_SHIFT ? mod_shift : 0) | (mod & KMOD_CTRL ? mod_ctrl : 0) |
                        (mod & KMOD_LALT ? mod_left_alt : 0) |
                        (mod & KMOD_NUM ? mod_num_lock : 0));
    key.repeat = e.repeat != 0;
    return key;
}

void key_pressed(const SDL_KeyboardEvent &e)
{
    SDL_Scancode scancode = e.keysym.scancode;
    bool enter = scancode == SDL_SCANCODE_RETURN || scancode == SDL_SCANCODE_KP_ENTER;
    if (enter && (e.keysym.mod & KMOD_ALT)) {
        if (!e.repeat) {
            bool full = SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN;
            SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
            stale = true;
        }
        text_taken = true;
        return;
    }
    uint8_t codes[2];
    int16_t count = key_codes(event_of(e), codes);
    push_codes(codes, count);
    text_taken = count > 0;
}

void handle(const SDL_Event &e)
{
    switch (e.type) {
    case SDL_QUIT:
        closed = true;
        break;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE)
            closed = true;
        else if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                 e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            stale = true;
        break;
    case SDL_KEYDOWN:
        key_pressed(e.key);
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (e.button.button == SDL_BUTTON_LEFT && !host_key_waiting())
            clicked(e.button.x, e.button.y);
        break;
    case SDL_TEXTINPUT:
        // A key comes as its key press and then its text: the text of a key that already gave
        // its codes (Ctrl-C, Alt+letter) is not typed a second time.
        if (text_taken) {
            text_taken = false;
        } else {
            uint8_t codes[SDL_TEXTINPUTEVENT_TEXT_SIZE];
            int16_t count = text_codes(e.text.text, codes, sizeof codes);
            for (int16_t i = 0; i < count; i++)
                push_codes(&codes[i], 1);
        }
        break;
    }
}

}

// The window shows the graphics modes. A text mode is the terminal's: the window goes when
// a key is awaited in one, or at the end. A text mode set for an instant to clear the screen
// between two graphics screens leaves the window as it is meanwhile.
void front_mode(uint8_t)
{
    if (host_graphics() && !shown) {
        SDL_ShowWindow(window);
        // The keys typed next are for the test, not for the terminal it was started from.
        SDL_RaiseWindow(window);
        shown = true;
        present();
    }
}

void front_key_wait()
{
    if (shown && !host_graphics()) {
        SDL_HideWindow(window);
        shown = false;
    }
    if (!shown)
        return;   // no window, no keys
    // Keys typed while the system was busy wait in SDL's queue, in the order typed; they are
    // taken from it one press at a time, so that the PC's short queue never overflows.
    SDL_Event e;
    while (!host_key_waiting()) {
        if (closed)
            return;   // after the keys typed before it, the test is abandoned as with Esc
        if (!SDL_PollEvent(&e)) {
            if (!framed)
                fit_frame();
            if (stale || memcmp(presented, machine.video, sizeof presented) != 0)
                present();
            if (!SDL_WaitEvent(&e)) {
                closed = true;
                continue;
            }
        }
        handle(e);
    }
}

int64_t front_ms()
{
    return int64_t(SDL_GetTicks64());
}

// qz keeps no record of a sitting: it writes the result file, as the DOS program does. The
// next item starts with option 1 marked by the system, but a click there only marks it.
void front_answer(int16_t item, int16_t, int64_t)
{
    item_now = int16_t(item + 1);
    marked = 0;
}

void front_exit(uint8_t status)
{
    // SDL_Quit destroys the window too, and the terminal is the screen again.
    SDL_Quit();
    exit(status);
}

int main()
{
    // Without a display the PC reports the monochrome mode, which the system refuses.
    host_start(open_window() ? start_mode : mono_mode);
    run_test();
}
