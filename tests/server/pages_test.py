"""The class page given by qz-server, in headless Chromium: two examinees sitting at once in
browsers of their own, each page sending its sitting to the server as it goes; the examiner's
live list in a third browser showing both within two seconds of their answers; the server
going away in the middle and the pages sending what it missed once it is back; then the
examiner's downloads matching the keys typed, as an independent computation from the answer
key scores them; and the page's way to the examiner's section leading to the server's."""
import base64
import csv
import http.client
import http.server
import io
import json
import os
import re
import sqlite3
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

from selenium.common.exceptions import StaleElementReferenceException

import serving

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'web'))
import browser  # noqa: E402
from class_test import keys_for, practice_key, press_keys, through_practice  # noqa: E402
from support import check_answers, scores_of, some_options  # noqa: E402

PASSWORD = 'экзамен в 5А'
LIVE_S = 2   # the list shows an answer within this many seconds


# Kept on each page by the test: every record the page deletes from its database, as it was
# when the server had acknowledged all of it.
KEEP_SENT = '''(() => {
  const remove = IDBObjectStore.prototype.delete;
  window.qz_test_sent = [];
  IDBObjectStore.prototype.delete = function (key) {
    if (this.name === 'sittings' && this.transaction.db.name === 'qz') {
      const kept = this.get(key);
      kept.onsuccess = () => kept.result && window.qz_test_sent.push(kept.result.record);
    }
    return remove.call(this, key);
  };
})();'''


