"""The page in Debian's Chromium, headless, driven by Debian's chromedriver through Debian's
python3-selenium (installed for Debian's own /usr/bin/python3): for the page's tests and
benchmarks. Keys are typed through the browser's own input (the DevTools protocol's
Input.dispatchKeyEvent), so the page gets them as it gets a keyboard's; the canvas is read
back through the page.
"""
import base64
import os
import shutil
import struct
import sys
import tempfile
import time
import zlib

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from support import LIMIT, PALETTE  # noqa: E402

FRAME_W, FRAME_H = 320, 200
NOT_IN_PALETTE = 255

SHIFT, CTRL, ALT = 8, 2, 1   # the protocol's modifier bits


def key(key, code, vk, text=None, modifiers=0):
    k = {'key': key, 'code': code, 'windowsVirtualKeyCode': vk, 'modifiers': modifiers}
    if text is not None:
        k['text'] = k['unmodifiedText'] = text
    return k


# Keys by name, as a US keyboard gives them (the keypad with Num Lock off, but KP_8), and
# a Russian letter as a Russian layout gives it.
KEYS = {
    'Up': key('ArrowUp', 'ArrowUp', 38),
    'Down': key('ArrowDown', 'ArrowDown', 40),
    'Left': key('ArrowLeft', 'ArrowLeft', 37),
    'Right': key('ArrowRight', 'ArrowRight', 39),
    'KP_Up': key('ArrowUp', 'Numpad8', 38),
    'KP_Right': key('ArrowRight', 'Numpad6', 39),
    'KP_8': key('8', 'Numpad8', 104, '8'),
    'Enter': key('Enter', 'Enter', 13, '\r'),
    'KP_Enter': key('Enter', 'NumpadEnter', 13, '\r'),
    'Escape': key('Escape', 'Escape', 27),
    'Backspace': key('Backspace', 'Backspace', 8),
    'Tab': key('Tab', 'Tab', 9),
    'F2': key('F2', 'F2', 113),
    'Shift': key('Shift', 'ShiftLeft', 16, modifiers=SHIFT),
    'h': key('h', 'KeyH', 72, 'h'),
    'M': key('M', 'KeyM', 77, 'M', SHIFT),
    'P': key('P', 'KeyP', 80, 'P', SHIFT),
    'ctrl+c': key('c', 'KeyC', 67, modifiers=CTRL),
    'alt+x': key('x', 'KeyX', 88, modifiers=ALT),
    'zhe': key('ж', 'Semicolon', 186, 'ж'),
}


def frame_pixels(video):
    """The colour numbers of a 16 KB interleaved mode-4 frame buffer, row by row, a byte a
    pixel."""
    expand = [bytes(b >> s & 3 for s in (6, 4, 2, 0)) for b in range(256)]
    rows = []
    for y in range(FRAME_H):
        start = (y & 1) * 0x2000 + (y >> 1) * 80
        rows.append(b''.join(expand[b] for b in video[start:start + 80]))
    return b''.join(rows)


def read_png(data):
    """(width, height, RGB bytes) of an 8-bit RGB or RGBA PNG, as Chromium's screenshots are."""
    assert data[:8] == b'\x89PNG\r\n\x1a\n'
    at, idat = 8, b''
    while at < len(data):
        size, kind = struct.unpack('>I4s', data[at:at + 8])
        body = data[at + 8:at + 8 + size]
        if kind == b'IHDR':
            w, h, depth, colour = struct.unpack('>IIBB', body[:10])
            assert depth == 8 and colour in (2, 6) and body[12] == 0, body
        elif kind == b'IDAT':
            idat += body
        at += 12 + size
    n = 3 if colour == 2 else 4
    raw, stride = zlib.decompress(idat), w * n
    prev, out = bytearray(stride), bytearray()
    for y in range(h):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - n] if i >= n else 0
            b, c = prev[i], prev[i - n] if i >= n else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out += line if n == 3 else b''.join(line[i:i + 3] for i in range(0, stride, 4))
        prev = line
    return w, h, bytes(out)


SCREEN_JS = '''
const c = document.getElementById('screen');
const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
const palette = arguments[0];
const out = new Uint8Array(d.length / 4);
for (let i = 0; i < out.length; i++) {
  out[i] = arguments[1];
  for (let k = 0; k < palette.length; k++) {
    const [r, g, b] = palette[k];
    if (d[4 * i] === r && d[4 * i + 1] === g && d[4 * i + 2] === b && d[4 * i + 3] === 255) {
      out[i] = k;
      break;
    }
  }
}
let s = '';
for (let i = 0; i < out.length; i += 8192)
  s += String.fromCharCode.apply(null, out.subarray(i, i + 8192));
return [c.width, c.height, btoa(s)];
'''


