#!/usr/bin/env python3
"""qz end to end on a virtual X display (Xvfb), driven by real key events (xdotool, through the
XTEST extension) and checked against qz_replay given the same key codes: the window shows the
frame that qz_replay snapshots at the same moment, scaled to 4:3, colour for colour, and the run
ends with the same status, output and result file.

    window_test.py QZ QZ_REPLAY MAKE_PICTURES CLOSE_WINDOW [TEST ...]

Nothing waits on a fixed sleep where the window can be asked: a picture is awaited by taking
screenshots until one matches, and every step has a time limit.
"""
import ctypes
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from support import DOWN, ENTER, ESC, LEFT, LIMIT, MONO_TEXT, RESULT, RIGHT, UP  # noqa: E402
import support  # noqa: E402

QZ = REPLAY = MAKE_PICTURES = CLOSE_WINDOW = None

SHOW_LIMIT = 10            # seconds for a frame to be in the window
SCREEN = '1024x768x24'     # room for a window of three times 320 x 240
PALETTE = [bytes(c) for c in support.PALETTE]
FRAME_W, FRAME_H = 320, 200
SHOWN_W, SHOWN_H = 320, 240    # the 4:3 screen the frame is stretched to
HELD_ONCE = ('Return', 'KP_Enter', 'Escape')   # keys whose repeats give nothing


def run(args, **kw):
    return subprocess.run(args, timeout=LIMIT, check=True, **kw)


def type_keys(env, names):
    """Types keys on a display as fast as xdotool can, each a distinct press. SDL takes a press
    of a key that comes within 2 ms of its release for the key held (which is how the X
    server's autorepeat looks), and a held Enter or Esc counts once; so where one of them
    comes again, the typing pauses a few milliseconds first. Typing on a display whose window
    has gone types into nothing, which xdotool may say: its output is not wanted."""
    def xdotool(chunk):
        subprocess.run(['xdotool', 'key', '--delay', '0', *chunk], env=env,
                       capture_output=True, timeout=LIMIT * 4)

    chunk = []
    for name in names:
        if name in HELD_ONCE and name in chunk:
            xdotool(chunk)
            time.sleep(0.003)
            chunk = []
        chunk.append(name)
    xdotool(chunk)


