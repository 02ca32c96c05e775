#!/usr/bin/env python3
"""The record of a sitting, from whole runs of qz_replay -r on the item set: each record is
checked against the build's schema and against what an independent computation from the keys
pressed and the answer key gives; the CSV table of qz_sittings is read back with Python's own
CSV reader.

    record_test.py QZ_REPLAY QZ_SITTINGS ITEMS SCHEMA ANSWER_KEY_SOURCE [TEST ...]
"""
import csv
import hashlib
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import jsonschema

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from support import (DOWN, ENTER, ESC, ITEM_NAMES, LEFT, LIMIT, RESULT, RIGHT,  # noqa: E402
                     answer_key, check_answers, option_count, scores_of, some_options)

REPLAY = SITTINGS = ITEMS = SCHEMA = KEY = None
TOOL_FAILED = 120


def keys_for(options):
    """The key codes that choose each option from the marker's start at option 1: Down to the
    lower row when the option lies there, Right along it, then Enter; every third item begins
    with a Left, which changes nothing."""
    k = b''
    for i, option in enumerate(options):
        half = option_count(i) // 2
        k += LEFT if i % 3 == 0 else b''
        if option > half:
            k += DOWN + RIGHT * (option - half - 1)
        else:
            k += RIGHT * (option - 1)
        k += ENTER
    return k


def expected_scores(options):
    return scores_of(options, KEY)


def result_file(scores):
    return ''.join('%2d' % s for s in scores).encode() + b'\0'


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def item_set_identity(folder):
    lines = ''.join(hashlib.sha256(read(os.path.join(folder, n + '.CUT'))).hexdigest()
                    + '  ' + n + '.CUT\n' for n in ITEM_NAMES)
    return hashlib.sha256(lines.encode()).hexdigest()


