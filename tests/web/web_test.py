#!/usr/bin/env python3
"""The page end to end in headless Chromium, typed real key events and checked against
qz_replay given the same key codes and pictures: the canvas at every key wait is qz_replay's
snapshot of that moment, pixel for pixel, and a sitting ends with the same status, output and
result file.

    web_test.py PAGE PICTURES QZ_REPLAY MAKE_PAGE WEB MACHINE FACTS [TEST ...]

PAGE is the built page and PICTURES the folder it was made with; MAKE_PAGE, the page's own
folder WEB, the folder of the machine's script MACHINE and that of the test's facts FACTS make
pages with other pictures.
Run it with a Python that has selenium (Debian's /usr/bin/python3 with python3-selenium).
"""
import functools
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402
from class_test import practice_key, through_practice  # noqa: E402
from support import DOWN, ENTER, ESC, LEFT, LIMIT, PALETTE, RESULT, RIGHT, UP  # noqa: E402
import support  # noqa: E402

PAGE = PICTURES = REPLAY = MAKE_PAGE = WEB = MACHINE = FACTS = None
ENDINGS = {0: 'Тест пройден', 1: 'Тест прерван', 2: 'Тест остановлен'}


# The codes that DOS delivers for each key of browser.KEYS, as the window gives them too.
CODES = {
    'Up': UP, 'Down': DOWN, 'Left': LEFT, 'Right': RIGHT, 'KP_Up': UP, 'KP_Right': RIGHT,
    'KP_8': b'8', 'Enter': ENTER, 'KP_Enter': ENTER, 'Escape': ESC, 'Backspace': b'\b',
    'Tab': b'\t', 'F2': b'\0<', 'Shift': b'', 'h': b'h', 'M': b'M', 'P': b'P',
    'ctrl+c': b'\x03', 'alt+x': b'\0-', 'zhe': b'\xa6',
}


def codes_of(keys):
    return b''.join(CODES[name] for name in keys)


