"""The build option for another answer key (QZ_ANSWER_KEY): a key that is not sixty digits of
the right ranges stops the configuration with a message that names the fault, and a good one
goes into the program, in the emulated PC's build and in QZ.COM.

    key_option_test.py SOURCE_DIR WORK_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
import support  # noqa: E402

SOURCE, WORK = sys.argv[1], sys.argv[2]
# Another key than qz's own, every position 1 to 6 in series A and B, 1 to 8 in C to E.
OWN_KEY = '123456' * 4 + '12345678' * 4 + '8765'
BUILT_IN = b'536324614215'   # the first series of qz's own key


def configure(build, key):
    return subprocess.run(['cmake', '-S', SOURCE, '-B', build, '-DQZ_ALL=OFF', '-DQZ_ANSWER_KEY=' + key],
                          stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=300)


def keys_for(answers):
    """The key codes that choose each of the sixty options, from option 1 of each item."""
    codes = b''
    for i, a in enumerate(answers):
        half = support.option_count(i) // 2
        option = int(a)
        if option > half:
            codes += support.DOWN
            option -= half
        codes += support.RIGHT * (option - 1) + support.ENTER
    return codes


class KeyOption(unittest.TestCase):
    def test_refuses_a_key_that_is_not_sixty_digits_in_range(self):
        cases = [
            ('59 digits', OWN_KEY[:-1], 'has 59 characters'),
            ('a 7 in series A', '7' + OWN_KEY[1:], "item A1, is '7'"),
            ('a 9 in series E', OWN_KEY[:-1] + '9', "item E12, is '9'"),
            ('a 0 in series C', OWN_KEY[:24] + '0' + OWN_KEY[25:], "item C1, is '0'"),
            ('a letter', OWN_KEY[:30] + 'x' + OWN_KEY[31:], "item C7, is 'x'"),
        ]
        for what, key, says in cases:
            with self.subTest(what), tempfile.TemporaryDirectory(dir=WORK) as build:
                done = configure(build, key)
                self.assertNotEqual(done.returncode, 0)
                self.assertIn(says, ' '.join(done.stderr.split()))

    def test_puts_the_key_into_the_emulated_pc_build_and_into_qz_com(self):
        build = os.path.join(WORK, 'own_key')
        shutil.rmtree(build, ignore_errors=True)
        done = configure(build, OWN_KEY)
        self.assertEqual(done.returncode, 0, done.stderr)
        done = subprocess.run(['cmake', '--build', build, '-j4', '--target', 'qz_replay', 'qz_com'],
                              stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=600)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        with tempfile.TemporaryDirectory(dir=WORK) as folder:
            # Sixty one-pixel pictures: what is drawn does not matter to the scoring.
            for name in support.ITEM_NAMES:
                with open(os.path.join(folder, name + '.CUT'), 'wb') as f:
                    f.write(bytes([1, 0, 1, 0, 0, 0, 3, 0, 0x81, 0, 0]))
            replay = os.path.join(build, 'qz_replay')
            status, _, result, _ = support.replay(replay, folder, keys_for(OWN_KEY))
            self.assertEqual((status, result), (0, b'1212121212\0'))
            os.remove(os.path.join(folder, support.RESULT))
            status, _, result, _ = support.replay(replay, folder, keys_for('1' * 60))
            ones = ''.join('%2d' % OWN_KEY[s * 12:s * 12 + 12].count('1') for s in range(5))
            self.assertEqual((status, result), (0, ones.encode() + b'\0'))
        with open(os.path.join(build, 'src', 'pc', 'dos', 'QZ.COM'), 'rb') as f:
            com = f.read()
        self.assertIn(OWN_KEY.encode(), com)
        self.assertNotIn(BUILT_IN, com)


if __name__ == '__main__':
    os.makedirs(WORK, exist_ok=True)
    unittest.main(argv=sys.argv[:1])