class Sitting(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='qz_record_')
        for n in ITEM_NAMES:
            shutil.copy(os.path.join(ITEMS, n + '.CUT'), self.dir)
        with open(SCHEMA) as f:
            self.schema = json.load(f)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def replay(self, keys, record='record.json', name='Иванова Мария', extra=()):
        with open(self.path('keys'), 'wb') as f:
            f.write(keys)
        args = [REPLAY] + list(extra)
        if record:
            args += ['-r', record, '-n', name]
        p = subprocess.run(args + ['keys'], cwd=self.dir, capture_output=True, timeout=LIMIT)
        return p

    def record(self, name='record.json'):
        with open(self.path(name), encoding='utf-8') as f:
            r = json.load(f)
        jsonschema.validate(r, self.schema)
        return r

    def check_answers(self, r, options):
        """The record's answers, keyed flags and scores are those of these options."""
        check_answers(self, r, options, KEY)
        self.assertTrue(all(isinstance(a['ms'], int) and a['ms'] >= 0 for a in r['answers']))
        self.assertEqual(r['program']['name'], 'qz_replay')
        self.assertLessEqual(r['start'], r['end'])

    def test_done(self):
        options = some_options(60, 3)
        p = self.replay(keys_for(options), extra=['-g', '7Б', '-b', '2011-04-02'])
        self.assertEqual(p.returncode, 0)
        r = self.record()
        self.check_answers(r, options)
        self.assertEqual((r['outcome'], r['stopped_at']), ('done', None))
        self.assertEqual(r['examinee'], {'name': 'Иванова Мария', 'group': '7Б',
                                         'birth': '2011-04-02'})
        self.assertEqual(r['item_set']['sha256'], item_set_identity(ITEMS))
        # The result file is written as ever, and agrees with the record.
        self.assertEqual(read(self.path(RESULT)), result_file(expected_scores(options)))
        self.assertEqual(sorted(os.listdir(self.dir)),
                         sorted([n + '.CUT' for n in ITEM_NAMES] + ['keys', RESULT,
                                                                   'record.json']))

    def test_ends_before_the_last_answer(self):
        options = some_options(30, 5)
        cases = [
            # what, keys, options answered, outcome, stopped at, status
            ('Esc at C7', keys_for(options) + RIGHT + ESC, options, 'abandoned', 'C7', 1),
            ('keys run out at E12', keys_for(some_options(59, 1)), some_options(59, 1),
             'abandoned', 'E12', 1),
            ('Esc at A1', ESC, [], 'abandoned', 'A1', 1),
        ]
        for what, keys, answered, outcome, stopped, status in cases:
            with self.subTest(what):
                os.path.exists(self.path('record.json')) and os.remove(self.path('record.json'))
                p = self.replay(keys)
                self.assertEqual(p.returncode, status)
                r = self.record()
                self.check_answers(r, answered)
                self.assertEqual((r['outcome'], r['stopped_at']), (outcome, stopped))
                self.assertFalse(os.path.exists(self.path(RESULT)))

    def test_the_system_fails(self):
        # A missing picture: the set is not the whole set, and the record says where it stopped.
        os.remove(self.path('D1.CUT'))
        options = some_options(36, 2)
        p = self.replay(keys_for(options) + ENTER * 24)
        self.assertEqual(p.returncode, 2)
        r = self.record()
        self.check_answers(r, options)
        self.assertEqual((r['outcome'], r['stopped_at'], r['item_set']['sha256']),
                         ('no_picture', 'D1', None))
        shutil.copy(os.path.join(ITEMS, 'D1.CUT'), self.dir)

        # The result file cannot be written: sixty answers all the same.
        os.mkdir(self.path(RESULT))
        options = some_options(60, 4)
        p = self.replay(keys_for(options), record='second.json')
        self.assertEqual(p.returncode, 3)
        r = self.record('second.json')
        self.check_answers(r, options)
        self.assertEqual((r['outcome'], r['stopped_at']), ('no_result', None))

        # A display that cannot show graphics: nothing reached.
        p = self.replay(ENTER, record='third.json', extra=['-m', '7'])
        self.assertEqual(p.returncode, 7)
        r = self.record('third.json')
        self.assertEqual((r['outcome'], r['answers'], r['total']), ('no_graphics', [], 0))

    def test_written_after_every_answer_with_real_times(self):
        # Keys through a FIFO: the record is there, running, while the sitting goes on, and the
        # time of an answer is the time the examinee took.
        fifo = self.path('keys')
        os.mkfifo(fifo)
        p = subprocess.Popen([REPLAY, '-r', 'record.json', '-n', 'N', 'keys'], cwd=self.dir,
                             stdout=subprocess.DEVNULL)
        try:
            with open(fifo, 'wb', buffering=0) as keys:
                keys.write(ENTER * 3)
                r = self.wait_for_answers(3)
                self.assertEqual((r['outcome'], r['end'], r['stopped_at']), ('running', None, None))
                time.sleep(0.4)
                keys.write(RIGHT)
                time.sleep(0.3)
                keys.write(ENTER)
                r = self.wait_for_answers(4)
            self.assertEqual(p.wait(LIMIT), 1)
        finally:
            p.kill()
            p.wait()
        self.assertGreaterEqual(r['answers'][3]['ms'], 650)
        self.assertLess(r['answers'][3]['ms'], 5000)
        self.assertEqual(r['answers'][3]['option'], 2)
        r = self.record()
        self.assertEqual((r['outcome'], r['stopped_at'], len(r['answers'])), ('abandoned', 'A5', 4))

    def wait_for_answers(self, count):
        deadline = time.time() + LIMIT
        while time.time() < deadline:
            try:
                r = self.record()
                if len(r['answers']) == count:
                    return r
            except (OSError, ValueError):
                pass
            time.sleep(0.02)
        self.fail('no record of %d answers' % count)

    def test_csv_opens_in_libreoffice_as_written(self):
        # LibreOffice opens the table with the character set it finds (the byte order mark)
        # and evaluates formulas, as it does by default; it then saves what it shows.
        _, table = self.sittings()
        with open(self.path('sittings.csv'), 'wb') as f:
            f.write(table)
        profile = 'file://' + self.path('office')
        subprocess.run(['soffice', '-env:UserInstallation=' + profile, '--headless',
                        '--infilter=CSV:44,34,,1', '--convert-to',
                        'csv:Text - txt - csv (StarCalc):44,34,76,1', '--outdir', 'shown',
                        'sittings.csv'], cwd=self.dir, capture_output=True, timeout=120,
                       check=True)
        with open(self.path('shown/sittings.csv'), encoding='utf-8', newline='') as f:
            shown = list(csv.reader(f))
        written = list(csv.reader(io.StringIO(table.decode('utf-8-sig'), newline='')))
        self.assertEqual(len(shown), len(written))
        for s, w in zip(shown, written):
            # Every cell as written but the start, which it shows as a date of its own style.
            self.assertEqual(s[:3] + s[4:], w[:3] + w[4:])
        self.assertEqual(shown[3][0], "'" + self.NAMES[2])

    def test_examinee_refused_with_a_message_and_no_record(self):
        cases = [
            ('   ', 'Имя или код: одни пробелы.'),
            ('x' * 10000, 'Имя или код: не длиннее 100 знаков.'),
            ('a\x01b', 'Имя или код: недопустимый знак'),
        ]
        for name, message in cases:
            with self.subTest(message):
                p = self.replay(ENTER * 60, name=name)
                self.assertEqual(p.returncode, TOOL_FAILED)
                err = p.stderr.decode()
                self.assertIn(message, err)
                self.assertNotIn(name, err)
                self.assertFalse(os.path.exists(self.path('record.json')))
                self.assertFalse(os.path.exists(self.path(RESULT)))
        # A record is never written over another.
        with open(self.path('record.json'), 'w') as f:
            f.write('earlier')
        p = self.replay(ENTER * 60)
        self.assertEqual(p.returncode, TOOL_FAILED)
        with open(self.path('record.json')) as f:
            self.assertEqual(f.read(), 'earlier')

    NAMES = ['Иванова Мария', 'Smith, "Jo"', '=HYPERLINK("http://x","y")', '+7 999', '-Петров',
             '@SUM(1)', 'שלום עליכם', ' spaced ']

    def sittings(self):
        """A sitting for each of NAMES, done or abandoned by turns, and the CSV table of them."""
        records = []
        for n, name in enumerate(self.NAMES):
            options = some_options(60 if n % 2 == 0 else 10 + n, n)
            keys = keys_for(options) + (b'' if len(options) == 60 else ESC)
            self.replay(keys, record='r%d.json' % n, name=name, extra=['-g', '7Б'])
            records.append((name, options, self.record('r%d.json' % n)))
        p = subprocess.run([SITTINGS] + ['r%d.json' % n for n in range(len(self.NAMES))],
                           cwd=self.dir, capture_output=True, timeout=LIMIT)
        self.assertEqual(p.returncode, 0, p.stderr)
        return records, p.stdout

    def test_csv_of_many_sittings(self):
        records, table = self.sittings()
        self.assertTrue(table.startswith(b'\xef\xbb\xbf'))
        rows = list(csv.reader(io.StringIO(table.decode('utf-8-sig'), newline='')))
        header = rows[0]
        self.assertEqual(header[:11], ['Испытуемый', 'Группа', 'Дата рождения', 'Начало (UTC)',
                                       'Исход', 'Сумма', 'A', 'B', 'C', 'D', 'E'])
        self.assertEqual(header[11:71], ITEM_NAMES)
        self.assertEqual(header[71:131], [n + ' (мс)' for n in ITEM_NAMES])
        self.assertEqual(len(rows), 1 + len(self.NAMES))
        for row, (name, options, r) in zip(rows[1:], records):
            self.assertEqual(len(row), len(header))
            shown = "'" + name if name[0] in '=+-@' else name
            self.assertEqual(row[0], shown)
            scores = expected_scores(options)
            self.assertEqual(row[5:11], [str(sum(scores))] + [str(s) for s in scores])
            self.assertEqual(row[11:71], [str(o) for o in options] + [''] * (60 - len(options)))
            self.assertEqual(row[71:131], [str(a['ms']) for a in r['answers']]
                             + [''] * (60 - len(options)))
            self.assertEqual(row[4], 'окончен' if len(options) == 60
                             else 'прерван (Esc) на ' + ITEM_NAMES[len(options)])
            self.assertEqual(row[3], r['start'][:10] + ' ' + r['start'][11:19])
            self.assertEqual(row[131], r['id'])
        # No cell of one sitting holds another examinee's name.
        for i, row in enumerate(rows[1:]):
            for j, (name, _, _) in enumerate(records):
                if i != j:
                    self.assertFalse(any(name.strip() in cell for cell in row))

        # A document that is not a record of ours is refused whole, naming nobody.
        with open(self.path('r1.json')) as f:
            bad = json.load(f)
        bad['total'] += 1
        with open(self.path('bad.json'), 'w') as f:
            json.dump([records[0][2], bad], f)
        p = subprocess.run([SITTINGS, 'r0.json', 'bad.json'], cwd=self.dir, capture_output=True,
                           timeout=LIMIT)
        self.assertEqual(p.returncode, 1)
        self.assertEqual(p.stdout, b'')
        self.assertIn('bad.json: record 2: total', p.stderr.decode())
        self.assertNotIn('Smith', p.stderr.decode())


def main():
    global REPLAY, SITTINGS, ITEMS, SCHEMA, KEY
    REPLAY, SITTINGS, ITEMS, SCHEMA, key_source = sys.argv[1:6]
    KEY = answer_key(key_source)
    unittest.main(argv=[sys.argv[0]] + sys.argv[6:])


if __name__ == '__main__':
    main()
