"""The class page given by qz-server, in headless Chromium: two examinees sitting at once in
browsers of their own, each page sending its sitting to the server as it goes; the examiner's
live list in a third browser showing both within two seconds of their answers; the server
going away in the middle and the pages sending what it missed once it is back; then the
examiner's downloads matching the keys typed, as an independent computation from the answer
key scores them; and the page's way to the examiner's section leading to the server's."""
import csv
import io
import json
import os
import sys
import tempfile
import time
import unittest

import serving

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'web'))
import browser  # noqa: E402
from class_test import keys_for, practice_key, press_keys, through_practice  # noqa: E402
from support import check_answers, scores_of, some_options  # noqa: E402

PASSWORD = 'экзамен в 5А'
LIVE_S = 2   # the list shows an answer within this many seconds


class Examinee:
    """A browser with the class page, and an examinee at it."""

    def __init__(self, url):
        self.page = browser.Browser()
        self.page.open(url)
        self.wait('the start screen', lambda: self.screen() == 'start')
        self.reads = 0

    def screen(self):
        return self.page.script('return document.body.dataset.screen')

    def wait(self, what, test, limit=browser.LIMIT):
        deadline = time.monotonic() + limit
        while not test():
            if time.monotonic() > deadline:
                raise AssertionError('%s: the page shows %s' % (what, self.screen()))
            time.sleep(0.005)

    def machine(self):
        return tuple(self.page.script('''const c = document.getElementById('screen');
            return [c.dataset.reads ? Number(c.dataset.reads) : 0, 'waiting' in c.dataset];'''))

    def begin(self, name, group):
        for field, text in (('name', name), ('group', group)):
            self.page.driver.find_element('id', field).send_keys(text)
        self.page.click('begin')
        self.wait('the instructions', lambda: self.screen() == 'instructions')
        self.reads = through_practice(self.page, practice_key(
            os.path.join(serving.paths.source, 'src', 'pc', 'host', 'practice.h')))

    def answer(self, item, option):
        self.reads += press_keys(self.page, keys_for(option, item), time.monotonic())
        if item < 59:
            self.wait('item %d' % (item + 1), lambda: self.machine() == (self.reads, True))

    def abandon(self):
        self.page.press('Escape')
        self.wait('the question', lambda: self.page.shown('esc-ask'))
        self.page.press('Escape')
        self.wait('the end screen', lambda: self.screen() == 'finished')