class Browser:
    """A headless Chromium with a fresh profile and its own downloads folder."""

    def __init__(self, width=1024, height=768):
        self.profile = tempfile.mkdtemp(prefix='qz_chromium_')
        self.downloads = os.path.join(self.profile, 'downloads')
        os.mkdir(self.downloads)
        options = webdriver.ChromeOptions()
        options.binary_location = '/usr/bin/chromium'
        for arg in ('--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                    '--disable-background-networking', '--disable-component-update',
                    '--disable-sync', '--user-data-dir=' + os.path.join(self.profile, 'user'),
                    '--window-size=%d,%d' % (width, height)):
            options.add_argument(arg)
        # Its shared memory in /tmp: a container's /dev/shm may be too small for it.
        options.add_argument('--disable-dev-shm-usage')
        if os.geteuid() == 0:
            # Chromium's sandbox does not run as root.
            options.add_argument('--no-sandbox')
        try:
            self.driver = webdriver.Chrome(options=options,
                                           service=Service('/usr/bin/chromedriver'))
        except BaseException:
            shutil.rmtree(self.profile, ignore_errors=True)
            raise
        self.driver.set_script_timeout(LIMIT)
        self.cdp('Browser.setDownloadBehavior', behavior='allow', downloadPath=self.downloads)

    def close(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)

    def cdp(self, command, **params):
        return self.driver.execute_cdp_cmd(command, params)

    def script(self, js, *args):
        return self.driver.execute_script(js, *args)

    def open(self, url):
        self.driver.get(url)

    def press(self, name, repeat=False, release=True):
        """Types a key: its press (a held key's repeat when `repeat`), then its release."""
        k = KEYS[name]
        down = dict(k, type='keyDown' if 'text' in k else 'rawKeyDown', autoRepeat=repeat)
        self.cdp('Input.dispatchKeyEvent', **down)
        if release:
            self.release(name)

    def release(self, name):
        up = {n: v for n, v in KEYS[name].items() if n not in ('text', 'unmodifiedText')}
        self.cdp('Input.dispatchKeyEvent', type='keyUp', **up)

    def state(self):
        """(key codes read, whether the program waits for a key, end status or None)."""
        return tuple(self.script('''
            const c = document.getElementById('screen'), s = document.getElementById('status');
            return [c.dataset.reads ? Number(c.dataset.reads) : 0, 'waiting' in c.dataset,
                    'status' in s.dataset ? Number(s.dataset.status) : null];'''))

    def wait(self, what, test):
        """Waits until test(state()) holds and returns the state; fails after the limit."""
        deadline = time.monotonic() + LIMIT
        while True:
            state = self.state()
            if test(state):
                return state
            if time.monotonic() > deadline:
                raise AssertionError('%s: the page is at %s (codes read, waiting, status)'
                                     % (what, state))
            time.sleep(0.005)

    def wait_for_read(self, reads, what=''):
        """Waits until the program waits for a key with `reads` codes read, this one included."""
        self.wait(what or 'read %d' % reads, lambda s: s[0] == reads and s[1])

    def wait_for_end(self, what='the end'):
        return self.wait(what, lambda s: s[2] is not None)[2]

    def screen(self):
        """The canvas's own pixels as colour numbers, a byte a pixel (NOT_IN_PALETTE for a
        colour that is none of the four)."""
        w, h, pixels = self.script(SCREEN_JS, PALETTE, NOT_IN_PALETTE)
        assert (w, h) == (FRAME_W, FRAME_H), (w, h)
        return base64.b64decode(pixels)

    def text(self, element):
        return self.script('return document.getElementById(arguments[0]).textContent', element)

    def shown(self, element):
        return self.script('''const e = document.getElementById(arguments[0]);
                              return !e.hidden && e.getClientRects().length > 0''', element)

    def click(self, element):
        self.driver.find_element('id', element).click()

    def download(self, element, name):
        """Clicks a link that downloads a file and returns the file's bytes."""
        for old in os.listdir(self.downloads):
            os.remove(os.path.join(self.downloads, old))
        self.click(element)
        path = os.path.join(self.downloads, name)
        deadline = time.monotonic() + LIMIT
        while not os.path.exists(path) or any(n.endswith('.crdownload')
                                              for n in os.listdir(self.downloads)):
            if time.monotonic() > deadline:
                raise AssertionError('%s was not downloaded: %s' % (name,
                                                                    os.listdir(self.downloads)))
            time.sleep(0.02)
        with open(path, 'rb') as f:
            return f.read()

    def screenshot(self):
        """(width, height, RGB bytes) of what the page shows."""
        return read_png(self.driver.get_screenshot_as_png())