def pixel(video, x, y):
    """The colour number of pixel (x, y) of a 16 KB interleaved mode-4 frame buffer."""
    byte = video[(y & 1) * 0x2000 + (y >> 1) * 80 + x // 4]
    return byte >> (6 - 2 * (x % 4)) & 3


def expected_image(video, w, h):
    """The RGB bytes a w x h window must show for a frame buffer: the frame stretched to the
    largest whole multiple of 320 x 240 that fits, centred, black around it, each screen pixel
    the colour of the frame pixel under its centre."""
    k = max(1, min(w // SHOWN_W, h // SHOWN_H))
    dw, dh = SHOWN_W * k, SHOWN_H * k
    x0, y0 = (w - dw) // 2, (h - dh) // 2
    black = PALETTE[0]
    rows = {}
    image = []
    for y in range(h):
        if not 0 <= y - y0 < dh:
            image.append(black * w)
            continue
        sy = (2 * (y - y0) + 1) * FRAME_H // (2 * dh)
        if sy not in rows:
            line = b''.join(PALETTE[pixel(video, x, sy)] * k for x in range(FRAME_W))
            rows[sy] = black * x0 + line + black * (w - x0 - dw)
        image.append(rows[sy])
    return b''.join(image)


def read_ppm(data):
    """(width, height, RGB bytes) of a binary PPM."""
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b'#':
            at = data.index(b'\n', at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    assert fields[0] == b'P6' and fields[3] == b'255', fields
    w, h = int(fields[1]), int(fields[2])
    return w, h, data[at + 1:at + 1 + 3 * w * h]


class Xvfb:
    """A virtual X display, on a display number that is free; with a window manager when asked
    (Alt+Enter's full screen needs one)."""

    def __init__(self, home, window_manager=False, screen=SCREEN):
        self.procs = []
        # Xvfb writes its display number to the pipe when it is ready, and again whenever it
        # starts afresh, when it dies if nobody holds the pipe: it is held to the end.
        self.pipe, w = os.pipe()
        self.start(['Xvfb', '-displayfd', str(w), '-screen', '0', screen, '-nolisten', 'tcp',
                    '-noreset'], pass_fds=[w])
        os.close(w)
        ready, _, _ = select.select([self.pipe], [], [], LIMIT)
        number = os.read(self.pipe, 64).decode().strip() if ready else ''
        if not number:
            self.close()
            raise RuntimeError('Xvfb did not start')
        self.env = dict(os.environ, DISPLAY=':' + number)
        for name in ('WAYLAND_DISPLAY', 'SDL_VIDEODRIVER'):
            self.env.pop(name, None)
        if window_manager:
            with open(os.path.join(home, 'openbox.log'), 'w+') as log:
                self.start(['openbox'], env=dict(self.env, HOME=home), stderr=log)
                deadline = time.monotonic() + LIMIT
                while not self.managed():
                    if time.monotonic() > deadline or self.procs[-1].poll() is not None:
                        self.close()
                        log.seek(0)
                        raise RuntimeError(f'openbox did not start: {log.read()}')
                    time.sleep(0.05)

    def start(self, args, stderr=subprocess.DEVNULL, **kw):
        self.procs.append(subprocess.Popen(args, stdin=subprocess.DEVNULL,
                                           stdout=subprocess.DEVNULL, stderr=stderr, **kw))

    def managed(self):
        """Whether a window manager has announced itself on the root window."""
        prop = subprocess.run(['xprop', '-root', '_NET_SUPPORTING_WM_CHECK'], env=self.env,
                              capture_output=True, text=True, timeout=LIMIT)
        return 'window id' in prop.stdout

    def close(self):
        for proc in reversed(self.procs):
            proc.kill()
            proc.wait()
        os.close(self.pipe)


class Qz:
    """qz running in a folder on the virtual display, its window found and given the focus."""

    def __init__(self, test, x, folder):
        self.test, self.x = test, x
        self.proc = subprocess.Popen([QZ], cwd=folder, env=x.env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        test.addCleanup(self.kill)
        self.window = self.find_window()
        self.xdotool('windowfocus', '--sync', self.window)

    def find_window(self):
        # A search fails outright when a window goes while it looks, as SDL's passing windows
        # do at start-up: look again until the limit.
        deadline = time.monotonic() + LIMIT
        while time.monotonic() < deadline and self.proc.poll() is None:
            found = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', '^qz$'],
                                   env=self.x.env, capture_output=True, text=True, timeout=LIMIT)
            if found.stdout.split():
                return found.stdout.split()[0]
            time.sleep(0.02)
        status = self.proc.poll()
        self.test.fail('no window' if status is None else
                       f'no window: qz ended with {status}: {self.proc.stderr.read().decode()}')

    def xdotool(self, *args):
        return run(['xdotool', *args], env=self.x.env, capture_output=True, text=True).stdout

    def keys(self, names, delay=20):
        if names:
            self.xdotool('key', '--delay', str(delay), *names)

    def screenshot(self):
        shot = run(['import', '-silent', '-window', self.window, '-depth', '8', 'ppm:-'],
                   env=self.x.env, capture_output=True).stdout
        return read_ppm(shot)

    def wait_for(self, video, what, size=None):
        """Waits until the window shows the frame buffer `video`, and has the size (w, h) when
        one is given; fails after the limit."""
        deadline = time.monotonic() + SHOW_LIMIT
        while True:
            w, h, shot = self.screenshot()
            want = expected_image(video, w, h)
            if shot == want and size in (None, (w, h)):
                return w, h
            if time.monotonic() > deadline:
                wrong = sum(shot[i:i + 3] != want[i:i + 3] for i in range(0, len(want), 3))
                for name, image in (('shown', shot), ('wanted', want)):
                    with open(f'window_test_{name}.ppm', 'wb') as f:
                        f.write(b'P6 %d %d 255\n' % (w, h) + image)
                self.test.fail(f'{what}: the {w} x {h} window (wanted {size}) differs from '
                               f'the frame in {wrong} pixels (window_test_shown.ppm, '
                               f'window_test_wanted.ppm)')
            time.sleep(0.05)

    def finish(self):
        """(status, standard output) once qz has ended; its standard error goes on."""
        out, err = self.proc.communicate(timeout=LIMIT)
        sys.stderr.write(err.decode(errors='replace'))
        return self.proc.returncode, out

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.communicate()


class window_test(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix='qz_window_')
        self.addCleanup(shutil.rmtree, self.folder)
        self.pictures = os.path.join(self.folder, 'pictures')
        os.mkdir(self.pictures)
        run([MAKE_PICTURES, self.pictures])

    def folder_of(self, name, result=None):
        """A copy of the pictures' folder, with an earlier result file when given."""
        path = os.path.join(self.folder, name)
        shutil.copytree(self.pictures, path)
        if result is not None:
            with open(os.path.join(path, RESULT), 'wb') as f:
                f.write(result)
        return path

    def replay(self, codes, result=None, mode=None, snapshots=True):
        """qz_replay given the key codes, in a copy of the pictures' folder with an earlier
        result file when given: as support.replay."""
        path = self.folder_of('replay', result)
        ran = support.replay(REPLAY, path, codes, mode, snapshots)
        shutil.rmtree(path)
        return ran

    def test_answers_and_picture(self):
        # Each step: the keys typed in the window, and the codes DOS delivers for them.
        steps = [
            ([], b''),                                   # A1 as it comes, option 1
            (['Right', 'Right'], RIGHT * 2),             # option 3
            (['P'], b'P'),                               # the letter P moves down: option 6
            (['KP_Up'], UP),                             # the keypad's up: option 3
            (['ctrl+c', 'F1', 'a', 'BackSpace', 'Cyrillic_zhe'],
             bytes([3, 0, 59, 97, 8, 0xa6])),            # nothing moves
            (['Return'], ENTER),                         # A2
            (['Down', 'KP_Enter'], DOWN + ENTER),        # A3
            (['M', 'KP_Right'], b'M' + RIGHT),           # option 3 by a letter and the keypad
        ]
        # Then Right held down: it repeats to option 6, where it stops. Enter held down
        # answers one item however long it is held; a Right after it shows that its repeats
        # are all in.
        held = RIGHT * 3
        held_enter = ENTER + RIGHT
        # The rest in one burst, typed while pictures are drawn: item i answered with i % 5
        # steps to the right.
        burst_keys, burst_codes = ['Return'], ENTER
        for item in range(4, 60):
            burst_keys += ['Right'] * (item % 5) + ['Return']
            burst_codes += RIGHT * (item % 5) + ENTER

        codes = b''.join(step for _, step in steps) + held + held_enter + burst_codes
        status, out, result, snaps = self.replay(codes)
        self.assertEqual(status, 0)
        self.assertIsNotNone(result)

        x = Xvfb(self.folder)
        self.addCleanup(x.close)
        qz = Qz(self, x, self.folder_of('qz'))
        read = 0
        for keys, step in steps:
            qz.keys(keys)
            read += len(step)
            w, h = qz.wait_for(snaps[read], f'after {keys}')
        self.assertEqual((w, h), (960, 720))
        qz.xdotool('keydown', 'Right')
        read += len(held)
        qz.wait_for(snaps[read], 'Right held')
        qz.xdotool('keyup', 'Right')
        qz.xdotool('keydown', 'Return')
        time.sleep(1.5)
        qz.xdotool('keyup', 'Return')
        qz.keys(['Right'])
        read += len(held_enter)
        qz.wait_for(snaps[read], 'Enter held')

        # Resized: the same frame again, at the scale that fits, in black bars. (At the
        # corner, so that the screenshot is not cut by the screen's edge.)
        qz.xdotool('windowmove', '--sync', qz.window, '0', '0')
        qz.xdotool('windowsize', '--sync', qz.window, '1000', '560')
        self.assertEqual(qz.wait_for(snaps[read], 'resized'), (1000, 560))
        qz.xdotool('windowsize', '--sync', qz.window, '700', '760')
        self.assertEqual(qz.wait_for(snaps[read], 'resized'), (700, 760))

        type_keys(x.env, burst_keys)
        self.assertEqual(qz.finish(), (status, out))
        with open(os.path.join(self.folder, 'qz', RESULT), 'rb') as f:
            self.assertEqual(f.read(), result)

    def test_mouse(self):
        # Every item answered by two clicks on an option: the first marks it (the window
        # types the arrows that take the marker there from anywhere), the second confirms it.
        # Clicks beside the options do nothing; all of it comes as one burst.
        clicks, codes = [], b''
        for item in range(60):
            option = (item * 5) % support.option_count(item) + 1
            half = support.option_count(item) // 2
            marking = UP + LEFT * (half - 1) + DOWN * (option > half) + \
                RIGHT * ((option - 1) % half)
            if item % 7 == 0:
                clicks += [(5, 5), (160, 195)]
            clicks += [support.option_centre(item, option)] * 2
            codes += marking + ENTER
            if item == 0:
                first_mark = len(marking)
        status, out, result, snaps = self.replay(codes)
        self.assertEqual(status, 0)
        x = Xvfb(self.folder)
        self.addCleanup(x.close)
        qz = Qz(self, x, self.folder_of('qz'))
        self.assertEqual(qz.wait_for(snaps[0], 'A1'), (960, 720))

        def click(at):
            # The window at three times 320 x 240, each pixel 3 wide and 3.6 tall.
            return ['mousemove', '--window', qz.window, str(int((at[0] + 0.5) * 3)),
                    str(int((at[1] + 0.5) * 3.6)), 'click', '1']
        qz.xdotool(*[a for at in clicks[:3] for a in click(at)])
        qz.wait_for(snaps[first_mark], 'A1 marked')
        qz.xdotool(*[a for at in clicks[3:] for a in click(at)])
        self.assertEqual(qz.finish(), (status, out))
        with open(os.path.join(self.folder, 'qz', RESULT), 'rb') as f:
            self.assertEqual(f.read(), result)

    def test_abandoned(self):
        earlier = b' 1 2 3 4 5\0'
        status, out, result, snaps = self.replay(ESC, earlier)
        self.assertEqual((status, result), (1, earlier))
        x = Xvfb(self.folder)
        self.addCleanup(x.close)
        ends = {
            'Esc': lambda qz: qz.keys(['Escape']),
            'closed window': lambda qz: run([CLOSE_WINDOW, qz.window], env=x.env),
        }
        for name, end in ends.items():
            with self.subTest(name):
                folder = self.folder_of(name, earlier)
                qz = Qz(self, x, folder)
                qz.wait_for(snaps[0], name)
                end(qz)
                self.assertEqual(qz.finish(), (status, out))
                with open(os.path.join(folder, RESULT), 'rb') as f:
                    self.assertEqual(f.read(), earlier)

    def test_frame_and_full_screen(self):
        # A screen 20 pixels short of room for three times 320 x 240 and a window frame: the
        # window takes twice, and full screen three times.
        status, out, _, snaps = self.replay(ESC)
        x = Xvfb(self.folder, window_manager=True, screen='1024x740x24')
        self.addCleanup(x.close)
        qz = Qz(self, x, self.folder_of('qz'))
        qz.wait_for(snaps[0], 'windowed', (640, 480))
        qz.keys(['alt+Return'])
        qz.wait_for(snaps[0], 'full screen', (1024, 740))
        qz.keys(['alt+KP_Enter'])
        qz.wait_for(snaps[0], 'windowed again', (640, 480))
        qz.keys(['Escape'])
        self.assertEqual(qz.finish(), (status, out))

    def test_no_display(self):
        status, out, _, _ = self.replay(b'', mode=7)
        self.assertEqual((status, out.decode()), (7, MONO_TEXT + '\n\n'))
        env = dict(os.environ)
        for name in ('DISPLAY', 'WAYLAND_DISPLAY', 'XDG_RUNTIME_DIR'):
            env.pop(name, None)
        # No display server; and SDL's fallback when there is none, a screen that nobody sees.
        for driver in ('x11', 'offscreen'):
            with self.subTest(driver):
                env['SDL_VIDEODRIVER'] = driver
                done = subprocess.run([QZ], cwd=self.pictures, env=env,
                                      stdin=subprocess.DEVNULL, capture_output=True,
                                      timeout=LIMIT)
                self.assertEqual((done.returncode, done.stdout), (status, out))

    def measure(self):
        """Not a test (run it by name): prints the processor time qz takes while it waits for a
        key, and the time from the last Enter to the window's going."""
        status, out, result, snaps = self.replay(ENTER * 60)
        x = Xvfb(self.folder)
        self.addCleanup(x.close)
        qz = Qz(self, x, self.folder_of('qz'))
        qz.wait_for(snaps[0], 'A1')

        def cpu_and_wakeups():
            with open(f'/proc/{qz.proc.pid}/stat') as f:
                fields = f.read().rsplit(')', 1)[1].split()
            with open(f'/proc/{qz.proc.pid}/status') as f:
                wakeups = [int(line.split()[1]) for line in f
                           if line.startswith('voluntary_ctxt_switches')][0]
            return (int(fields[11]) + int(fields[12])) / os.sysconf('SC_CLK_TCK'), wakeups
        cpu, wakeups = cpu_and_wakeups()
        start = time.monotonic()
        time.sleep(10)
        cpu_after, wakeups_after = cpu_and_wakeups()
        seconds = time.monotonic() - start
        print(f'waiting for a key: {100 * (cpu_after - cpu) / seconds:.2f} % of a processor, '
              f'{wakeups_after - wakeups} wake-ups in {seconds:.1f} s')

        qz.keys(['Return'] * 59, delay=0)
        qz.wait_for(snaps[59], 'E12')
        xlib = ctypes.CDLL('libX11.so.6')
        xtst = ctypes.CDLL('libXtst.so.6')
        xlib.XOpenDisplay.restype = ctypes.c_void_p
        display = ctypes.c_void_p(xlib.XOpenDisplay(x.env['DISPLAY'].encode()))
        structure_notify, unmap_notify, destroy_notify = 1 << 17, 18, 17
        xlib.XSelectInput(display, ctypes.c_ulong(int(qz.window)), ctypes.c_long(structure_notify))
        enter = xlib.XKeysymToKeycode(display, ctypes.c_ulong(0xff0d))
        xlib.XSync(display, 0)
        event = ctypes.create_string_buffer(192)
        start = time.monotonic()
        xtst.XTestFakeKeyEvent(display, enter, 1, ctypes.c_ulong(0))
        xtst.XTestFakeKeyEvent(display, enter, 0, ctypes.c_ulong(0))
        xlib.XFlush(display)
        gone = None
        while gone is None and time.monotonic() < start + LIMIT:
            if not xlib.XPending(display):
                select.select([xlib.XConnectionNumber(display)], [], [], 0.1)
                continue
            xlib.XNextEvent(display, event)
            if int.from_bytes(event.raw[:4], sys.byteorder) in (unmap_notify, destroy_notify):
                gone = time.monotonic() - start
        self.assertEqual(qz.finish(), (status, out))
        ended = time.monotonic() - start
        print(f'last Enter to the window gone: {1000 * gone:.1f} ms; to the end of qz: '
              f'{1000 * ended:.1f} ms')


if __name__ == '__main__':
    QZ, REPLAY, MAKE_PICTURES, CLOSE_WINDOW = map(os.path.abspath, sys.argv[1:5])
    unittest.main(argv=sys.argv[:1] + sys.argv[5:])