class Pages(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix='qz_pages_')
        self.server = serving.Server(self.folder).start()
        self.addCleanup(self.server.stop)
        serving.set_password(self.folder, PASSWORD)
        self.url = 'http://127.0.0.1:%d/' % self.server.port
        self.key = [int(d) for d in serving.answer_key()]

    def browsers(self, count):
        made = []
        for _ in range(count):
            made.append(Examinee(self.url))
            self.addCleanup(made[-1].page.close)
        return made

    def examiner(self):
        e = browser.Browser()
        self.addCleanup(e.close)
        e.open(self.url + 'examiner/login')
        e.driver.find_element('id', 'password').send_keys(PASSWORD)
        e.driver.find_element('css selector', 'button[type=submit]').click()
        deadline = time.monotonic() + browser.LIMIT
        while not e.script('return document.querySelector("#list table, #list p") !== null'):
            self.assertLess(time.monotonic(), deadline, 'the list did not come')
            time.sleep(0.05)
        return e

    def listed(self, e):
        """The list's rows by name: (progress, outcome, total, A to E)."""
        rows = e.script('''return [...document.querySelectorAll('#list tbody tr')].map(
            r => [...r.cells].map(c => c.textContent.trim()))''')
        return {r[0]: (r[2], r[3], int(r[4]), [int(x) for x in r[5:]]) for r in rows}

    def shows_within(self, e, name, progress, seconds=LIVE_S):
        deadline = time.monotonic() + seconds
        while True:
            row = self.listed(e).get(name)
            if row and row[0] == progress:
                return row
            if time.monotonic() > deadline:
                raise AssertionError('%s: the list shows %s, not %s, after %d s' % (
                    name, row, progress, seconds))
            time.sleep(0.05)

    def test_two_examinees_at_once_live_and_the_export(self):
        first, second = self.browsers(2)
        who = [('Алексеева Мария', '5А'), ('Борисов Олег', '5А')]
        done, at_c7 = some_options(60, 2), some_options(30, 4)
        examiner = self.examiner()
        first.begin(*who[0])
        second.begin(*who[1])
        self.shows_within(examiner, who[0][0], '0 из 60')
        self.shows_within(examiner, who[1][0], '0 из 60')
        for item in range(30):
            first.answer(item, done[item])
            second.answer(item, at_c7[item])
            if item in (4, 19):
                self.shows_within(examiner, who[0][0], '%d из 60' % (item + 1))
                self.shows_within(examiner, who[1][0], '%d из 60' % (item + 1))
        second.abandon()

        # The server goes away for a while: the first examinee goes on, and the page sends
        # what the server missed when it is back.
        self.server.stop()
        for item in range(30, 45):
            first.answer(item, done[item])
        self.server.start()
        for item in range(45, 60):
            first.answer(item, done[item])
        first.wait('the end screen', lambda: first.screen() == 'finished')
        # The sixtieth answer and the end are two messages: the list may show the one first.
        self.shows_within(examiner, who[0][0], '60 из 60', 20)
        deadline = time.monotonic() + LIVE_S
        while self.listed(examiner)[who[0][0]][1] != 'окончен' and time.monotonic() < deadline:
            time.sleep(0.05)
        row = self.listed(examiner)[who[0][0]]
        self.assertEqual(row[1:], ('окончен', sum(scores_of(done, self.key)),
                                   scores_of(done, self.key)))
        row = self.shows_within(examiner, who[1][0], '30 из 60')
        self.assertEqual(row[1:], ('прерван (Esc) на C7', sum(scores_of(at_c7, self.key)),
                                   scores_of(at_c7, self.key)))

        # The downloads, as the examiner's links give them.
        records = json.loads(self.download(examiner, 'json'))
        by_name = {r['examinee']['name']: r for r in records}
        self.assertEqual(set(by_name), {who[0][0], who[1][0]})
        check_answers(self, by_name[who[0][0]], done, self.key)
        check_answers(self, by_name[who[1][0]], at_c7, self.key)
        self.assertEqual((by_name[who[0][0]]['outcome'], by_name[who[1][0]]['outcome'],
                          by_name[who[1][0]]['stopped_at']), ('done', 'abandoned', 'C7'))
        table = list(csv.reader(io.StringIO(self.download(examiner, 'csv').decode('utf-8-sig'))))
        rows = {r[0]: r for r in table[1:]}
        for (name, _), options in zip(who, (done, at_c7)):
            self.assertEqual(rows[name][11:11 + len(options)], [str(o) for o in options])
        # At a page the server gave, the examiner's section is the server's.
        first.page.click('next')
        first.wait('the start screen', lambda: first.screen() == 'start')
        first.page.click('to-examiner')
        first.wait('the sign-in',
                   lambda: first.page.driver.current_url == self.url + 'examiner/login')
        log = self.server.log()
        self.assertNotIn('Алексеева', log)
        self.assertNotIn('refused', log)

    def download(self, e, which):
        """The file that the list's CSV or JSON link downloads."""
        for old in os.listdir(e.downloads):
            os.remove(os.path.join(e.downloads, old))
        e.click(which)
        deadline = time.monotonic() + browser.LIMIT
        while True:
            names = os.listdir(e.downloads)
            done = [n for n in names if n.endswith('.' + which)]
            if done and not any(n.endswith('.crdownload') for n in names):
                with open(os.path.join(e.downloads, done[0]), 'rb') as f:
                    return f.read()
            self.assertLess(time.monotonic(), deadline, 'no %s downloaded: %s' % (which, names))
            time.sleep(0.05)


if __name__ == '__main__':
    serving.main()
