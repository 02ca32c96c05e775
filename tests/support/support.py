"""What the Python tests share: runs of qz_replay with a time limit, the key codes, the result
file's name, the program's texts, the emulated PC's colours, and what records of sittings
must hold, from the test's facts that the build writes (QZ_FACTS names the file; by default
build/facts/facts.json)."""
import json
import os
import re
import subprocess
import tempfile

LIMIT = 30                 # seconds for any one run of a program, which takes well under one
RESULT = 'qz_reslt.dat'
MONO_TEXT = 'Нельзя работать на монохромном адаптере.'

# The RGB colours of the mode-4 colour numbers on the emulated PC: black, light cyan, light
# magenta, white.
PALETTE = ((0, 0, 0), (0x55, 0xff, 0xff), (0xff, 0x55, 0xff), (0xff, 0xff, 0xff))

with open(os.environ.get('QZ_FACTS') or os.path.join(
        os.path.dirname(os.path.abspath(__file__)), '..', '..', 'build', 'facts', 'facts.json')) as f:
    FACTS = json.load(f)

# Key presses as the codes DOS delivers for them.
ENTER, ESC = (bytes([FACTS['keys'][k]]) for k in ('enter', 'esc'))
UP, DOWN, LEFT, RIGHT = (bytes([0, FACTS['keys'][k]]) for k in ('up', 'down', 'left', 'right'))


def replay(program, folder, codes, mode=None, snapshots=False):
    """Runs qz_replay (`program`) in `folder` with the key codes (bytes), and the video mode
    it starts in when given: (status, output, result file or None, snapshots), where
    snapshots[n] is the frame buffer when the system read code n (from 0), when asked for."""
    with tempfile.TemporaryDirectory(prefix='qz_replay_') as own:
        keys = os.path.join(own, 'keys')
        with open(keys, 'wb') as f:
            f.write(bytes(codes))
        args = [program] + (['-m', str(mode)] if mode is not None else []) + [keys]
        if snapshots:
            args.append(own)
        done = subprocess.run(args, cwd=folder, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=LIMIT)
        snaps = []
        while snapshots:
            path = os.path.join(own, f'{len(snaps) + 1:03d}.bin')
            if not os.path.exists(path):
                break
            with open(path, 'rb') as f:
                snaps.append(f.read())
    written = None
    if os.path.exists(os.path.join(folder, RESULT)):
        with open(os.path.join(folder, RESULT), 'rb') as f:
            written = f.read()
    return done.returncode, done.stdout, written, snaps


# The test's shape and its key, for checking records of sittings (docs/sitting.md).
ITEM_NAMES = FACTS['items']
SERIES = FACTS['series_letters']
SERIES_ITEMS = FACTS['series_items']


def option_count(item):
    return FACTS['options'][item]


def option_centre(item, option):
    """The middle of an option's frame in the 320 x 200 picture, as the item generator draws
    it (tools/items/item.cpp): where a click or a tap on it lands."""
    across = {6: (111, 181, 251), 8: (81, 151, 221, 281)}[option_count(item)]
    rows = (100, 133)
    if item == 33:
        across, rows = (51, 131, 201, 271), (103, 143)
    half = len(across)
    return across[(option - 1) % half], rows[(option - 1) // half]


def answer_key(source):
    """The keyed option of each item, read from the program's own src/driver/answer_key.cpp."""
    with open(source) as f:
        key = [int(d) for d in re.findall(r"'([1-8])'", f.read())]
    assert len(key) == len(ITEM_NAMES), source
    return key


def some_options(count, seed):
    """A spread of answers to the first `count` items, some keyed, some not."""
    return [(i * 7 + seed) % option_count(i) + 1 for i in range(count)]


def scores_of(options, key):
    """The five series scores that these answers to the first items earn."""
    return [sum(1 for i in range(s * SERIES_ITEMS, min((s + 1) * SERIES_ITEMS, len(options)))
                if options[i] == key[i])
            for s in range(len(SERIES))]


def check_answers(test, record, options, key):
    """Asserts that a record's answers, keyed flags, scores and key are those of these options
    to the first items."""
    test.assertEqual([a['item'] for a in record['answers']], ITEM_NAMES[:len(options)])
    test.assertEqual([a['option'] for a in record['answers']], options)
    test.assertEqual([a['keyed'] for a in record['answers']],
                     [o == key[i] for i, o in enumerate(options)])
    scores = scores_of(options, key)
    test.assertEqual(record['scores'], dict(zip(SERIES, scores)))
    test.assertEqual(record['total'], sum(scores))
    test.assertEqual(record['item_set']['key'], ''.join(map(str, key)))


def keep_records(driver, records):
    """Puts records of sittings into the database of the class page open in `driver` (a
    selenium driver; the page has opened its database), each kept as web/records.js keeps it,
    in one transaction: the page's own save takes one a record, which takes seconds for a
    thousand."""
    wrong = driver.execute_async_script('''
        const [records, done] = arguments;
        const open = indexedDB.open('qz');
        open.onerror = () => done(String(open.error));
        open.onsuccess = () => {
          const t = open.result.transaction('sittings', 'readwrite');
          for (const record of records)
            t.objectStore('sittings').put({id: record.id, saved: Date.now(), record,
                                           result: null});
          t.oncomplete = () => {
            open.result.close();
            done(null);
          };
          t.onabort = () => done(String(t.error));
        };''', records)
    if wrong is not None:
        raise AssertionError('the page kept no records: ' + wrong)
