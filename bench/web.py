#!/usr/bin/python3
"""The page's figures in headless Chromium, for bench/run, which prints them: how long the
page takes to show A1, opened from a file and from a static web server (python3 -m
http.server); how long from a key press to the changed canvas; what the page does while it
waits for a key. Prints one JSON object.

    bench/web.py PAGE

Run it with a Python that has selenium (Debian's /usr/bin/python3 with python3-selenium).
"""
import json
import os
import socket
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'web'))
import browser  # noqa: E402

LOADS = 5
PRESSES = 40
IDLE_S = 5.0

# Put in each page before its own scripts: the moments, on the page's clock (from the start of
# its navigation), at which the canvas is first waiting for a key (A1 drawn) and the next
# frame begins; and for each key press, its event's time stamp, the moment the program waits
# again with the canvas changed, and the start of the frame after it. The key listener comes
# before the page's own, the observer's callback after the page's handler has returned.
WATCH_JS = '''
window.qz_bench = {a1: null, keys: []};
let pressed = null;
window.addEventListener('keydown', e => { pressed = e.timeStamp; });
new MutationObserver(records => {
  for (const r of records) {
    if (r.target.id !== 'screen' || !r.target.hasAttribute('data-waiting'))
      continue;
    const now = performance.now();
    if (qz_bench.a1 === null) {
      requestAnimationFrame(() => { qz_bench.a1 = [now, performance.now()]; });
    } else if (pressed !== null) {
      const key = pressed;
      pressed = null;
      requestAnimationFrame(() => { qz_bench.keys.push([key, now, performance.now()]); });
    }
  }
}).observe(document, {subtree: true, attributes: true, attributeFilter: ['data-waiting']});
'''


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def load(page, url):
    """(ms to A1 drawn, ms to the frame after it) on the page's clock, and the wall time of
    the bench's own get and wait."""
    start = time.perf_counter()
    page.open(url)
    page.wait_for_read(1, 'A1')
    a1 = page.wait('the frame after A1', lambda s: page.script('return qz_bench.a1'))
    wall = time.perf_counter() - start
    return page.script('return qz_bench.a1') + [wall * 1e3]


def loads(page, url):
    times = [load(page, url) for _ in range(LOADS)]
    return {'drawn_ms': statistics.median(t[0] for t in times),
            'frame_ms': statistics.median(t[1] for t in times),
            'max_frame_ms': max(t[1] for t in times),
            'wall_ms': statistics.median(t[2] for t in times)}


def main():
    page_path = os.path.abspath(sys.argv[1])
    page = browser.Browser()
    server = None
    try:
        page.cdp('Page.enable')
        page.cdp('Page.addScriptToEvaluateOnNewDocument', source=WATCH_JS)
        figures = {'size': os.path.getsize(page_path), 'loads': LOADS}
        figures['file'] = loads(page, 'file://' + page_path)
        port = free_port()
        server = subprocess.Popen([sys.executable, '-m', 'http.server', str(port), '--bind',
                                   '127.0.0.1', '--directory', os.path.dirname(page_path)],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + browser.LIMIT
        while True:
            try:
                socket.create_connection(('127.0.0.1', port), timeout=1).close()
                break
            except OSError:
                if time.monotonic() > deadline:
                    sys.exit('bench/web.py: python3 -m http.server did not start')
                time.sleep(0.05)
        figures['http'] = loads(page, 'http://127.0.0.1:%d/%s' % (port,
                                                               os.path.basename(page_path)))

        # Right and Left in turn on A1: every press changes the canvas.
        for i in range(PRESSES):
            page.press('Right' if i % 2 == 0 else 'Left')
            page.wait_for_read(1 + 2 * (i + 1))
        page.wait('the frames after the presses',
                  lambda s: page.script('return qz_bench.keys.length') == PRESSES)
        keys = page.script('return qz_bench.keys')
        figures['presses'] = PRESSES
        figures['key_to_canvas_ms'] = sorted(now - key for key, now, _ in keys)
        figures['key_to_frame_ms'] = sorted(frame - key for key, _, frame in keys)

        # Waiting for a key: the renderer's time in tasks and scripts over a while.
        page.cdp('Performance.enable')

        def metrics():
            return {m['name']: m['value'] for m in page.cdp('Performance.getMetrics')['metrics']}
        before = metrics()
        time.sleep(IDLE_S)
        after = metrics()
        figures['idle'] = {'seconds': after['Timestamp'] - before['Timestamp'],
                           'task_ms': (after['TaskDuration'] - before['TaskDuration']) * 1e3,
                           'script_ms': (after['ScriptDuration'] - before['ScriptDuration']) * 1e3}
        print(json.dumps(figures))
    finally:
        if server:
            server.terminate()
            server.wait()
        page.close()


main()
