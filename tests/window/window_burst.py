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

import window_test
from support import DOWN, ENTER, LEFT, LIMIT, RESULT, RIGHT, UP

BURST = 3000
# Keys typed, and the codes DOS delivers for them. No Ctrl or Alt with a letter: on a busy
# machine the window can see the Ctrl of a neighbouring key in such a burst, and then an M
# is Ctrl-M, which is Enter. That is a fault of the window's own, left to its tests; this one
# is about how many keys arrive.
KEYS = {
    'Right': RIGHT, 'Left': LEFT, 'Up': UP, 'Down': DOWN, 'KP_Up': UP,
    'P': b'P', 'M': b'M', 'F1': b'\0;', 'a': b'a', 'BackSpace': b'\b',
}
ENTERS = {'Return': ENTER, 'KP_Enter': ENTER}


def burst(seed):
    """BURST key names, about one in forty an Enter, so that all sixty items are answered
    before the burst is half typed; the rest are typed at a window that has gone."""
    rnd = random.Random(seed)
    moves, enters = sorted(KEYS), sorted(ENTERS)
    return [rnd.choice(enters) if rnd.random() < 1 / 40 else rnd.choice(moves)
            for _ in range(BURST)]


class window_burst(window_test.window_test):
    def test_burst(self):
        keys = burst(1)
        codes = b''.join({**KEYS, **ENTERS}[k] for k in keys)
        status, out, result, _ = self.replay(codes, snapshots=False)
        self.assertEqual(status, 0)
        self.assertIsNotNone(result)

        x = window_test.Xvfb(self.folder)
        self.addCleanup(x.close)
        folder = self.folder_of('qz')
        qz = window_test.Qz(self, x, folder)
        # Typing goes on after qz has ended and its window has gone.
        window_test.type_keys(x.env, keys)
        self.assertEqual(qz.finish(), (status, out))
        with open(os.path.join(folder, RESULT), 'rb') as f:
            self.assertEqual(f.read(), result)


if __name__ == '__main__':
    (window_test.QZ, window_test.REPLAY, window_test.MAKE_PICTURES,
     window_test.CLOSE_WINDOW) = map(os.path.abspath, sys.argv[1:5])
    unittest.main(argv=sys.argv[:1] + ['window_burst.test_burst'])