class web_test(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.browser = browser.Browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix='qz_web_')
        self.addCleanup(shutil.rmtree, self.folder)
        self.page = self.browser

    def replay(self, codes, pictures=None):
        """qz_replay given the key codes on the page's pictures: (status, output as text,
        result file or None, snapshots), snapshots[n] the colour numbers of the frame when the
        system read code n (from 0)."""
        folder = os.path.join(self.folder, 'replay')
        shutil.copytree(pictures or PICTURES, folder)
        status, out, result, snaps = support.replay(REPLAY, folder, codes, snapshots=True)
        shutil.rmtree(folder)
        return status, out.decode(), result, [browser.frame_pixels(s) for s in snaps]

    def open(self, page=None):
        self.page.open('file://' + (page or PAGE))

    def page_without(self, *names):
        """A page made with the pictures but those named."""
        pictures = os.path.join(self.folder, 'pictures')
        shutil.copytree(PICTURES, pictures)
        for name in names:
            os.remove(os.path.join(pictures, name))
        page = os.path.join(self.folder, 'qz.html')
        subprocess.run([sys.executable, MAKE_PAGE, page, os.path.join(WEB, 'qz.html'),
                        pictures, WEB, MACHINE, FACTS], check=True, timeout=LIMIT)
        return page, pictures

    def assert_screen(self, snap, what):
        shown = self.page.screen()
        if shown != snap:
            wrong = sum(a != b for a, b in zip(shown, snap))
            self.fail('%s: the canvas differs from the frame in %d pixels' % (what, wrong))

    def type_keys(self, keys, snaps):
        """Types keys one by one from A1 and checks the canvas at every key wait against the
        snapshots, until the keys or the sitting end."""
        read = 1
        for name in keys:
            self.page.press(name)
            read += len(CODES[name])
            if read > len(snaps):
                return
            self.page.wait_for_read(read, 'after %s' % name)
            self.assert_screen(snaps[read - 1], 'after %s' % name)

    def assert_end(self, status, out, result):
        self.assertEqual(self.page.wait_for_end(), status)
        self.assertIn(ENDINGS[status], self.page.text('status'))
        self.assertEqual(self.page.text('output'), out)
        self.assertFalse(self.page.shown('screen'))
        self.assertEqual(self.page.shown('result'), result is not None)
        if result is not None:
            self.assertEqual(self.page.download('result', RESULT), result)

    def test_whole_test(self):
        keys = ['Right', 'Right',                       # A1, option 3
                'P',                                    # the letter P moves down
                'KP_Up',                                # the keypad's up
                'ctrl+c', 'F2', 'h', 'Backspace', 'zhe', 'KP_8', 'alt+x', 'Tab', 'Shift',
                'Enter',                                # nothing moved: A1 answered 3
                'Down', 'KP_Enter',                     # A2
                'M', 'KP_Right', 'Left', 'Up', 'Enter']  # A3
        for item in range(3, 60):
            keys += (['Right'] * (item % 5) + ['Down'] * (item % 3 == 0) +
                     ['Left'] * (item % 7 == 0) + ['Enter'])
        status, out, result, snaps = self.replay(codes_of(keys))
        self.assertEqual(status, 0)
        self.assertIsNotNone(result)

        self.open()
        self.page.wait_for_read(1, 'A1')
        self.assert_screen(snaps[0], 'A1')
        self.type_keys(keys, snaps)
        self.assert_end(status, out, result)

    def test_typed_ahead(self):
        # Keys typed without waiting for the pictures: the browser keeps them in order while the
        # program draws, and it takes them as it waits, as a PC's keyboard buffer would.
        keys = []
        for item in range(60):
            keys += ['Right'] * (item % 4) + ['Enter']
        status, out, result, _ = self.replay(codes_of(keys))
        self.open()
        self.page.wait_for_read(1, 'A1')
        for name in keys:
            self.page.press(name)
        self.assert_end(status, out, result)

    def test_held_keys(self):
        # Enter held answers one item, a held arrow repeats, Esc held ends the sitting once.
        status, out, result, snaps = self.replay(ENTER + RIGHT * 3 + ESC)
        self.open()
        self.page.wait_for_read(1, 'A1')
        self.page.press('Enter', release=False)
        for _ in range(20):
            self.page.press('Enter', repeat=True, release=False)
        self.page.release('Enter')
        self.page.press('Right', release=False)
        for _ in range(2):
            self.page.press('Right', repeat=True, release=False)
        self.page.release('Right')
        self.page.wait_for_read(8, 'Right held')
        self.assert_screen(snaps[7], 'Right held')
        self.page.press('Escape', release=False)
        for _ in range(3):
            self.page.press('Escape', repeat=True, release=False)
        self.page.release('Escape')
        self.assert_end(status, out, result)

    def test_abandoned_and_again(self):
        status, out, result, snaps = self.replay(RIGHT + ENTER + ESC)
        self.assertEqual((status, result), (1, None))
        self.open()
        self.page.wait_for_read(1, 'A1')
        self.page.press('Right')
        self.page.press('Enter')
        self.page.wait_for_read(4, 'A2')
        self.page.press('Escape')
        self.assert_end(status, out, result)
        # The end stays until a new sitting is asked for.
        for name in ('Enter', 'Escape', 'Right'):
            self.page.press(name)
        self.assertEqual(self.page.state(), (4, False, status))
        self.assertTrue(self.page.shown('end'))
        self.page.click('again')
        self.page.wait_for_read(1, 'A1 again')
        self.assert_screen(snaps[0], 'A1 again')
        self.assertEqual(self.page.state()[2], None)
        self.assertFalse(self.page.shown('end'))
        self.page.press('Escape')
        self.assert_end(status, '', None)

    def test_missing_picture(self):
        for missing, enters in (('E12.CUT', 59), ('A1.CUT', 0)):
            with self.subTest(missing):
                page, pictures = self.page_without(missing)
                status, out, result, snaps = self.replay(ENTER * enters, pictures)
                self.assertEqual((status, out), (2, 'Не могу открыть файл %s\n' % missing))
                shutil.rmtree(pictures)
                self.open(page)
                if enters:
                    self.page.wait_for_read(1, 'A1')
                    for i in range(enters - 1):
                        self.page.press('Enter')
                    self.page.wait_for_read(enters, 'E11')
                    self.assert_screen(snaps[enters - 1], 'E11')
                    self.page.press('Enter')
                self.assert_end(status, out, result)
                os.remove(page)

    def test_browser_keeps_its_keys(self):
        # The page keeps from the browser only the keys that the test answers with.
        self.open()
        self.page.wait_for_read(1, 'A1')
        self.page.script('''
            window.qz_prevented = [];
            window.addEventListener('keydown',
                                    e => qz_prevented.push([e.code, e.defaultPrevented]));''')
        taken = ['Up', 'Down', 'Left', 'Right', 'KP_Up', 'KP_Right', 'Enter', 'KP_Enter']
        left = ['Tab', 'F2', 'ctrl+c', 'alt+x', 'h', 'KP_8', 'Backspace', 'Shift']
        for name in taken + left:
            self.page.press(name)
        # A held Enter's repeats give nothing, and stay the page's: the Tab has put the focus
        # on the full-screen button, which they must not press.
        self.page.press('Enter', release=False)
        self.page.press('Enter', repeat=True)
        self.page.press('Escape')
        prevented = self.page.script('return qz_prevented')
        self.assertEqual([p for _, p in prevented], [True] * len(taken) + [False] * len(left) +
                         [True] * 3, prevented)
        self.assertFalse(self.page.script('return document.fullscreenElement !== null'))
        self.assertEqual(self.page.wait_for_end(), 1)

    def test_screen(self):
        # The canvas stretched to 4:3, as large as the window lets it, centred, sharp (every
        # pixel shown one of the four colours) on black.
        _, _, _, snaps = self.replay(b'')
        for width, height in ((1024, 768), (700, 900), (1400, 500)):
            with self.subTest((width, height)):
                self.page.driver.set_window_size(width, height)
                self.open()
                self.page.wait_for_read(1, 'A1')
                self.assertEqual(self.page.driver.title, 'qz')
                box = self.page.script('''
                    const r = document.getElementById('screen').getBoundingClientRect();
                    return [r.left, r.top, r.width, r.height, innerWidth, innerHeight];''')
                left, top, w, h, inner_w, inner_h = box
                self.assertAlmostEqual(w / h, 4 / 3, delta=0.01)
                self.assertTrue(abs(w - inner_w) < 1 or abs(h - inner_h) < 1, box)
                self.assertAlmostEqual(left, (inner_w - w) / 2, delta=1)
                self.assertAlmostEqual(top, (inner_h - h) / 2, delta=1)
                sw, sh, rgb = self.page.screenshot()
                self.assertEqual((sw, sh), (inner_w, inner_h))
                buttons = self.page.script('''return ['full', 'practise'].map(id => {
                    const r = document.getElementById(id).getBoundingClientRect();
                    return [r.left, r.top, r.right, r.bottom];
                  });''')
                colours = set(PALETTE)
                odd, ink = 0, 0
                for y in range(sh):
                    for x in range(sw):
                        if any(b[0] - 1 <= x <= b[2] + 1 and b[1] - 1 <= y <= b[3] + 1
                               for b in buttons):
                            continue
                        c = tuple(rgb[3 * (y * sw + x):3 * (y * sw + x) + 3])
                        inside = left <= x < left + w and top <= y < top + h
                        if c not in colours or (not inside and c != PALETTE[0]):
                            odd += 1
                        ink += c != PALETTE[0]
                self.assertEqual(odd, 0)
                # As much ink as the frame has, scaled to the shown size.
                frame_ink = sum(p != 0 for p in snaps[0])
                self.assertAlmostEqual(ink / (w * h), frame_ink / 64000, delta=0.01)
        self.page.driver.set_window_size(1024, 768)

    def test_full_screen(self):
        self.open()
        self.page.wait_for_read(1, 'A1')
        self.assertEqual(self.page.text('full'), 'Во весь экран')
        self.page.click('full')
        self.page.wait('full screen', lambda s: self.page.script(
            'return document.fullscreenElement !== null'))
        self.assertEqual(self.page.text('full'), 'Выйти из полноэкранного режима')
        self.page.click('full')
        self.page.wait('windowed', lambda s: self.page.script(
            'return document.fullscreenElement === null'))
        # The button leaves the keys to the test: Enter answers, it does not press it.
        self.page.press('Enter')
        self.page.wait_for_read(2, 'A2')
        self.assertEqual(self.page.text('full'), 'Во весь экран')

    def test_practice_first(self):
        # Offered until the test's first key: the demonstration and the practice items in a
        # sitting of their own, then the test, whose result is qz_replay's for its keys alone.
        # Skipped, the test starts at A1 as ever.
        keys = ['Right', 'Enter'] * 60
        status, out, result, snaps = self.replay(codes_of(keys))
        self.open()
        self.page.wait_for_read(1, 'A1')
        self.assertTrue(self.page.shown('practise'))
        key = practice_key(os.path.join(WEB, '..', 'src', 'pc', 'host', 'practice.h'))
        reads = through_practice(self.page, key, [key[1] % 6 + 1, key[2]], button='practise')
        self.assertFalse(self.page.shown('bar'))
        self.assert_screen(snaps[0], 'A1 after the practice')
        for k in keys:
            self.page.press(k)
            reads += len(CODES[k])
            if reads <= len(codes_of(keys)):
                self.page.wait_for_read(reads)
        self.assert_end(status, out, result)

        self.page.click('again')
        self.page.wait_for_read(1, 'A1')
        self.page.click('practise')
        self.page.wait_for_read(1, 'the demonstration')
        self.assertTrue(self.page.shown('bar'))
        self.page.click('skip')
        self.page.wait_for_read(1, 'A1 again')
        time.sleep(1)
        self.assertFalse(self.page.shown('bar') or self.page.shown('practise'))
        self.assert_screen(snaps[0], 'A1 skipped to')
        self.type_keys(keys[:4], snaps)

    def test_served(self):
        # From a static web server as from a file.
        _, _, _, snaps = self.replay(ENTER)
        class quiet(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                pass
        handler = functools.partial(quiet, directory=os.path.dirname(PAGE))
        server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        self.page.open('http://127.0.0.1:%d/%s' % (server.server_port, os.path.basename(PAGE)))
        self.page.wait_for_read(1, 'A1')
        self.assert_screen(snaps[0], 'A1')
        self.page.press('Enter')
        self.page.wait_for_read(2, 'A2')
        self.assert_screen(snaps[1], 'A2')


if __name__ == '__main__':
    PAGE, PICTURES, REPLAY, MAKE_PAGE, WEB, MACHINE, FACTS = map(os.path.abspath, sys.argv[1:8])
    unittest.main(argv=sys.argv[:1] + sys.argv[8:])
