#!/usr/bin/env python3
"""The page's class mode end to end in headless Chromium: examinees one after another through
the start screen, the instruction and the test, with keys typed through the browser's own
input; then the examiner's section behind its PIN, the list, one sitting, the downloads. Each
record is checked against the build's sitting.schema.json and against what an independent
computation from the keys typed and the answer key gives, and against qz_replay's record of
the same keys.

    class_test.py PAGE PICTURES QZ_REPLAY SCHEMA ANSWER_KEY_SOURCE PRACTICE_H [TEST ...]

Run it with Debian's /usr/bin/python3, which has selenium and jsonschema.
"""
import calendar
import csv
import functools
import hashlib
import http.server
import io
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unicodedata
import unittest

import jsonschema

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
import browser  # noqa: E402
import support  # noqa: E402
from support import (ITEM_NAMES, RESULT, answer_key, check_answers,  # noqa: E402
                     option_centre, option_count, scores_of, some_options)

PAGE = PICTURES = REPLAY = SCHEMA = KEY = PRACTICE_KEY = None
CODES = {'Down': [0, 80], 'Right': [0, 77], 'Enter': [13], 'Escape': [27]}
PIN = '2468'
# An Enter is taken only this long after an item's first showing (the page's guard, 300 ms,
# counted from when the test first sees the item wait).
GUARD_S = 0.31
ASK = 'Какой вариант подходит на пустое место?'


def practice_key(source):
    """The right option of each practice item, from the program's src/pc/host/practice.h."""
    with open(source) as f:
        return [int(d) for d in re.search(r'practice_key\[[^]]*\] = "([1-6]+)"', f.read())[1]]


def machine(page):
    """(key codes read, whether the program waits for a key)."""
    return tuple(page.script('''const c = document.getElementById('screen');
        return [c.dataset.reads ? Number(c.dataset.reads) : 0, 'waiting' in c.dataset];'''))


def wait_until(what, test, page):
    deadline = time.monotonic() + browser.LIMIT
    while not test():
        if time.monotonic() > deadline:
            raise AssertionError('%s: the page shows %s, %s' % (
                what, page.script('return document.body.dataset.screen'), page.text('note')))
        time.sleep(0.005)


def press_keys(page, keys, shown):
    """Types an item's keys; its Enter once the guard time after `shown` has passed."""
    for k in keys:
        if k == 'Enter':
            time.sleep(max(0.0, shown + GUARD_S - time.monotonic()))
        page.press(k)
    return sum(len(CODES[k]) for k in keys)


def through_practice(page, key, first_tries=None, answer=None, notes=None, button='go'):
    """From the button that starts the practice (the instruction's unless given) through the
    demonstration and the practice items, each answered with first_tries' options (the right
    ones unless given) and, after a wrong one, the right; then the test is started.
    `answer(option, shown)` gives an answer (by keys unless given); `notes` gets the feedback
    shown. Gives the codes read at A1's first wait."""
    answer = answer or (lambda option, shown: press_keys(page, keys_for(option, 0), shown))
    page.click(button)
    wait_until('the demonstration', lambda: machine(page) == (1, True), page)
    for k, first in enumerate(first_tries or key[1:], 1):
        for option in [first] + ([key[k]] if first != key[k] else []):
            wait_until('practice item %d' % k, lambda: machine(page)[1] and
                       page.text('note') in (ASK, ''), page)
            answer(option, time.monotonic())
            wait_until('the feedback', lambda: page.text('note') not in (ASK, ''), page)
            if notes is not None:
                notes.append(page.text('note'))
    wait_until('the practice done', lambda: page.shown('start-test'), page)
    page.click('start-test')
    wait_until('the first item', lambda: machine(page)[1] and
               page.text('progress') == '1 из 60', page)
    return machine(page)[0]


def keys_for(option, item):
    """The keys that take the marker from option 1 to `option` and confirm it."""
    half = option_count(item) // 2
    if option > half:
        return ['Down'] + ['Right'] * (option - half - 1) + ['Enter']
    return ['Right'] * (option - 1) + ['Enter']


