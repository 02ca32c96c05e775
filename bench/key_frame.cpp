// bench_key_frame WINDOW PRESSES: gives the X window WINDOW the keyboard focus, then presses
// Right and Left in turn, PRESSES times in all, through the XTEST extension, and prints one line
// per press: the microseconds from sending the press to the window's next change, as the X
// server reports it through the DAMAGE extension (the frame is then on the display).
// Each press waits for the window to be still first, so that one press gives one frame.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

namespace {

const int settle_ms = 30;      // a window still for this long has shown its frame
const int limit_ms = 5000;     // no frame after this long is a failure

Display *dpy;
int damage_event;

double now_us()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

// Waits up to `ms` for the window to change; true when it did. The damage is taken away, so
// the next change reports again.
bool changed(Damage damage, int ms)
{
    double end = now_us() + ms * 1e3;
    for (;;) {
        while (XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
            if (e.type == damage_event + XDamageNotify) {
                XDamageSubtract(dpy, damage, None, None);
                XFlush(dpy);
                return true;
            }
        }
        int left = int((end - now_us()) / 1e3);
        if (left <= 0)
            return false;
        pollfd p = {ConnectionNumber(dpy), POLLIN, 0};
        poll(&p, 1, left);
    }
}

}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: bench_key_frame WINDOW PRESSES\n");
        return 2;
    }
    dpy = XOpenDisplay(nullptr);
    int error_base, major, minor;
    if (!dpy || !XDamageQueryExtension(dpy, &damage_event, &error_base) ||
        !XTestQueryExtension(dpy, &error_base, &error_base, &major, &minor)) {
        fprintf(stderr, "bench_key_frame: no display with DAMAGE and XTEST\n");
        return 1;
    }
    Window window = Window(strtoul(argv[1], nullptr, 0));
    int presses = atoi(argv[2]);
    Damage damage = XDamageCreate(dpy, window, XDamageReportNonEmpty);
    XSetInputFocus(dpy, window, RevertToParent, CurrentTime);
    XSync(dpy, False);
    KeyCode keys[2] = {XKeysymToKeycode(dpy, XK_Right), XKeysymToKeycode(dpy, XK_Left)};
    for (int i = 0; i < presses; i++) {
        while (changed(damage, settle_ms))
            ;
        double start = now_us();
        XTestFakeKeyEvent(dpy, keys[i % 2], True, CurrentTime);
        XTestFakeKeyEvent(dpy, keys[i % 2], False, CurrentTime);
        XFlush(dpy);
        if (!changed(damage, limit_ms)) {
            fprintf(stderr, "bench_key_frame: no frame after press %d\n", i + 1);
            return 1;
        }
        printf("%.0f\n", now_us() - start);
        fflush(stdout);
    }
    XDamageDestroy(dpy, damage);
    XCloseDisplay(dpy);
    return 0;
}
