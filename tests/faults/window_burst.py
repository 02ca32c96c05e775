#!/usr/bin/env python3
"""qz's window under a burst of a few thousand key events on a virtual X display: typed at
once, while pictures are drawn, they must all arrive in order and the run must end exactly as
qz_replay ends given the same key codes, with the same status, output and result file.

    window_burst.py QZ QZ_REPLAY MAKE_PICTURES CLOSE_WINDOW

The virtual display, the window and the pictures are those of the window's own tests.
"""
import os
import random
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'window'))
import window_test  # noqa: E402

BURST = 3000
# Keys typed, and the codes DOS delivers for them. No Ctrl or Alt with a letter: on a busy
# machine the window can see the Ctrl of a neighbouring key in such a burst, and then an M
# is Ctrl-M, which is Enter. That is a fault of the window's own, left to its tests; this one
# is about how many keys arrive.
KEYS = {
    'Right': [0, 77], 'Left': [0, 75], 'Up': [0, 72], 'Down': [0, 80], 'KP_Up': [0, 72],
    'P': [80], 'M': [77], 'F1': [0, 59], 'a': [97], 'BackSpace': [8],
}
ENTERS = {'Return': [13], 'KP_Enter': [13]}


def burst(seed):
    """BURST key names, about one in forty an Enter, so that all sixty items are answered
    before the burst is half typed; the rest are typed at a window that has gone."""
    rnd = random.Random(seed)
    moves, enters = sorted(KEYS), sorted(ENTERS)
    return [rnd.choice(enters) if rnd.random() < 1 / 40 else rnd.choice(moves)
            for _ in range(BURST)]


class window_burst(window_test.window_test):
    def replay_plain(self, codes):
        """qz_replay given the codes, without snapshots: (status, output, result file)."""
        path = self.folder_of('replay')
        with open(os.path.join(path, 'keys'), 'wb') as f:
            f.write(bytes(codes))
        done = subprocess.run([window_test.REPLAY, 'keys'], cwd=path, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=window_test.LIMIT)
        with open(os.path.join(path, window_test.RESULT), 'rb') as f:
            return done.returncode, done.stdout, f.read()

    def test_burst(self):
        keys = burst(1)
        codes = [c for k in keys for c in {**KEYS, **ENTERS}[k]]
        status, out, result = self.replay_plain(codes)
        self.assertEqual(status, 0)

        x = window_test.Xvfb(self.folder)
        self.addCleanup(x.close)
        folder = self.folder_of('qz')
        qz = window_test.Qz(self, x, folder)
        # Typing goes on after qz has ended and its window has gone; xdotool then types into
        # nothing, and may say so.
        subprocess.run(['xdotool', 'key', '--delay', '0', *keys], env=x.env,
                       capture_output=True, timeout=window_test.LIMIT * 4)
        self.assertEqual(qz.finish(), (status, out))
        with open(os.path.join(folder, window_test.RESULT), 'rb') as f:
            self.assertEqual(f.read(), result)


if __name__ == '__main__':
    (window_test.QZ, window_test.REPLAY, window_test.MAKE_PICTURES,
     window_test.CLOSE_WINDOW) = map(os.path.abspath, sys.argv[1:5])
    unittest.main(argv=sys.argv[:1] + ['window_burst.test_burst'])