def key_places(data, key):
    """Where in `data` (bytes), or in a run of base64 inside it once decoded, a series of the
    answer key (its twelve options, as digits or as bytes) appears: [(run, at)]."""
    runs = [data] + [base64.b64decode(m.group(0)[:len(m.group(0)) // 4 * 4])
                     for m in re.finditer(rb'[A-Za-z0-9+/]{64,}', data)]
    series = [key[s:s + 12] for s in range(0, 60, 12)]
    needles = [''.join(map(str, k)).encode() for k in series] + [bytes(k) for k in series]
    return [(n, run.find(needle)) for n, run in enumerate(runs) for needle in needles
            if needle in run]


class Examinee:
    """A browser with the class page, and an examinee at it."""

    def __init__(self, url, script=None):
        self.page = browser.Browser()
        for one in (KEEP_SENT, script):
            if one:
                self.page.cdp('Page.addScriptToEvaluateOnNewDocument', source=one)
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

    def begin(self, name, group=None):
        """Types the name, and the group where the page asks for it (a class session's page
        fills in the session's)."""
        self.page.driver.find_element('id', 'name').send_keys(name)
        fixed = self.page.script('return document.getElementById("group").readOnly')
        if group is not None and not fixed:
            self.page.driver.find_element('id', 'group').send_keys(group)
        self.page.click('begin')
        self.wait('the instructions', lambda: self.screen() == 'instructions')
        self.reads = through_practice(self.page, practice_key(
            os.path.join(serving.paths.source, 'src', 'pc', 'host', 'practice.h')))

    def answer(self, item, option):
        self.reads += press_keys(self.page, keys_for(option, item), time.monotonic())
        if item < 59:
            self.wait('item %d' % (item + 1), lambda: self.machine() == (self.reads, True))

    def go_on(self, item):
        """Waits for the resumed sitting to show `item`, and takes the keys read so far."""
        self.wait('item %d' % (item + 1), lambda: self.machine()[1] and self.page.text(
            'progress') == '%d из 60' % (item + 1))
        self.reads = self.machine()[0]

    def records(self):
        """The records the page keeps in the browser's database."""
        return self.page.driver.execute_async_script('''const done = arguments[0];
            const open = indexedDB.open('qz');
            open.onsuccess = () => {
              const all = open.result.transaction('sittings').objectStore('sittings').getAll();
              all.onsuccess = () => {
                open.result.close();
                done(all.result.map(k => k.record));
              };
            };''')

    def sent(self, name, limit=browser.LIMIT):
        """The record of `name` as the page sent it whole, once the page has deleted it
        (since it was last loaded); fails when it has not after `limit` seconds."""
        deadline = time.monotonic() + limit
        while True:
            sent = [r for r in self.page.script('return window.qz_test_sent')
                    if r['examinee']['name'] == name]
            if sent:
                return sent[-1]
            if time.monotonic() > deadline:
                raise AssertionError('the page has not deleted the record of %s' % name)
            time.sleep(0.05)

    def abandon(self):
        self.page.press('Escape')
        self.wait('the question', lambda: self.page.shown('esc-ask'))
        self.page.press('Escape')
        self.wait('the end screen', lambda: self.screen() == 'finished')


class Misleading:
    """A proxy in front of the server, as a school's network may put one: it gives the page as
    the server does, but answers the page's first requests itself, each as `replies` says in
    turn: 'portal' (a redirect to a sign-in page), 'forbidden' (a proxy's 403 page) or 'hang'
    (no answer at all); the rest go to the server."""

    def __init__(self, port, replies):
        replies = list(replies)
        lock = threading.Lock()
        self.released = threading.Event()
        released = self.released

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def reply(self, status, body, headers=()):
                self.send_response(status)
                for h in headers:
                    self.send_header(*h)
                self.send_header('Content-Length', str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def forward(self, body=None):
                c = http.client.HTTPConnection('127.0.0.1', port, timeout=serving.LIMIT)
                c.request(self.command, self.path, body,
                          {k: v for k, v in self.headers.items() if k.lower() != 'host'})
                r = c.getresponse()
                self.reply(r.status, r.read(), [(k, v) for k, v in r.getheaders()
                                                if k.lower() not in ('content-length',
                                                                     'transfer-encoding',
                                                                     'connection')])
                c.close()

            def do_GET(self):
                if self.path == '/portal':
                    return self.reply(200, 'Войдите в сеть школы'.encode(),
                                      [('Content-Type', 'text/html; charset=utf-8')])
                self.forward()

            def do_POST(self):
                body = self.rfile.read(int(self.headers['Content-Length']))
                with lock:
                    how = replies.pop(0) if replies else 'pass'
                if how == 'portal':
                    return self.reply(302, b'', [('Location', '/portal')])
                if how == 'forbidden':
                    return self.reply(403, b'<html>Access denied</html>',
                                      [('Content-Type', 'text/html')])
                if how == 'hang':
                    released.wait()
                    return
                self.forward(body)

        self.http = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
        self.http.daemon_threads = True
        self.port = self.http.server_address[1]
        threading.Thread(target=self.http.serve_forever, daemon=True).start()

    def close(self):
        self.released.set()
        self.http.shutdown()
        self.http.server_close()


class Pages(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix='qz_pages_')
        self.server = serving.Server(self.folder).start()
        self.addCleanup(self.server.stop)
        serving.add_user(self.folder, 'admin', PASSWORD)
        self.url = 'http://127.0.0.1:%d/' % self.server.port
        self.key = [int(d) for d in serving.answer_key()]

    def class_url(self, code=serving.CODE):
        return self.url + 's/' + code

    def browsers(self, count, code=serving.CODE):
        made = []
        for _ in range(count):
            made.append(Examinee(self.class_url(code)))
            self.addCleanup(made[-1].page.close)
        return made

    def examiner(self):
        e = browser.Browser()
        self.addCleanup(e.close)
        e.open(self.url + 'examiner/login')
        e.driver.find_element('id', 'name').send_keys('admin')
        e.driver.find_element('id', 'password').send_keys(PASSWORD)
        e.driver.find_element('css selector', 'button[type=submit]').click()
        deadline = time.monotonic() + browser.LIMIT
        while not e.script('return document.querySelector("#list table, #list p") !== null'):
            self.assertLess(time.monotonic(), deadline, 'the list did not come')
            time.sleep(0.05)
        return e

    def until(self, e, what, js, *args):
        deadline = time.monotonic() + browser.LIMIT
        while not e.script(js, *args):
            self.assertLess(time.monotonic(), deadline, what)
            time.sleep(0.05)

    def test_the_administrators_pages_keep_account_names_as_text(self):
        # A name with markup and right-to-left text, added and disabled through the page's own
        # forms: in the table of accounts and in the audit log it is text, isolated from the
        # direction around it.
        e = self.examiner()
        e.open(self.url + 'examiner/accounts')
        name = '<b>Анна</b> שלום <img src=x onerror=alert(1)>'
        form = e.driver.find_element('id', 'add')
        form.find_element('name', 'name').send_keys(name)
        form.find_element('name', 'password').send_keys('пароль Анны 12')
        form.find_element('css selector', 'button').click()
        self.until(e, 'the new account in the list',
                   'return document.querySelectorAll("#accounts tbody tr").length === 2')
        cells = e.script('''return [...document.querySelectorAll("#accounts tbody tr")].map(
            r => [...r.cells].map(c => [c.textContent, c.dir]))''')
        self.assertEqual(cells[0][0], [name, 'auto'])
        self.assertEqual(e.script('return document.querySelectorAll("#accounts b, img").length'),
                         0)
        e.driver.find_element('css selector', '#accounts tbody tr button').click()
        self.until(e, 'the account disabled', '''return document.querySelector(
            "#accounts tbody tr").cells[2].textContent === "отключена"''')
        # The audit log names the account as text too.
        e.open(self.url + 'examiner/audit')
        self.until(e, 'the audit log',
                   'return document.querySelectorAll("#rows tbody tr").length > 2')
        details = e.script('''return [...document.querySelectorAll("#rows tbody tr")].map(
            r => r.cells[5].textContent)''')
        self.assertEqual(details[:2], [name, name])   # disabled, added
        self.assertEqual(e.script('return document.querySelectorAll("#rows b, img").length'), 0)
        e.open(self.url + 'examiner/')
        self.assertEqual(e.script('return document.querySelector(".who").textContent'), 'admin')

    def test_group_names_with_markup_and_right_to_left_text_are_text_on_every_page(self):
        # Opened through the list's form: in the list of sessions, the class page its link
        # gives, the list of sittings, the sitting's page and the audit log, the group is text.
        e = self.examiner()
        group = '<b>5А</b> "שלום" <img src=x onerror=alert(1)>'
        row = self.open_class(e, group)
        code = row.get_attribute('data-code')
        self.assertEqual(e.script("""const c = document.querySelector(
            "#classes tr[data-code='" + arguments[0] + "']").cells[0];
            return [c.textContent, c.dir]""", code), [group, 'auto'])
        first, = self.browsers(1, code)
        self.assertEqual(first.page.script("""const g = document.getElementById("group");
            return [g.value, g.readOnly]"""), [group, True])
        if os.environ.get('QZ_SHOTS'):
            first.page.driver.save_screenshot(os.path.join(os.environ['QZ_SHOTS'], 'class.png'))
        first.begin('Ученица')
        first.answer(0, 1)
        self.until(e, 'the sitting in the list', """return [...document.querySelectorAll(
            "#list h3")].some(h => h.textContent.startsWith("Группа " + arguments[0]))""", group)
        sid = e.script('return document.querySelector("#list tbody tr").dataset.id')
        e.open(self.url + 'examiner/sitting?id=' + sid)
        self.until(e, 'the sitting', """return [...document.querySelectorAll("#facts tr")].some(
            r => r.cells[1].textContent === arguments[0])""", group)
        e.open(self.url + 'examiner/audit')
        self.until(e, 'the audit log', """return [...document.querySelectorAll(
            "#rows tbody tr")].some(r => r.cells[5].textContent.endsWith(arguments[0]))""", group)
        for page in (e, first.page):
            self.assertEqual(page.script('return document.querySelectorAll("b, img").length'), 0)
        if os.environ.get('QZ_SHOTS'):
            e.open(self.url + 'examiner/')
            self.until(e, 'the list', 'return document.querySelector("#list table") !== null')
            e.driver.save_screenshot(os.path.join(os.environ['QZ_SHOTS'], 'list.png'))

    def listed(self, e):
        """The list's rows by name: (progress, outcome, total, A to E), without what is beside
        them (a button, the time left)."""
        rows = e.script('''return [...document.querySelectorAll('#list tbody tr')].map(
            r => [...r.cells].map(c => {
              const bare = c.cloneNode(true);
              bare.querySelectorAll('.extra').forEach(x => x.remove());
              return bare.textContent.trim();
            }))''')
        return {r[0]: (r[2], r[3], int(r[4]), [int(x) for x in r[5:]]) for r in rows}

    def shows_within(self, e, name, progress, seconds=LIVE_S, outcome=None):
        deadline = time.monotonic() + seconds
        while True:
            row = self.listed(e).get(name)
            if row and row[0] == progress and outcome in (None, row[1]):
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

    def exported(self, examiner, records):
        """Each of the page's records as the server's export has it, once it has ended."""
        deadline = time.monotonic() + 30
        while True:
            by_id = {r['id']: r for r in json.loads(self.download(examiner, 'json'))}
            if all(by_id.get(r['id'], {}).get('outcome') == r['outcome'] for r in records):
                return [by_id[r['id']] for r in records]
            self.assertLess(time.monotonic(), deadline, 'the export lacks their ends')
            time.sleep(0.5)

    def test_a_reload_a_resume_and_a_time_limit_reach_the_server(self):
        first, = self.browsers(1)
        examiner = self.examiner()
        options = some_options(60, 7)
        name = 'Прерванов Денис'
        first.begin(name, '5Д')
        for item in range(12):
            first.answer(item, options[item])
        first.page.script('location.reload()')
        first.wait('the start screen', lambda: first.screen() == 'start')
        # The server's list shows it cut off; the examiner lets it go on there, and the page
        # offers it on its start screen.
        self.shows_within(examiner, name, '12 из 60', browser.LIMIT, 'оборван на B1')
        self.assertFalse(first.page.shown('resumable'))
        # The tab keeps the record for that, but not its secret: the next examinee at the
        # tab finds none, and the page that resumes it is given a new one.
        first.wait('the secret forgotten', lambda: self.kept(first) == [1, 1, 0])
        examiner.driver.find_element('css selector', '#list button.resume').click()
        first.wait('the offer', lambda: first.page.shown('resumable'))
        first.page.driver.find_element('css selector', '#resumable-list button').click()
        first.go_on(12)
        self.shows_within(examiner, name, '12 из 60', outcome='идёт')
        for item in range(12, 60):
            first.answer(item, options[item])
        first.wait('the end screen', lambda: first.screen() == 'finished')
        self.assertEqual(self.stored(name), ('done', options))
        # One sitting with its pause, on the server as in the page.
        page_record = first.sent(name)
        self.assertEqual([p['at'] for p in page_record['pauses']], ['B1'])
        self.assertEqual(len(page_record['practice']), 2)
        exported, = self.exported(examiner, [page_record])
        self.assertEqual(serving.keyless(exported), page_record)
        check_answers(self, exported, options, self.key)
        self.shows_within(examiner, name, '60 из 60', outcome='окончен')

        # The page's time limit for its group (the class session's) ends a sitting after three
        # answers; the server holds it so.
        first.page.click('next')
        first.wait('the start screen', lambda: first.screen() == 'start')
        first.page.script("localStorage.setItem('qz_time_limits', JSON.stringify({'7Б': 0.5}))")
        first.begin('Медленнова Ирина')
        for item in range(3):
            first.answer(item, options[item])
        first.wait('the end screen', lambda: first.screen() == 'finished')
        timed = [first.sent('Медленнова Ирина')]
        self.assertEqual((timed[0]['outcome'], timed[0]['stopped_at']), ('time_up', 'A4'))
        self.assertEqual([serving.keyless(r) for r in self.exported(examiner, timed)], timed)
        self.shows_within(examiner, 'Медленнова Ирина', '3 из 60', outcome='время вышло на A4')
        self.assertNotIn('refused', self.server.log())

    def test_a_sitting_cut_off_by_a_closed_tab_goes_on_in_a_new_one(self):
        # The page's parts, as it sends them, for a part of the old tab's to be sent again.
        parts = '''(() => {
          const send = window.fetch;
          window.qz_test_parts = [];
          window.fetch = (to, how) => {
            if (String(to).endsWith('/api/message'))
              window.qz_test_parts.push(how.body);
            return send(to, how);
          };
        })();'''
        first = Examinee(self.class_url(), parts)
        self.addCleanup(first.page.close)
        examiner = self.examiner()
        options = some_options(60, 11)
        name = 'Закрытова Нина'
        first.begin(name, '5И')
        for item in range(8):
            first.answer(item, options[item])
        self.shows_within(examiner, name, '8 из 60')
        key, old = first.page.script('''return Object.entries(sessionStorage).find(
            ([k]) => k.startsWith('qz-sitting-secret:'))''')
        sid = key.split(':')[1]
        last_part = first.page.script('return window.qz_test_parts.at(-1)').encode()
        # The tab is closed, and the class page opened in a new one of the same browser: the
        # server heard of no interruption, and the new tab holds no secret of the sitting.
        d = first.page.driver
        closed = d.current_window_handle
        d.switch_to.new_window('tab')
        opened = d.current_window_handle
        d.switch_to.window(closed)
        d.close()
        d.switch_to.window(opened)
        first.page.cdp('Page.addScriptToEvaluateOnNewDocument', source=KEEP_SENT)
        d.get(self.class_url())
        first.wait('the start screen', lambda: first.screen() == 'start')
        self.assertEqual(self.kept(first)[2], 0)
        self.shows_within(examiner, name, '8 из 60', outcome='идёт')
        self.assertEqual(serving.send(self.server.port, last_part, secret=old).status, 200)
        # The examiner lets it go on from the list: the new tab offers it, and the old tab's
        # secret is refused from then on.
        # The list draws a running sitting's row again as it goes: the button is found anew.
        deadline = time.monotonic() + browser.LIMIT
        while True:
            try:
                examiner.driver.find_element('css selector', '#list button.resume').click()
                break
            except StaleElementReferenceException:
                self.assertLess(time.monotonic(), deadline, 'the button stays not found')
        examiner.driver.switch_to.alert.accept()
        first.wait('the offer', lambda: first.page.shown('resumable'))
        self.assertEqual(serving.send(self.server.port, last_part, secret=old).status, 403)
        first.page.driver.find_element('css selector', '#resumable-list button').click()
        first.go_on(8)
        for item in range(8, 60):
            first.answer(item, options[item])
        first.wait('the end screen', lambda: first.screen() == 'finished')
        self.assertEqual(self.stored(name), ('done', options))
        page_record = first.sent(name)
        self.assertEqual([p['at'] for p in page_record['pauses']], ['A9'])
        exported, = self.exported(examiner, [page_record])
        self.assertEqual(serving.keyless(exported), page_record)
        check_answers(self, exported, options, self.key)
        self.assertEqual(self.kept(first), [0, 0, 0])
        db = serving.SqliteFile(os.path.join(self.folder, 'qz.sqlite'))
        self.assertEqual(db.sql("SELECT a.account FROM audit a JOIN audit_sittings s"
                                " ON s.entry = a.id WHERE s.sitting = '%s'"
                                " AND a.action = 'resume'" % sid), [['admin']])

    def time_left(self, e, name):
        """The time left that the list shows for a sitting, in seconds, or None."""
        left = e.script('''const r = [...document.querySelectorAll('#list tbody tr')].find(
            r => r.cells[0].textContent === arguments[0]);
            const l = r && r.querySelector('.left');
            return l ? l.textContent : null;''', name)
        m = re.fullmatch(r' осталось (\d+):(\d\d)', left or '')
        return int(m[1]) * 60 + int(m[2]) if m else None

    def open_class(self, examiner, group, minutes=''):
        """Opens a class session through the list's form: its row."""
        for field, text in (('class-group', group), ('class-minutes', minutes)):
            examiner.driver.find_element('id', field).send_keys(text)
        examiner.driver.find_element('css selector', '#open-class button').click()
        self.until(examiner, 'the session of ' + group, '''return [...document.querySelectorAll(
            '#classes tbody tr')].some(r => r.cells[0].textContent === arguments[0])''', group)
        for field in ('class-group', 'class-minutes'):
            examiner.driver.find_element('id', field).clear()
        return examiner.driver.execute_script('''return [...document.querySelectorAll(
            '#classes tbody tr')].find(r => r.cells[0].textContent === arguments[0])''', group)

    def class_button(self, examiner, row, action):
        """A button of a class session's row, on the row under it."""
        return examiner.driver.find_element('css selector', '#classes tr.acts[data-code="%s"]'
                                            ' button[data-action=%s]'
                                            % (row.get_attribute('data-code'), action))

    def test_pacing_from_the_servers_list(self):
        examiner = self.examiner()
        # A session's limit, for the sittings whose page sets none.
        five_zh = self.open_class(examiner, '5Ж', '10')
        five_z = self.open_class(examiner, '5З')
        self.assertEqual(five_zh.find_elements('css selector', 'td')[5].text, '10 мин')
        first, = self.browsers(1, five_zh.get_attribute('data-code'))
        second, = self.browsers(1, five_z.get_attribute('data-code'))
        # Each page sets a limit of its own, which it sends at the opening: the second's holds,
        # the first's is longer than its group's.
        first.page.script("localStorage.setItem('qz_time_limits', JSON.stringify({'5Ж': 30}))")
        second.page.script("localStorage.setItem('qz_time_limits', JSON.stringify({'5З': 20}))")
        first.begin('Часова Вера', '5Ж')
        second.begin('Минутов Лев', '5З')
        options = some_options(60, 9)
        first.answer(0, options[0])
        second.answer(0, options[0])

        def both_within(name, page, low, high):
            # The server's list and the page, which goes by the server's reply.
            deadline = time.monotonic() + browser.LIMIT
            while True:
                shown = page.page.text('time-left')
                m = re.fullmatch(r'осталось (\d+):(\d\d)', shown)
                on_page = int(m[1]) * 60 + int(m[2]) if m else None
                listed = self.time_left(examiner, name)
                if all(x is not None and low <= x <= high for x in (on_page, listed)):
                    return
                self.assertLess(time.monotonic(), deadline, '%s: %s on the page, %s listed' %
                                (name, shown, listed))
                time.sleep(0.1)
        both_within('Часова Вера', first, 540, 600)
        both_within('Минутов Лев', second, 1140, 1200)

        # Five minutes more for 5Ж: the page hears of it with its next answer.
        self.class_button(examiner, five_zh, 'extend').click()
        first.answer(1, options[1])
        both_within('Часова Вера', first, 840, 900)
        # Then its end: the next answer is the last.
        self.class_button(examiner, five_zh, 'end').click()
        examiner.driver.switch_to.alert.accept()
        first.reads += press_keys(first.page, keys_for(options[2], 2), time.monotonic())
        first.wait('the end screen', lambda: first.screen() == 'finished')
        self.assertEqual(first.page.text('finished-title'), 'Время вышло. Спасибо!')
        page_record = first.sent('Часова Вера')
        self.assertEqual((page_record['outcome'], len(page_record['answers'])), ('time_up', 3))
        self.assertEqual([serving.keyless(r) for r in self.exported(examiner, [page_record])],
                         [page_record])
        # The other group's sitting runs on, on its own time.
        both_within('Минутов Лев', second, 1080, 1200)
        self.assertEqual(second.screen(), 'screen')
        self.assertNotIn('refused', self.server.log())

    def stored(self, name, limit=30):
        """The server's outcome of the sitting of `name` and its options in item order, once
        it has ended with sixty answers; fails when it has not after `limit` seconds."""
        db = serving.SqliteFile(os.path.join(self.folder, 'qz.sqlite'))
        deadline = time.monotonic() + limit
        while True:
            rows = db.sql("SELECT id, outcome FROM sittings WHERE name = '%s'" % name)
            options = [int(r[0]) for r in db.sql(
                "SELECT choice FROM answers WHERE sitting = '%s' ORDER BY item" % rows[0][0])
                ] if rows else []
            if rows and rows[0][1] != 'running' and len(options) == 60:
                return rows[0][1], options
            if time.monotonic() > deadline:
                raise AssertionError('%s: the server holds %s and %d answers' % (
                    name, rows, len(options)))
            time.sleep(0.2)

    def kept(self, pupil):
        """What the pupil's browser keeps: records, sittings due to the server, secrets."""
        return pupil.page.driver.execute_async_script('''
            const done = arguments[arguments.length - 1];
            const count = (name, store) => new Promise(counted => {
              const open = indexedDB.open(name);
              open.onsuccess = () => {
                const q = open.result.transaction(store).objectStore(store).count();
                q.onsuccess = () => { open.result.close(); counted(q.result); };
              };
            });
            Promise.all([count('qz', 'sittings'), count('qz-outbox', 'due')]).then(n => done(
              n.concat(Object.keys(sessionStorage).filter(
                k => k.startsWith('qz-sitting-secret:')).length)));''')

    def test_a_class_of_three_leaves_no_record_in_the_browsers_once_acknowledged(self):
        pupils = self.browsers(3)
        who = ['Власова Ирина', 'Гусев Артём', 'Дьякова Вера']
        options = some_options(60, 7)
        for pupil, name in zip(pupils, who):
            pupil.begin(name, '6В')
        for item in range(5):
            for pupil in pupils[:2]:
                pupil.answer(item, options[item])
        # While a sitting runs its record stays, for a reload to resume it.
        self.assertEqual(self.kept(pupils[0]), [1, 1, 1])
        pupils[1].abandon()
        pupils[2].abandon()
        for item in range(5, 60):
            pupils[0].answer(item, options[item])
        pupils[0].wait('the end screen', lambda: pupils[0].screen() == 'finished')
        self.assertEqual(self.stored(who[0]), ('done', options))
        db = serving.SqliteFile(os.path.join(self.folder, 'qz.sqlite'))
        for pupil, name in zip(pupils, who):
            with self.subTest(name):
                deadline = time.monotonic() + LIVE_S
                while self.kept(pupil) != [0, 0, 0]:
                    self.assertLess(time.monotonic(), deadline, self.kept(pupil))
                    time.sleep(0.1)
                self.assertEqual(db.sql("SELECT outcome FROM sittings WHERE name = '%s'" % name),
                                 [['done' if name == who[0] else 'abandoned']])
        self.assertNotIn('refused', self.server.log())

    def test_a_second_tab_leaves_a_running_sitting_alone(self):
        # With the browser's locks, and without them, as a page given by plain HTTP from
        # another computer has none.
        no_locks = "Object.defineProperty(navigator, 'locks', {value: undefined})"
        for n, script in enumerate((None, no_locks)):
            with self.subTest(locks=script is None):
                first = Examinee(self.class_url(), script)
                self.addCleanup(first.page.close)
                options = some_options(60, 3 + n)
                name = 'Гаврилова Ольга %d' % n
                first.begin(name, '5Б')
                for item in range(10):
                    first.answer(item, options[item])
                # The class page opened again beside it, in the same browser.
                d = first.page.driver
                own = d.current_window_handle
                d.switch_to.new_window('tab')
                if script:
                    first.page.cdp('Page.addScriptToEvaluateOnNewDocument', source=script)
                d.get(self.class_url())
                first.wait('the second tab', lambda: first.screen() == 'start')
                self.assertEqual(first.page.script('return navigator.locks === undefined'),
                                 script is not None)
                time.sleep(2)
                # The second tab took the sitting for one whose tab went: not so.
                db = serving.SqliteFile(os.path.join(self.folder, 'qz.sqlite'))
                self.assertEqual(db.sql("SELECT outcome FROM sittings WHERE name = '%s'" % name),
                                 [['running']])
                d.switch_to.window(own)
                for item in range(10, 60):
                    first.answer(item, options[item])
                first.wait('the end screen', lambda: first.screen() == 'finished')
                self.assertEqual(self.stored(name), ('done', options))
        self.assertNotIn('refused', self.server.log())

    def test_only_the_servers_own_reply_acknowledges(self):
        proxy = Misleading(self.server.port, ['hang', 'portal', 'forbidden', 'portal'])
        self.addCleanup(proxy.close)
        self.url = 'http://127.0.0.1:%d/' % proxy.port
        first, = self.browsers(1)
        options = some_options(60, 5)
        first.begin('Егоров Павел', '5В')
        for item in range(60):
            first.answer(item, options[item])
        first.wait('the end screen', lambda: first.screen() == 'finished')
        self.assertEqual(self.stored('Егоров Павел', 60), ('done', options))

    def test_a_refusal_is_shown_on_the_page_and_in_the_servers_list(self):
        first, = self.browsers(1)
        options = some_options(60, 6)
        name = 'Жуков Илья'
        first.begin(name, '5Г')
        for item in range(3):
            first.answer(item, options[item])
        db = os.path.join(self.folder, 'qz.sqlite')
        sid = None
        deadline = time.monotonic() + browser.LIMIT
        while not sid:
            self.assertLess(time.monotonic(), deadline, 'the sitting did not reach the server')
            time.sleep(0.1)
            sid = serving.SqliteFile(db).sql("SELECT id FROM sittings WHERE name = '%s'" % name)
        # The server's row changes behind the page's back: the page's next parts conflict.
        c = sqlite3.connect(db, timeout=serving.LIMIT)
        with c:
            c.execute("UPDATE sittings SET birth = '2000-01-01' WHERE name = ?", (name,))
        c.close()
        for item in range(3, 60):
            first.answer(item, options[item])
        first.wait('the end screen', lambda: first.screen() == 'finished')
        first.page.click('next')
        first.wait('the refusal', lambda: first.page.shown('refused'))
        said = first.page.text('refused')
        self.assertIn('another', said)   # why, in the server's words
        which = first.page.script("return document.querySelector('#refused li').dataset.sitting")
        self.assertEqual(which, sid[0][0])
        self.assertNotIn(name, said)     # the next examinee sees no name
        examiner = self.examiner()
        deadline = time.monotonic() + browser.LIMIT
        while name not in examiner.text('refusals'):
            self.assertLess(time.monotonic(), deadline, 'the list shows no refusal')
            time.sleep(0.1)
        self.assertIn('another', examiner.text('refusals'))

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

    def test_nothing_the_served_page_loads_tells_a_right_answer(self):
        # The page as a pupil's browser loads it, and whatever else it asked for, fetched again
        # as a pupil would, with no session: no series of the key appears in any of it, as
        # digits or as bytes, nor in anything base64 inside it (the machine's WebAssembly, the
        # records' module). The page opened from a file scores for itself: the same search
        # finds its key.
        pupil, = self.browsers(1)
        fetched = pupil.page.script('''return [location.href, ...performance.getEntriesByType(
            'resource').map(e => e.name)]''')
        for url in fetched:
            r = serving.request(self.server.port, 'GET', urllib.parse.urlsplit(url).path)
            self.assertEqual(key_places(r.body, self.key), [], url)
        with open(os.path.join(serving.paths.build, 'web', 'qz_class.html'), 'rb') as f:
            self.assertNotEqual(key_places(f.read(), self.key), [])
        # Its records' module offers no analysis.
        said = pupil.page.driver.execute_async_script('''const done = arguments[0];
            qz_records().then(m => done([typeof m._analysis_report, typeof m._analysis_norms]));''')
        self.assertEqual(said, ['undefined', 'undefined'])

    def test_a_sitting_through_the_served_page_is_scored_by_the_server_alone(self):
        # Every part the page sends the server and every reply are kept as they pass; the page's
        # database is read as the sitting goes. None holds a key, a keyed flag or a score,
        # and the server's export and list score the answers with the server's key.
        watch = '''window.qz_seen = [];
            const fetch_as_given = window.fetch;
            window.fetch = async (url, init) => {
              const r = await fetch_as_given(url, init);
              if (String(url).includes('/api/'))
                window.qz_seen.push([init.body, await r.clone().text()]);
              return r;
            };'''
        pupil = Examinee(self.class_url(), watch)
        self.addCleanup(pupil.page.close)
        examiner = self.examiner()
        options = some_options(60, 8)
        name = 'Счётова Анна'
        pupil.begin(name, '6А')
        held = []
        for item in range(60):
            pupil.answer(item, options[item])
            if item in (0, 23, 58):
                held += pupil.records()
        pupil.wait('the end screen', lambda: pupil.screen() == 'finished')
        seen = pupil.page.script('return window.qz_seen')
        parts = [json.loads(sent) for sent, _ in seen if '"answers_from"' in sent]
        self.assertGreater(len(parts), 1)
        self.assertEqual(len(held), 3)
        for record in held + parts:
            self.assertIsNone(record['item_set']['key'])
            self.assertEqual([a for a in record['answers'] if 'keyed' in a], [])
            self.assertIsNone(record.get('scores'))
            self.assertIsNone(record.get('total'))
        for _, reply in seen:
            self.assertLessEqual(set(json.loads(reply)), {'ok', 'repeated', 'time_left_ms',
                                                           'resumable', 'secret'}, reply)
        exported, = self.exported(examiner, [{'id': held[0]['id'], 'outcome': 'done'}])
        check_answers(self, exported, options, self.key)
        scores = scores_of(options, self.key)
        self.assertEqual(self.shows_within(examiner, name, '60 из 60', outcome='окончен')[1:],
                         ('окончен', sum(scores), scores))

if __name__ == '__main__':
    serving.main()