class class_test(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(SCHEMA) as f:
            cls.schema = json.load(f)

    def setUp(self):
        # A fresh browser a test: its own database, so no test sees another's sittings.
        self.page = browser.Browser()
        self.addCleanup(self.page.close)
        self.folder = tempfile.mkdtemp(prefix='qz_class_')
        self.addCleanup(shutil.rmtree, self.folder)
        self.page.open('file://' + PAGE)
        if self._testMethodName != 'test_without_its_database':
            self.wait_screen('start')
        # No examinee begins before the examiner has chosen the PIN.
        if self._testMethodName not in ('test_without_its_database', 'test_the_pin',
                                         'test_pin_served_by_plain_http'):
            self.to_list()
            self.wait_screen('examiner')
            self.page.click('leave')
            self.wait_screen('start')

    # The page.

    def screen(self):
        return self.page.script('return document.body.dataset.screen')

    def wait_for(self, what, test):
        deadline = time.monotonic() + browser.LIMIT
        while not test():
            if time.monotonic() > deadline:
                raise AssertionError('%s: the page shows %s' % (what, self.screen()))
            time.sleep(0.005)

    def wait_screen(self, name):
        self.wait_for('screen ' + name, lambda: self.screen() == name)

    def machine(self):
        """(key codes read, whether the program waits for a key)."""
        return tuple(self.page.script('''const c = document.getElementById('screen');
            return [c.dataset.reads ? Number(c.dataset.reads) : 0, 'waiting' in c.dataset];'''))

    def wait_for_read(self, reads):
        self.wait_for('read %d' % reads, lambda: self.machine() == (reads, True))

    def type(self, field, text):
        """Puts text into a field as typed: through the keyboard when it is short, else as the
        browser's paste would."""
        e = self.page.driver.find_element('id', field)
        e.clear()
        if len(text) < 40 and text.isprintable():
            e.send_keys(text)
        else:
            self.page.script('arguments[0].value = arguments[1]', e, text)

    def start(self, name, group='', birth=''):
        """Fills the start screen and goes on; gives the message shown, '' when none."""
        self.type('name', name)
        self.type('group', group)
        # Typed as ДД.ММ.ГГГГ, which the record keeps as YYYY-MM-DD.
        if re.fullmatch(r'\d{4}-\d\d-\d\d', birth):
            birth = '.'.join(reversed(birth.split('-')))
        self.type('birth', birth)
        self.page.click('begin')
        self.wait_for('start screen answered', lambda: self.screen() == 'instructions' or
                      self.page.text('start-problem'))
        return self.page.text('start-problem')

    def begin(self, name, group='', birth=''):
        """Starts a sitting and goes through the practice; gives the codes read at A1."""
        self.assertEqual(self.start(name, group, birth), '')
        return through_practice(self.page, PRACTICE_KEY)

    def answer(self, options, reads, first=0):
        """Answers the items from `first` on with these options, each only once its picture
        waits for a key; gives the codes read then."""
        for i, option in enumerate(options, first):
            self.wait_for_read(reads)
            reads += press_keys(self.page, keys_for(option, i), time.monotonic())
        if first + len(options) < len(ITEM_NAMES):
            self.wait_for_read(reads)
        return reads

    def option_point(self, item, option):
        """Where option `option` of an item is on the page: the middle of its frame in the
        picture (as the item generator draws it), in the canvas as it is shown."""
        return self.canvas_point(*option_centre(item, option))

    def canvas_point(self, x, y):
        r = self.page.script('return document.getElementById("screen").getBoundingClientRect()'
                             '.toJSON()')
        return (r['left'] + (x + 0.5) * r['width'] / 320, r['top'] + (y + 0.5) * r['height'] / 200)

    def click_at(self, point):
        for kind in ('mousePressed', 'mouseReleased'):
            self.page.cdp('Input.dispatchMouseEvent', type=kind, x=point[0], y=point[1],
                          button='left', clickCount=1)

    def tap_at(self, point):
        self.page.cdp('Input.dispatchTouchEvent', type='touchStart',
                      touchPoints=[{'x': point[0], 'y': point[1]}])
        self.page.cdp('Input.dispatchTouchEvent', type='touchEnd', touchPoints=[])

    def element_point(self, element):
        r = self.page.script('return document.getElementById(arguments[0])'
                             '.getBoundingClientRect().toJSON()', element)
        return (r['left'] + r['width'] / 2, r['top'] + r['height'] / 2)

    def press_on(self, item, option, shown, how, reads):
        """Answers an item by pressing on its option (`how` is click_at or tap_at), then on it
        again or on the answer button once the guard time is past; gives the codes read."""
        how(self.option_point(item, option))
        half = option_count(item) // 2
        reads += 2 * (1 + (half - 1) + (option > half) + (option - 1) % half)
        self.wait_for_read(reads)
        time.sleep(max(0.0, shown + GUARD_S - time.monotonic()))
        how(self.option_point(item, option) if item % 2 else self.element_point('answer'))
        return reads + 1

    def asks_before_leaving(self):
        """Whether leaving the page now makes the browser ask (the page cancels the event)."""
        return self.page.script('''const e = new Event('beforeunload', {cancelable: true});
                                   window.dispatchEvent(e);
                                   return e.defaultPrevented;''')

    def to_list(self, pin=PIN):
        self.page.click('to-examiner')
        self.wait_screen('lock')
        self.type('pin', pin)
        if self.page.shown('pin-again'):
            self.type('pin-again', pin)
        self.page.click('pin-enter')
        self.wait_for('the PIN taken', lambda: self.screen() != 'lock' or
                      self.page.text('pin-problem'))

    def rows(self, table):
        return self.page.script('''return [...document.querySelectorAll(
            '#' + arguments[0] + ' tbody tr')].map(r => [...r.cells].map(c => c.textContent))''',
                                table)

    def open_row(self, n):
        self.page.driver.find_elements('css selector', '#list tbody tr')[n].click()
        self.wait_screen('one')

    def confirm(self, accept):
        self.wait_for('a question', self.alert_shown)
        alert = self.page.driver.switch_to.alert
        text = alert.text
        alert.accept() if accept else alert.dismiss()
        return text

    def alert_shown(self):
        try:
            self.page.driver.switch_to.alert
            return True
        except Exception:
            return False

    # What the records must be.

    def replay(self, codes, name, group, birth):
        """qz_replay's record and result file for these key codes on the page's pictures."""
        path = os.path.join(self.folder, 'replay')
        shutil.copytree(PICTURES, path)
        with open(os.path.join(path, 'keys'), 'wb') as f:
            f.write(bytes(codes))
        args = [REPLAY, '-r', 'record.json', '-n', name]
        args += (['-g', group] if group else []) + (['-b', birth] if birth else [])
        subprocess.run(args + ['keys'], cwd=path, capture_output=True, timeout=browser.LIMIT)
        with open(os.path.join(path, 'record.json'), encoding='utf-8') as f:
            record = json.load(f)
        result = None
        if os.path.exists(os.path.join(path, RESULT)):
            with open(os.path.join(path, RESULT), 'rb') as f:
                result = f.read()
        shutil.rmtree(path)
        return record, result

    def check_record(self, r, who, options, outcome, stopped):
        jsonschema.validate(r, self.schema)
        self.assertEqual(r['examinee'], {'name': who[0], 'group': who[1] or None,
                                         'birth': who[2] or None})
        self.assertEqual((r['outcome'], r['stopped_at']), (outcome, stopped))
        check_answers(self, r, options, KEY)
        # Every time there and positive, and all of them within the sitting's own time.
        took = ms_between(r['start'], r['end'])
        times = [a['ms'] for a in r['answers']]
        self.assertTrue(all(isinstance(t, int) and t > 0 for t in times), times)
        self.assertLessEqual(sum(times), took)

    def test_three_examinees(self):
        who = [('Иванова Мария', '7Б', '2011-04-02'),
               ('Smith, "Jo" =1+1', '7Б', ''),
               ('Петров Сергей', '', '2010-12-31')]
        done = some_options(60, 3)
        at_c7 = some_options(30, 5)
        cut = some_options(10, 1)

        # The first sits the whole test: the end screen thanks and shows no scores.
        self.assertFalse(self.asks_before_leaving())
        reads = self.answer(done, self.begin(*who[0]))
        self.wait_screen('finished')
        self.assertEqual(self.page.script('return document.getElementById("finished").innerText')
                         .split(), 'Тест окончен. Спасибо! Следующий испытуемый'.split())
        self.assertFalse(self.asks_before_leaving())
        self.page.click('next')
        self.wait_screen('start')
        self.assertEqual(self.page.script('return document.getElementById("name").value'), '')

        # The second abandons at C7: the first Esc asks, another key only takes the question
        # back, and a second Esc after Esc abandons.
        reads = self.answer(at_c7, self.begin(*who[1]))
        self.assertTrue(self.asks_before_leaving())
        self.page.press('Escape')
        self.wait_for('the question', lambda: self.page.shown('esc-ask'))
        self.page.press('Right')
        self.wait_for('no question', lambda: not self.page.shown('esc-ask'))
        time.sleep(0.1)
        self.assertEqual(self.machine(), (reads, True))
        self.page.press('Escape')
        self.wait_for('the question again', lambda: self.page.shown('esc-ask'))
        self.assertEqual(self.machine(), (reads, True))
        self.page.press('Escape')
        self.wait_screen('finished')
        self.assertFalse(self.page.shown('esc-ask'))
        self.page.click('next')
        self.wait_screen('start')

        # The third is cut short by a reload of the tab, which asks first.
        self.answer(cut, self.begin(*who[2]))
        self.assertTrue(self.asks_before_leaving())
        self.page.script('location.reload()')
        self.wait_screen('start')

        self.to_list()
        self.wait_screen('examiner')

        # The list, newest first.
        rows = self.rows('list')
        self.assertEqual([r[0] for r in rows], [w[0] for w in reversed(who)])
        expected = [(cut, 'оборван на A11'), (at_c7, 'прерван (Esc) на C7'), (done, 'окончен')]
        for row, (options, outcome) in zip(rows, expected):
            self.assertEqual(row[3:], [outcome, str(sum(scores_of(options, KEY)))] +
                             [str(s) for s in scores_of(options, KEY)])

        # All records as JSON, each as the keys typed make it.
        records = json.loads(self.page.download('json', 'qz_sittings.json'))
        self.assertEqual([r['examinee']['name'] for r in records], [w[0] for w in reversed(who)])
        third, second, first = records
        self.check_record(first, who[0], done, 'done', None)
        self.check_record(second, who[1], at_c7, 'abandoned', 'C7')
        self.check_record(third, who[2], cut, 'interrupted', 'A11')
        self.assertEqual(len({r['id'] for r in records}), 3)
        self.assertEqual(len({r['item_set']['sha256'] for r in records}), 1)
        for r in records:
            text = json.dumps(r, ensure_ascii=False)
            for w in who:
                if w[0] != r['examinee']['name']:
                    self.assertNotIn(w[0], text)
                    self.assertTrue(not w[2] or w[2] not in text)

        # qz_replay's record of the same keys is the page's but for the times, ids and program.
        codes = [c for i, o in enumerate(done) for k in keys_for(o, i) for c in CODES[k]]
        replayed, result = self.replay(codes, *who[0])
        self.assertEqual(without_times(replayed), without_times(first))
        codes = [c for i, o in enumerate(at_c7) for k in keys_for(o, i) for c in CODES[k]] + [27]
        self.assertEqual(without_times(self.replay(codes, *who[1])[0]), without_times(second))

        # The table: a row a sitting, as the records are.
        table = self.page.download('csv', 'qz_sittings.csv')
        self.assertTrue(table.startswith(b'\xef\xbb\xbf'))
        cells = list(csv.reader(io.StringIO(table.decode('utf-8-sig'), newline='')))
        self.assertEqual(len(cells), 4)
        for row, r, (options, outcome), w in zip(cells[1:], records, expected, reversed(who)):
            self.assertEqual(len(row), len(cells[0]))
            shown = w[0] if not w[0].startswith('=') else "'" + w[0]
            self.assertEqual(row[:3], [shown, w[1], w[2]])
            self.assertEqual(row[4:11], [outcome, str(r['total'])] +
                             [str(r['scores'][s]) for s in 'ABCDE'])
            self.assertEqual(row[11:71], [str(o) for o in options] + [''] * (60 - len(options)))
            self.assertEqual(row[71:131], [str(a['ms']) for a in r['answers']] +
                             [''] * (60 - len(options)))
            self.assertEqual(row[131], r['id'])

        # One sitting: its sixty answers with their times, and its result file, which is
        # qz_replay's for the same keys.
        self.open_row(2)
        facts = self.page.script('''return [...document.querySelectorAll('#one-facts dd')]
                                    .map(d => d.textContent)''')
        # The date as typed, and the age on the day of the sitting.
        start = time.gmtime(calendar.timegm(time.strptime(first['start'][:10], '%Y-%m-%d')))
        months = (start.tm_year - 2011) * 12 + start.tm_mon - 4 - (start.tm_mday < 2)
        self.assertEqual(facts[1:3], ['02.04.2011', '%d лет %d мес.' % (months // 12,
                                                                       months % 12)])
        answers = self.rows('answers')
        self.assertEqual(answers, [[p['item'] + ' (пример, попытка 1)', str(p['option']), 'да',
                                    str(p['ms']), 'клавиши'] for p in first['practice']] +
                         [[a['item'], str(a['option']), 'да' if a['keyed'] else 'нет',
                           str(a['ms']), 'клавиши'] for a in first['answers']])
        self.assertEqual(self.page.download('one-result', RESULT), result)
        self.page.click('one-back')
        self.wait_screen('examiner')
        self.open_row(1)
        self.assertFalse(self.page.shown('one-result'))

        # Deleting asks first.
        self.page.click('one-delete')
        self.confirm(False)
        self.assertEqual(self.screen(), 'one')
        self.page.click('one-delete')
        self.confirm(True)
        self.wait_screen('examiner')
        self.assertEqual([r[0] for r in self.rows('list')], [who[2][0], who[0][0]])

    def test_by_mouse_and_by_touch(self):
        self.page.cdp('Emulation.setTouchEmulationEnabled', enabled=True, maxTouchPoints=1)
        for how, via, seed in ((self.click_at, 'mouse', 7), (self.tap_at, 'touch', 8)):
            with self.subTest(via):
                who = ('Кликов ' + via, '5В', '')
                options = some_options(60, seed)
                self.assertEqual(self.start(*who), '')
                notes = []

                def practise(option, shown):
                    self.press_on(0, option, shown, how, machine(self.page)[0])
                # The first practice item wrong, then right; the second right.
                reads = through_practice(self.page, PRACTICE_KEY, [1, PRACTICE_KEY[2]],
                                         practise, notes)
                self.assertEqual(notes, ['Посмотрите ещё раз…', 'Верно.', 'Верно.'])
                for i, option in enumerate(options):
                    if i == 5:
                        # Presses outside every option, and a second finger's, do nothing.
                        for point in ((5, 5), (160, 40), (318, 198), (20, 130)):
                            how(self.canvas_point(*point))
                        time.sleep(0.1)
                        self.assertEqual(machine(self.page), (reads, True))
                    self.wait_for_read(reads)
                    if i == 24:
                        self.assertEqual(self.page.text('progress'), '25 из 60')
                    reads = self.press_on(i, option, time.monotonic(), how, reads)
                self.wait_screen('finished')
                self.page.click('next')
                self.wait_screen('start')
        self.to_list()
        self.wait_screen('examiner')
        records = json.loads(self.page.download('json', 'qz_sittings.json'))
        for r, via, seed in zip(records, ('touch', 'mouse'), (8, 7)):
            options = some_options(60, seed)
            self.check_record(r, ('Кликов ' + via, '5В', ''), options, 'done', None)
            self.assertEqual({a['via'] for a in r['answers']}, {via})
            self.assertEqual([(p['item'], p['option'], p['try'], p['right'], p['via'])
                              for p in r['practice']],
                             [('P2', 1, 1, False, via), ('P2', PRACTICE_KEY[1], 2, True, via),
                              ('P3', PRACTICE_KEY[2], 1, True, via)])
            # The same answers by keys on qz_replay: the same record and result file.
            codes = [c for i, o in enumerate(options) for k in keys_for(o, i) for c in CODES[k]]
            replayed, result = self.replay(codes, 'Кликов ' + via, '5В', '')
            for a in r['answers']:
                a['via'] = 'keys'
            self.assertEqual(without_times(replayed), without_times(r))
            self.open_row(records.index(r))
            self.assertEqual(self.page.download('one-result', RESULT), result)
            self.page.click('one-back')
            self.wait_screen('examiner')

    def test_a_double_enter_answers_once(self):
        reads = self.begin('Быстров')
        for i in range(3):
            self.wait_for_read(reads)
            time.sleep(GUARD_S)
            # The second Enter comes as the next item shows, as a bounce or a double press: it
            # is not taken, and it leaves no trace.
            self.page.press('Enter')
            self.page.press('Enter')
            reads += 1
            time.sleep(0.05)
        self.wait_for_read(reads)
        time.sleep(0.4)
        self.assertEqual(machine(self.page), (reads, True))
        # An Enter after the guard time is taken as ever.
        self.page.press('Enter')
        self.wait_for_read(reads + 1)
        self.page.press('Escape')
        self.page.press('Escape')
        self.wait_screen('finished')
        self.page.click('next')
        self.to_list()
        self.wait_screen('examiner')
        r = json.loads(self.page.download('json', 'qz_sittings.json'))[0]
        self.check_record(r, ('Быстров', '', ''), [1, 1, 1, 1], 'abandoned', 'A5')
        self.assertTrue(all(a['ms'] >= 300 for a in r['answers']), r['answers'])

    def page_record(self):
        """The newest record the page keeps, from the browser's database."""
        return self.page.driver.execute_async_script('''const done = arguments[0];
            indexedDB.open('qz').onsuccess = e => {
              const db = e.target.result;
              db.transaction('sittings').objectStore('sittings').getAll().onsuccess = g => {
                db.close();
                done(g.target.result.map(k => k.record).sort(
                  (a, b) => a.start < b.start ? 1 : -1)[0]);
              };
            };''')

    def stays_at(self, item):
        """Asserts that the sitting waits at `item` and reads nothing more for a while."""
        time.sleep(0.4)
        reads = self.machine()
        self.assertEqual((self.page.text('progress'), reads[1]), ('%d из 60' % (item + 1), True))
        time.sleep(0.2)
        self.assertEqual(self.machine(), reads)

    def test_taps_at_once_with_keys_and_with_drawing(self):
        self.page.cdp('Emulation.setTouchEmulationEnabled', enabled=True, maxTouchPoints=1)
        reads = self.begin('Торопыгина')
        # A tap and a key at once: the tap marks A1's option 2 and the arrow moves on to 3, or
        # the arrow comes first, and the tap marks 2 or, while the arrow is being read, is
        # not taken (the marker shows where the arrow put it). Enter answers what is marked.
        self.wait_for_read(reads)
        time.sleep(GUARD_S)
        self.tap_at(self.option_point(0, 2))
        self.page.press('Right')
        self.stays_at(0)
        self.page.press('Enter')
        self.stays_at(1)
        # A confirming tap and an Enter at once answer once: the Enter comes at A3's first
        # showing and is not taken.
        self.tap_at(self.option_point(1, 2))
        time.sleep(GUARD_S)
        self.tap_at(self.option_point(1, 2))
        self.page.press('Enter')
        self.stays_at(2)
        # A tap while A4 is being drawn, as a child taps on before it shows: at most it marks
        # an option; A4 is answered only by the Enter after it.
        time.sleep(GUARD_S)
        self.page.press('Enter')
        self.tap_at(self.option_point(3, 5))
        self.stays_at(3)
        self.page.press('Enter')
        self.stays_at(4)
        self.page.press('Escape')
        self.page.press('Escape')
        self.wait_screen('finished')
        r = self.page_record()
        self.assertIn(r['answers'][0]['option'], (2, 3))
        self.assertEqual([(a['option'], a['via']) for a in r['answers'][1:3]],
                         [(2, 'touch'), (1, 'keys')])
        self.assertIn((r['answers'][3]['option'], r['answers'][3]['via']), [(1, 'keys'),
                                                                           (5, 'keys')])
        self.assertEqual((len(r['answers']), r['stopped_at']), (4, 'A5'))

    def test_without_pointer_events(self):
        # A browser that has mouse and touch events but no pointer events: clicks, taps and
        # the answer button work through those, each press taken once; and keys as ever.
        self.page.cdp('Page.addScriptToEvaluateOnNewDocument', source='delete window.PointerEvent')
        self.page.cdp('Emulation.setTouchEmulationEnabled', enabled=True, maxTouchPoints=1)
        self.page.open('file://' + PAGE)
        self.wait_screen('start')
        self.assertFalse(self.page.script('return "PointerEvent" in window'))
        self.assertEqual(self.start('Старобраузерова'), '')

        def practise(option, shown):
            self.press_on(0, option, shown, self.tap_at, machine(self.page)[0])
        reads = through_practice(self.page, PRACTICE_KEY, None, practise)
        options = some_options(6, 2)
        for i, option in enumerate(options):
            self.wait_for_read(reads)
            if i < 4:
                reads = self.press_on(i, option, time.monotonic(),
                                      (self.click_at, self.tap_at)[i // 2], reads)
            else:
                reads += press_keys(self.page, keys_for(option, i), time.monotonic())
        self.wait_for_read(reads)
        self.page.press('Escape')
        self.page.press('Escape')
        self.wait_screen('finished')
        r = self.page_record()
        check_answers(self, r, options, KEY)
        self.assertEqual([a['via'] for a in r['answers']], ['mouse'] * 2 + ['touch'] * 2 +
                         ['keys'] * 2)
        self.assertEqual({p['via'] for p in r['practice']}, {'touch'})

    def test_a_reload_then_a_resume(self):
        who = ('Прерванова Ольга', '6А', '')
        options = some_options(60, 9)
        self.answer(options[:10], self.begin(*who))
        self.page.script('location.reload()')
        self.wait_screen('start')
        # The examiner finds it cut off at A11 and resumes it: the ten answers are given again
        # unseen, and the examinee goes on at A11.
        self.to_list()
        self.wait_screen('examiner')
        self.assertEqual(self.rows('list')[0][3], 'оборван на A11')
        self.open_row(0)
        self.page.click('one-resume')
        self.wait_screen('screen')
        self.wait_for('A11', lambda: self.machine()[1] and
                      self.page.text('progress') == '11 из 60')
        self.assertEqual(self.page.screen(), self.replay_screen(options[:10]))
        self.answer(options[10:], self.machine()[0], 10)
        self.wait_screen('finished')
        self.page.click('next')
        self.to_list()
        self.wait_screen('examiner')
        records = json.loads(self.page.download('json', 'qz_sittings.json'))
        self.assertEqual(len(records), 1)
        r = records[0]
        self.check_record(r, who, options, 'done', None)
        self.assertEqual([p['at'] for p in r['pauses']], ['A11'])
        self.assertLessEqual(r['pauses'][0]['from'], r['pauses'][0]['to'])
        codes = [c for i, o in enumerate(options) for k in keys_for(o, i) for c in CODES[k]]
        replayed, result = self.replay(codes, *who)
        r['pauses'] = []
        self.assertEqual(without_times(replayed), without_times(r))
        self.open_row(0)
        self.assertFalse(self.page.shown('one-resume'))
        self.assertEqual(self.page.download('one-result', RESULT), result)

    def test_a_resume_refused(self):
        # A sitting cut off on other pictures, or with another key, is not resumed here: the
        # examiner is told why, and nothing runs.
        self.answer([1, 2], self.begin('Чужой'))
        self.page.script('location.reload()')
        self.wait_screen('start')
        for field, value in (('sha256', 'f' * 64), ('key', '1' * 60)):
            with self.subTest(field):
                self.page.driver.execute_async_script('''
                    const [field, value, done] = arguments;
                    const open = indexedDB.open('qz');
                    open.onsuccess = () => {
                      const store = open.result.transaction('sittings', 'readwrite')
                                        .objectStore('sittings');
                      store.getAll().onsuccess = e => {
                        const kept = e.target.result[0];
                        kept.record.item_set[field] = value;
                        // Scored again with that key, as a record of it would be.
                        if (field === 'key') {
                          kept.record.answers.forEach(a => { a.keyed = a.option === 1; });
                          kept.record.scores.A = kept.record.answers.filter(a => a.keyed).length;
                          kept.record.total = kept.record.scores.A;
                        }
                        store.put(kept).onsuccess = () => {
                          open.result.close();
                          done();
                        };
                      };
                    };''', field, value)
                self.to_list()
                self.wait_screen('examiner')
                self.open_row(0)
                self.page.click('one-resume')
                self.wait_for('the refusal', lambda: self.page.text('one-problem'))
                self.assertEqual(self.page.text('one-problem'),
                                 'Тест шёл на других рисунках или с другим ключом, чем у этой '
                                 'страницы: продолжить его здесь нельзя.')
                self.assertEqual(self.screen(), 'one')
                self.page.click('one-back')
                self.wait_screen('examiner')
                self.page.click('leave')
                self.wait_screen('start')

    def replay_screen(self, options):
        """The screen qz_replay shows at the item after these answers."""
        path = os.path.join(self.folder, 'snap')
        shutil.copytree(PICTURES, path)
        codes = bytes(c for i, o in enumerate(options) for k in keys_for(o, i) for c in CODES[k])
        ran = support.replay(REPLAY, path, codes, snapshots=True)
        shutil.rmtree(path)
        return browser.frame_pixels(ran[3][len(codes)])

    def test_a_time_limit(self):
        # The examiner sets two groups' limits; one that is no number of minutes is refused.
        self.to_list()
        self.wait_screen('examiner')
        for group, minutes, problem in (('Т1', 'час', 'Время: число минут, например 40 '
                                         '(пусто — без ограничения).'),
                                        ('Т1', '0,1', ''), ('Т2', '0.4', '')):
            self.type('limit-group', group)
            self.type('limit-minutes', minutes)
            self.page.click('limit-set')
            self.assertEqual(self.page.text('limit-problem'), problem)
        self.assertEqual(self.page.text('limits'), 'Время на тест: Т1 — 0.1 мин; Т2 — 0.4 мин.')
        self.page.click('leave')
        self.wait_screen('start')

        # Six seconds end the first sitting during the practice, before any item.
        self.assertEqual(self.start('Медленнов', 'Т1'), '')
        self.page.click('go')
        self.wait_screen('screen')
        self.assertRegex(self.page.text('time-left'), r'^осталось 0:0[0-6]$')
        self.wait_screen('finished')
        self.assertEqual(self.page.text('finished-title'), 'Время вышло. Спасибо!')
        self.page.click('next')

        # Twenty-four end the second after five answers.
        options = some_options(5, 4)
        self.answer(options, self.begin('Быстрова', 'Т2'))
        self.assertRegex(self.page.text('time-left'), r'^осталось 0:[01][0-9]$')
        self.wait_screen('finished')
        self.page.click('next')
        self.to_list()
        self.wait_screen('examiner')
        self.assertEqual([r[3] for r in self.rows('list')],
                         ['время вышло на A6', 'время вышло на A1'])
        second, first = json.loads(self.page.download('json', 'qz_sittings.json'))
        self.check_record(first, ('Медленнов', 'Т1', ''), [], 'time_up', 'A1')
        self.assertEqual((first['not_reached'], first['practice']), (ITEM_NAMES, []))
        self.check_record(second, ('Быстрова', 'Т2', ''), options, 'time_up', 'A6')
        self.assertEqual(second['not_reached'], ITEM_NAMES[5:])
        self.assertEqual(len(second['practice']), 2)
        # Neither wrote a result file.
        for n in range(2):
            self.open_row(n)
            self.assertFalse(self.page.shown('one-result'))
            self.page.click('one-back')
            self.wait_screen('examiner')

    def test_screens_fit(self):
        # On a 1280 x 720 screen the start screen and the instruction need no scrolling; on a
        # phone the instruction says that the pictures will be too small, before the test.
        for (w, h), too_small in (((1280, 720), False), ((740, 360), True)):
            with self.subTest(size=(w, h)):
                self.page.cdp('Emulation.setDeviceMetricsOverride', width=w, height=h,
                              deviceScaleFactor=1, mobile=False)
                self.page.open('file://' + PAGE)
                self.wait_screen('start')
                fits = 'const s = document.getElementById("stage"); ' \
                       'return s.scrollHeight <= innerHeight && s.scrollWidth <= innerWidth'
                self.assertTrue(self.page.script(fits) or too_small)
                self.assertEqual(self.start('x'), '')
                self.assertTrue(self.page.script(fits) or too_small)
                self.assertEqual(self.page.shown('too-small'), too_small)

    def test_what_is_typed(self):
        # What cannot be recorded is refused with a message, and the sitting does not begin.
        refused = [
            ('', '', '', 'Введите имя или код испытуемого.'),
            ('   ', '', '', 'Имя или код: одни пробелы.'),
            ('Ж' * 10000, '', '', 'Имя или код: не длиннее 100 знаков.'),
            ('a\x07b', '', '', 'Имя или код: недопустимый знак (управляющий или не UTF-8).'),
            ('x', '\t', '', 'Группа: недопустимый знак (управляющий или не UTF-8).'),
            ('\u202eevil', '', '', 'Имя или код: невидимый знак или знак направления текста.'),
            ('x', '7\u200bБ', '', 'Группа: невидимый знак или знак направления текста.'),
            ('x', '', '2999-01-01', 'Дата рождения позже дня теста.'),
        ]
        for name, group, birth, problem in refused:
            with self.subTest(problem):
                self.assertEqual(self.start(name, group, birth), problem)
                self.assertEqual(self.screen(), 'start')
        # A date typed in part, in another order or not in the calendar is no date, not
        # "none given"; the problem goes once the date is mended.
        for typed in ('12', '2010.09.01', '09/01/2010', '31.02.2010', '1.13.2010'):
            with self.subTest(typed):
                self.assertEqual(self.start('x', '', typed),
                                 'Дата рождения: ДД.ММ.ГГГГ, например 01.09.2010.')
        self.page.driver.find_element('id', 'birth').send_keys('\b' * 10 + '1.9.2010')
        self.wait_for('the problem gone', lambda: self.page.text('start-problem') == '')
        self.page.click('begin')
        self.wait_screen('instructions')
        self.page.driver.refresh()
        self.wait_screen('start')

        # What may be recorded is recorded as typed, a letter typed with its accent apart as
        # one character (NFC), and the list shows it whole.
        kept = [(' שלום עליכם ', 'קבוצה', ''), ('Семе\u0308нов', '', ''), ('Ж' * 100, '', ''),
                ('@SUM(1)', '-1', '')]
        for who in kept:
            # Abandoned at the demonstration, where Esc is taken as anywhere.
            self.assertEqual(self.start(*who), '')
            self.page.click('go')
            self.wait_for_read(1)
            self.page.press('Escape')
            self.page.press('Escape')
            self.wait_screen('finished')
            self.page.click('next')
            self.wait_screen('start')
        self.to_list()
        self.wait_screen('examiner')
        rows = self.rows('list')
        kept = [(unicodedata.normalize('NFC', w[0]), w[1], w[2]) for w in kept]
        self.assertEqual(kept[1][0], 'Сем\u0451нов')
        self.assertEqual([(r[0], r[1]) for r in rows], [(w[0], w[1]) for w in reversed(kept)])
        self.assertTrue(all(len(r) == 10 for r in rows))
        records = json.loads(self.page.download('json', 'qz_sittings.json'))
        self.assertEqual([(r['examinee']['name'], r['examinee']['group'] or '') for r in records],
                         [(w[0], w[1]) for w in reversed(kept)])
        table = self.page.download('csv', 'qz_sittings.csv')
        cells = list(csv.reader(io.StringIO(table.decode('utf-8-sig'), newline='')))
        self.assertEqual([row[:2] for row in cells[1:]],
                         [["'@SUM(1)", "'-1"], ['Ж' * 100, ''], ['Сем\u0451нов', ''],
                          [' שלום עליכם ', 'קבוצה']])


    def test_without_its_database(self):
        # No database at all (as a private window may have it): the page says so, gives no
        # test and offers no form.
        self.page.cdp('Page.addScriptToEvaluateOnNewDocument', source=(
            "Object.defineProperty(window, 'indexedDB', {get() { throw new Error('blocked'); }});"))
        self.page.open('file://' + PAGE)
        self.wait_for('the refusal', lambda: self.page.shown('no-store'))
        self.assertFalse(self.page.shown('start'))
        self.assertIn('blocked', self.page.text('no-store-why'))

    def test_a_record_not_saved_is_said(self):
        # A database that takes no more (a full disk): the sitting goes on, and its end says that
        # its record could not be kept.
        self.page.cdp('Page.addScriptToEvaluateOnNewDocument', source=(
            "IDBObjectStore.prototype.put = function () { throw new Error('full'); };"))
        self.page.open('file://' + PAGE)
        self.wait_screen('start')
        self.answer([1, 2], self.begin('x'))
        self.page.press('Escape')
        self.page.press('Escape')
        self.wait_screen('finished')
        self.assertTrue(self.page.shown('unsaved'))

    def test_the_pin(self):
        # Before the examiner has chosen the PIN, no examinee begins: the start screen says so.
        self.assertTrue(self.page.shown('no-pin'))
        self.type('name', 'Иванова Мария')
        self.page.click('begin')
        time.sleep(0.3)
        self.assertEqual(self.screen(), 'start')
        self.page.click('to-examiner')
        self.wait_screen('lock')
        self.assertIn('только удалив все записи', ' '.join(self.page.text('lock').split()))
        for pin, again, problem in (('12', '12', 'PIN — от 4 до 12 цифр.'),
                                    (PIN, '2469', 'PIN не совпадает с повторённым.')):
            self.type('pin', pin)
            self.type('pin-again', again)
            self.page.click('pin-enter')
            self.wait_for('refused', lambda: self.page.text('pin-problem') == problem)
        self.page.click('pin-back')
        self.to_list()
        self.wait_screen('examiner')
        self.page.click('leave')
        self.wait_screen('start')
        self.assertFalse(self.page.shown('no-pin'))
        self.assertEqual(self.start('Иванова Мария'), '')
        self.page.script('location.reload()')
        self.wait_screen('start')

        # Five wrong PINs are only refused; after them each makes the next wait, twice as
        # long each time, also after a reload; the right one, once the wait is over, opens.
        def waits(said, prefix, most):
            m = re.fullmatch(prefix + r'Следующая попытка — через (\d+) с\.', said)
            return m is not None and 0 < int(m.group(1)) <= most
        for n in range(1, 8):
            self.to_list('1111')
            said = self.page.text('pin-problem')
            self.assertEqual(self.screen(), 'lock')
            self.assertTrue(said == 'Неверный PIN.' if n <= 5 else
                            waits(said, 'Неверный PIN. ', 2 ** (n - 5)), (n, said))
            self.assertFalse(self.page.shown('pin-again'))
            if n == 6:
                time.sleep(2.1)
            self.page.click('pin-back')
        self.page.script('location.reload()')
        self.wait_screen('start')
        self.to_list()
        self.assertEqual(self.screen(), 'lock')
        self.assertTrue(waits(self.page.text('pin-problem'), '', 4), self.page.text('pin-problem'))
        self.page.click('pin-back')
        time.sleep(4.1)
        self.to_list()
        self.wait_screen('examiner')

    def test_pin_served_by_plain_http(self):
        # From a static server on the class's network by plain HTTP, where the browser gives
        # the page no crypto.subtle: the PIN is chosen and taken all the same.
        address = network_address()
        if address is None:
            # Only the loopback, which browsers take for secure: the page is made to lack
            # crypto.subtle as it would there.
            self.page.cdp('Page.addScriptToEvaluateOnNewDocument',
                          source='delete Crypto.prototype.subtle;')
            address = '127.0.0.1'

        class quiet(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                pass
        handler = functools.partial(quiet, directory=os.path.dirname(PAGE))
        server = http.server.ThreadingHTTPServer((address, 0), handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        self.page.open('http://%s:%d/%s' % (address, server.server_port, os.path.basename(PAGE)))
        self.wait_screen('start')
        self.assertIsNone(self.page.script('return window.crypto.subtle || null'))

        self.to_list()
        self.wait_screen('examiner')
        # What is kept is the PBKDF2-HMAC-SHA-256 hash that any other implementation (the
        # browser's own where it has one) computes, over a random salt.
        salt, hash = self.page.driver.execute_async_script('''
            const done = arguments[arguments.length - 1];
            const open = indexedDB.open('qz');
            open.onsuccess = () => {
              const r = open.result.transaction('settings').objectStore('settings').get('pin');
              r.onsuccess = () => done([Array.from(r.result.salt), Array.from(r.result.hash)]);
            };''')
        self.assertEqual(len(salt), 16)
        self.assertNotEqual(salt, [0] * 16)
        self.assertEqual(bytes(hash), hashlib.pbkdf2_hmac('sha256', PIN.encode(), bytes(salt),
                                                          200000))
        self.page.click('leave')
        self.wait_screen('start')
        self.to_list('1111')
        self.assertEqual((self.screen(), self.page.text('pin-problem')), ('lock', 'Неверный PIN.'))
        self.page.click('pin-back')
        self.to_list()
        self.wait_screen('examiner')


def network_address():
    """An address of this machine other than the loopback, or None when it has none."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        s.connect(('192.0.2.1', 9))   # sends nothing: only finds the route's own address
        address = s.getsockname()[0]
    except OSError:
        return None
    finally:
        s.close()
    return None if address.startswith('127.') else address


def ms_between(start, end):
    def ms(t):
        return calendar.timegm(time.strptime(t[:19], "%Y-%m-%dT%H:%M:%S")) * 1000 + int(t[20:23])
    return ms(end) - ms(start)


def without_times(record):
    """A record without what differs from sitting to sitting: ids, times, the program, and
    the practice, which qz_replay does not give."""
    r = json.loads(json.dumps(record))
    for field in ('id', 'start', 'end', 'program', 'practice'):
        del r[field]
    for a in r['answers']:
        del a['ms']
    return r


if __name__ == '__main__':
    PAGE, PICTURES, REPLAY, SCHEMA, key_source, practice_h = map(os.path.abspath,
                                                                 sys.argv[1:7])
    KEY = answer_key(key_source)
    PRACTICE_KEY = practice_key(practice_h)
    unittest.main(argv=sys.argv[:1] + sys.argv[7:])
