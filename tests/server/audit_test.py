"""The audit log of qz-server's examiner's pages: a day of two examiners and an administrator
gives exactly the rows it should (sign-ins and failed ones, views, exports, account changes,
downloads of the log), each with who, when, from where and the sittings' ids and never an
examinee's name; the live list polled all day and the analysis are one row a session and
range or day, naming every sitting each was shown; the administrator reads the log a page at a
time, by sitting, and downloads it whole."""
import calendar
import csv
import io
import os
import sqlite3
import tempfile
import time
import unittest

import serving
from serving import new_id, opening
from accounts_test import FORM, PASSWORD, Visitor


class Audit(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix='qz_audit_')
        self.db = serving.SqliteFile(os.path.join(self.folder, 'qz.sqlite'))
        serving.add_user(self.folder, 'admin', PASSWORD)
        self.server = serving.Server(self.folder).start()

    def tearDown(self):
        self.assertEqual(self.server.stop(), 0)

    def rows(self, v, query=''):
        """Every row the administrator's view gives, newest first, page after page."""
        out, after = [], ''
        while True:
            r = v.get('/examiner/audit.json?' + query + after)
            self.assertEqual(r.status, 200)
            answer = r.json()
            out += answer['rows']
            if 'next' not in answer:
                return out
            after = '&before_at=%d&before_id=%s' % (answer['next']['before_at'],
                                                    answer['next']['before_id'])

    def test_a_day_gives_exactly_its_rows(self):
        # Two examiners and an administrator; three class sessions, a sitting in each of two;
        # views, exports, an examinee's export and a deletion; account changes.
        before = time.time()
        hers, his = new_id(), new_id()
        names = {hers: 'Смирнова Ольга', his: 'Кузнецов Пётр'}
        admin = Visitor.signed_in(self.server, 'admin')
        for name in ('Анна', 'Борис'):
            self.assertEqual(admin.post('/examiner/accounts/add', name=name,
                                        password=PASSWORD).status, 200)
        for name, password in (('Борис', 'не тот пароль 1'), ('никто', PASSWORD),
                               ('мой пароль 123', '')):
            r = self.server.post('/examiner/login', serving.form(name=name, password=password),
                                 FORM)
            self.assertEqual(r.status, 401)
        anna = Visitor.signed_in(self.server, 'Анна')
        boris = Visitor.signed_in(self.server, 'Борис')
        opened = [(name, group, who.post('/examiner/classes/open', group=group).json()['code'])
                  for name, who, group in (('Анна', anna, '5А'), ('Анна', anna, '5Б'),
                                           ('Борис', boris, '6В'))]
        for sid, code in ((hers, opened[0][2]), (his, opened[2][2])):
            self.assertEqual(self.server.send(opening(sid, name=names[sid]), code=code).status,
                             200)
        self.assertEqual(anna.get('/examiner/sitting.json?id=' + hers).status, 200)
        self.assertEqual(anna.get('/examiner/sitting.json?id=' + his).status, 404)
        self.assertEqual(anna.get('/examiner/export.csv').status, 200)
        self.assertEqual(anna.get('/examiner/sittings.json').status, 200)
        self.assertEqual(anna.post('/examiner/logout').status, 303)
        self.assertEqual(admin.post('/examiner/accounts/disable', name='Борис',
                                    disabled='1').status, 200)
        r = self.server.post('/examiner/login', serving.form(name='Борис', password=PASSWORD),
                             FORM)
        self.assertEqual(r.status, 401)
        self.assertEqual(admin.post('/examiner/accounts/disable', name='Борис',
                                    disabled='0').status, 200)
        self.assertEqual(admin.post('/examiner/accounts/reset', name='Анна',
                                    password='новый пароль 12').status, 200)
        self.assertEqual(admin.get('/examiner/export.json?from=1000').status, 200)
        self.assertEqual(admin.get('/examiner/sitting.json?id=' + his).status, 200)
        boris = Visitor.signed_in(self.server, 'Борис')
        self.assertEqual(boris.get('/examiner/examinee.json?id=' + his).status, 200)
        self.assertEqual(boris.post('/examiner/delete', id=his).status, 200)
        self.assertEqual(admin.get('/examiner/audit.csv').status, 200)

        start = '1970-01-01T00:00:01.000Z'
        day = time.strftime('%Y-%m-%d')
        expected = [
            ('admin', 'sign-in', [], ''),
            ('admin', 'account-added', [], 'Анна'),
            ('admin', 'account-added', [], 'Борис'),
            ('Борис', 'sign-in-failed', [], 'wrong password'),
            ('', 'sign-in-failed', [], 'no such account'),
            ('', 'sign-in-failed', [], 'no such account'),
            ('Анна', 'sign-in', [], ''),
            ('Борис', 'sign-in', [], ''),
        ] + [(name, 'class-opened', [], '%s %s %s' % (code, day, group))
             for name, group, code in opened] + [
            ('Анна', 'view', [hers], ''),
            ('Анна', 'export', [hers], 'csv'),
            ('Анна', 'list-view', [hers], ''),
            ('Анна', 'sign-out', [], ''),
            ('admin', 'account-disabled', [], 'Борис'),
            ('Борис', 'sign-in-failed', [], 'disabled'),
            ('admin', 'account-enabled', [], 'Борис'),
            ('admin', 'password-reset', [], 'Анна'),
            ('admin', 'export', sorted([hers, his]), 'json с ' + start),
            ('admin', 'view', [his], ''),
            ('Борис', 'sign-in', [], ''),
            ('Борис', 'export', [his], 'json examinee'),
            ('Борис', 'deletion', [his], 'one'),
            ('admin', 'audit-export', [], ''),
        ]
        got = self.rows(admin)[::-1]
        self.assertEqual([(r['account'], r['action'], sorted(r['sittings']), r['detail'])
                          for r in got], expected)
        for r in got:
            self.assertEqual(r['address'], '127.0.0.1')
            at = calendar.timegm(time.strptime(r['at'][:19], '%Y-%m-%dT%H:%M:%S'))
            self.assertLessEqual(before - 1, at)
            self.assertLessEqual(at, time.time() + 1)
        self.assertEqual([r['at'] for r in got], sorted(r['at'] for r in got))
        # The rows of one sitting; and never a name of an examinee, nor a password typed.
        self.assertEqual([(r['account'], r['action']) for r in
                          self.rows(admin, 'sitting=' + his)[::-1]],
                         [('admin', 'export'), ('admin', 'view'), ('Борис', 'export'),
                          ('Борис', 'deletion')])
        kept = repr(self.db.sql('SELECT * FROM audit') +
                    self.db.sql('SELECT * FROM audit_sittings'))
        for word in list(names.values()) + ['никто', 'мой пароль', PASSWORD, 'не тот пароль']:
            self.assertNotIn(word, kept)
        # The download holds the same rows, the newest first.
        text = admin.get('/examiner/audit.csv').body.decode('utf-8-sig')
        table = list(csv.reader(io.StringIO(text)))[1:]
        self.assertEqual([(row[1], row[3], row[4]) for row in table[1:]],
                         [(r['account'], r['action'], ' '.join(r['sittings']))
                          for r in got[::-1]])
        self.assertEqual(table[0][1:4], ['admin', '127.0.0.1', 'audit-export'])

    def test_a_day_of_polling_the_list_and_the_analysis(self):
        admin = Visitor.signed_in(self.server, 'admin')
        self.assertEqual(admin.post('/examiner/accounts/add', name='Анна',
                                    password=PASSWORD).status, 200)
        # Hers done (for the analysis) and hers running, one of no examiner's, and later one
        # more of hers, all begun today.
        now = time.time()
        day = int(now // 86400 * 86400 * 1000)
        today = '?from=%d&to=%d' % (day, day + 86400000)
        done, running, nobodys, later = (new_id() for _ in range(4))
        for sid in (running, nobodys):
            self.assertEqual(self.server.send(opening(sid)).status, 200)
        c = sqlite3.connect(self.db.path)
        c.execute('INSERT INTO sittings (id, name, group_name, birth, items, answer_key,'
                  " program, version, started, ended, outcome) VALUES (?, 'Ученик', '7Б', '',"
                  " ?, ?, 'qz-page', '1.0.0', ?, ?, 'done')",
                  (done, serving.item_set(), serving.answer_key(), int(now * 1000) - 2000000,
                   int(now * 1000) - 1000000))
        c.executemany('INSERT INTO answers (sitting, item, choice, ms, keyed) VALUES'
                      ' (?, ?, 1, 3000, 0)', [(done, i) for i in range(60)])
        c.executemany('UPDATE sittings SET owner = ? WHERE id = ?',
                      [('Анна', done), ('Анна', running)])
        serving.recount(c)
        c.commit()
        c.close()

        def poll(v, query, times):
            """The list as its page asks for it: whole, then what changed since."""
            since = 0
            for _ in range(times):
                r = v.get('/examiner/sittings.json' + query +
                          ('&since=%d' % since if since else ''))
                self.assertEqual(r.status, 200)
                since = r.json()['now'] - 2000

        anna = Visitor.signed_in(self.server, 'Анна')
        poll(anna, today, 10)
        self.assertEqual(self.server.send(opening(later)).status, 200)
        c = sqlite3.connect(self.db.path)
        c.execute("UPDATE sittings SET owner = 'Анна' WHERE id = ?", (later,))
        c.commit()
        c.close()
        poll(anna, today, 10)
        poll(anna, '?from=0', 3)   # every date
        for _ in range(2):
            self.assertEqual(anna.get('/examiner/analysis/report').status, 200)
        self.assertEqual(anna.get('/examiner/analysis/norms.csv?norms_version=1').status, 200)
        again = Visitor.signed_in(self.server, 'Анна')   # another browser of hers
        poll(again, today, 3)
        poll(admin, today, 3)

        range_ = 'с %s до %s' % (serving.iso(day / 1000), serving.iso(day / 1000 + 86400))
        hers = sorted([done, running, later])
        # One row a session and range or day, written when first shown, then naming every
        # sitting shown under it: the later one too.
        expected = [
            ('Анна', 'list-view', range_, hers),
            ('Анна', 'list-view', '', hers),
            ('Анна', 'analysis-view', serving.iso(now)[:10], [done]),
            ('Анна', 'list-view', range_, hers),
            ('admin', 'list-view', range_, sorted(hers + [nobodys])),
        ]
        got = [(r['account'], r['action'], r['detail'], sorted(r['sittings']))
               for r in self.rows(admin)[::-1] if r['action'].endswith('-view')]
        self.assertEqual(got, expected)

    def test_long_logs_go_by_pages_and_downloads_by_pieces(self):
        # More rows than a page of the view and a piece of the download, many at one time.
        c = sqlite3.connect(self.db.path)
        c.executemany("INSERT INTO audit (id, at, account, address, action, detail)"
                      " VALUES (?, ?, '=cmd|calc', '10.0.0.1', 'view', '')",
                      [('%032x' % n, 1700000000000 + n // 3) for n in range(2345)])
        c.commit()
        c.close()
        admin = Visitor.signed_in(self.server, 'admin')
        ids = [r for r in self.rows(admin) if r['account'] == '=cmd|calc']
        self.assertEqual(len(ids), 2345)
        text = admin.get('/examiner/audit.csv').body.decode('utf-8-sig')
        table = list(csv.reader(io.StringIO(text)))
        self.assertEqual(len(table), 1 + 2345 + 2)   # the sign-in and the download too
        self.assertEqual(table[-1][1], "'=cmd|calc")   # not a formula in a spreadsheet
        times = [row[0] for row in table[1:]]
        self.assertEqual(times, sorted(times, reverse=True))


if __name__ == '__main__':
    serving.main()
