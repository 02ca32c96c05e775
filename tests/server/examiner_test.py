"""The examiner's side of qz-server: closed until --add-user adds an account, whose password
is kept as an Argon2id hash; a sign-in that gives a session cookie scripts cannot read and other
sites cannot send; forms that another site cannot post; the list, one sitting and the exports
only to a session."""
import csv
import io
import json
import os
import pty
import re
import sqlite3
import subprocess
import tempfile
import time
import unittest

import serving
from serving import answer, closing, new_id, opening

PASSWORD = 'синий карандаш 42'
form = serving.form


class Examiner(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix='qz_examiner_')
        self.db = serving.SqliteFile(os.path.join(self.folder, 'qz.sqlite'))
        self.server = serving.Server(self.folder).start()

    def tearDown(self):
        self.assertEqual(self.server.stop(), 0)

    def sign_in(self, password=PASSWORD, origin=None, name='admin'):
        headers = {'Content-Type': 'application/x-www-form-urlencoded'}
        if origin:
            headers['Origin'] = origin
        return self.server.post('/examiner/login', form(name=name, password=password), headers)

    def session(self):
        r = self.sign_in()
        self.assertEqual(r.status, 303)
        return {'Cookie': r.cookies[0].split(';')[0]}

    def test_closed_until_an_account_is_added_and_the_page_says_how(self):
        for path in ('/examiner/', '/examiner/login', '/examiner/sittings.json'):
            r = self.server.get(path)
            self.assertEqual(r.status, 503, path)
            self.assertIn('qz-server --add-user admin --admin', r.text())
        self.assertEqual(self.sign_in('anything at all').status, 503)
        self.assertIn('there is no account', self.server.log())
        serving.add_user(self.folder, 'admin', PASSWORD)
        r = self.server.get('/examiner/login')
        self.assertEqual(r.status, 200)
        self.assertIn('Пароль', r.text())

    def test_add_user_keeps_only_a_slow_salted_hash_of_a_password_the_policy_takes(self):
        cases = [('admin', 'short', 'at least 10 characters'), ('admin', '', 'at least 10'),
                 ('admin', 'ы' * 9, 'at least 10'), ('admin', ' ' * 12, 'one character'),
                 ('admin', 'ЙЙЙЙЙЙЙЙЙЙЙ', 'one character'), ('admin', 'QwertyUiop', 'commonest'),
                 ('admin', '1234567890', 'commonest'), ('admin', 'йцукенгшщз', 'commonest'),
                 ('ad\u202emin', PASSWORD, 'direction of text'),
                 ('ad\u200bmin', PASSWORD, 'invisible'), ('   ', PASSWORD, 'empty')]
        for name, password, why in cases:
            with self.subTest(name=name, password=password):
                got, _, err = serving.run_server(['--add-user', name, '--admin'], self.folder,
                                                 input_bytes=password.encode() + b'\n')
                self.assertEqual(got, 1, err)
                self.assertIn(why, err)
        got, _, err = serving.run_server(['--add-user', 'admin'], self.folder, input_bytes=b'')
        self.assertEqual(got, 1, err)
        self.assertEqual(self.db.sql('SELECT COUNT(*) FROM accounts'), [['0']])
        serving.add_user(self.folder, 'admin', PASSWORD)
        serving.add_user(self.folder, 'Анна', PASSWORD, admin=False)
        self.assertEqual(self.db.sql('SELECT name, role, disabled FROM accounts ORDER BY name'),
                         [['admin', 'administrator', '0'], ['Анна', 'examiner', '0']])
        [stored, again] = [h for [h] in self.db.sql('SELECT password FROM accounts')]
        self.assertTrue(stored.startswith('$argon2id$'), stored)
        self.assertNotIn(PASSWORD, stored)
        self.assertNotEqual(stored, again)   # a salt of its own each time
        # An account of that name stays as it is.
        got, _, err = serving.run_server(['--add-user', 'admin'], self.folder,
                                         input_bytes=b'another password 12\n')
        self.assertEqual(got, 1, err)
        self.assertIn('already', err)
        self.assertEqual(self.db.sql("SELECT password FROM accounts WHERE name = 'admin'"),
                         [[stored]])

    def test_add_user_at_a_terminal_asks_twice_and_shows_nothing(self):
        def typed(first, second):
            master, slave = pty.openpty()
            p = subprocess.Popen([serving.paths.server, '--add-user', 'admin', '--admin'],
                                 cwd=self.folder, stdin=slave, stdout=slave, stderr=slave)
            os.close(slave)
            seen = b''
            for answer in (first, second):
                while b': ' not in seen.rsplit(b'\n', 1)[-1]:
                    seen += os.read(master, 1024)
                os.write(master, answer.encode() + b'\n')
                seen += os.read(master, 1024)
            status = p.wait(serving.LIMIT)
            try:
                while True:
                    seen += os.read(master, 1024)
            except OSError:
                pass
            os.close(master)
            return status, seen.decode('utf-8', 'replace')

        status, shown = typed(PASSWORD, 'другой пароль')
        self.assertEqual(status, 1)
        self.assertIn('differ', shown)
        self.assertEqual(self.db.sql('SELECT COUNT(*) FROM accounts'), [['0']])
        status, shown = typed(PASSWORD, PASSWORD)
        self.assertEqual(status, 0, shown)
        self.assertEqual(shown.count('Password for admin'), 1, shown)
        self.assertEqual(shown.count('The same again'), 1, shown)
        self.assertNotIn(PASSWORD, shown)
        self.assertEqual(self.sign_in().status, 303)

    def test_a_session_cookie_that_scripts_cannot_read_and_other_sites_cannot_send(self):
        serving.add_user(self.folder, 'admin', PASSWORD)
        # A wrong password and a name of no account are told apart by nothing (three of them,
        # as many as an address may fail before it is slowed).
        for name, password in (('admin', 'неверный пароль'), ('никто', PASSWORD),
                               ('ad\u202emin', PASSWORD)):
            with self.subTest(name=name, password=password):
                wrong = self.sign_in(password, name=name)
                self.assertEqual(wrong.status, 401)
                self.assertEqual(wrong.cookies, [])
                self.assertIn('Неверное имя или пароль', wrong.text())
        self.assertNotIn('неверный пароль', self.server.log())
        self.assertNotIn('никто', self.server.log())
        forged = self.sign_in(origin='http://elsewhere.example')
        self.assertEqual(forged.status, 403)
        self.assertEqual(forged.cookies, [])
        r = self.sign_in(origin='http://127.0.0.1:%d' % self.server.port)
        self.assertEqual((r.status, r.header('Location')), (303, '/examiner/'))
        [cookie] = r.cookies
        parts = [p.strip() for p in cookie.split(';')]
        self.assertRegex(parts[0], r'^qz_session=[0-9a-f]{64}$')
        self.assertIn('HttpOnly', parts)
        self.assertIn('SameSite=Strict', parts)
        self.assertIn('Path=/examiner', parts)
        self.assertNotIn('Secure', parts)   # plain HTTP here; the TLS test sees it set
        token = parts[0].split('=')[1]
        self.assertEqual(self.db.sql("SELECT COUNT(*) FROM sessions WHERE token = '%s'" % token),
                         [['0']])   # the database keeps the token's hash only
        page = self.server.get('/examiner/', {'Cookie': parts[0]})
        self.assertEqual(page.status, 200)
        policy = page.header('Content-Security-Policy')
        self.assertIn("script-src 'self'", policy)
        self.assertIn("frame-ancestors 'none'", policy)
        for bad in ('qz_session=' + '0' * 64, 'qz_session=x', 'other=' + token):
            with self.subTest(bad):
                self.assertEqual(self.server.get('/examiner/sittings.json', {'Cookie': bad}).status,
                                 401)
                self.assertEqual(self.server.get('/examiner/', {'Cookie': bad}).header('Location'),
                                 '/examiner/login')

    def test_signing_out_takes_the_form_token(self):
        serving.add_user(self.folder, 'admin', PASSWORD)
        cookie = self.session()
        page = self.server.get('/examiner/', cookie).text()
        csrf = re.search(r'name="csrf" value="([0-9a-f]{64})"', page).group(1)
        headers = dict(cookie, **{'Content-Type': 'application/x-www-form-urlencoded'})
        self.assertEqual(self.server.post('/examiner/logout', form(csrf='0' * 64), headers).status,
                         403)
        self.assertEqual(self.server.post('/examiner/logout', form(), headers).status, 403)
        cross = dict(headers, Origin='http://elsewhere.example')
        self.assertEqual(self.server.post('/examiner/logout', form(csrf=csrf), cross).status, 403)
        self.assertEqual(self.server.get('/examiner/sittings.json', cookie).status, 200)
        self.assertEqual(self.server.post('/examiner/logout', form(csrf=csrf), headers).status,
                         303)
        self.assertEqual(self.server.get('/examiner/sittings.json', cookie).status, 401)

    def test_the_list_one_sitting_and_the_exports(self):
        serving.add_user(self.folder, 'admin', PASSWORD)
        key = serving.answer_key()
        done, running = new_id(), new_id()
        # One finished with every answer the key's, one running with five of its answers.
        self.server.send(opening(done, name='="=1+1"', group='5А', birth='2012-01-02'))
        for i in range(60):
            self.server.send(answer(done, i, int(key[i]), 2000 + i))
        self.server.send(closing(done))
        self.server.send(opening(running, name='Соколова, "Маша"', group='5А'))
        for i in range(5):
            self.server.send(answer(running, i, 1 if key[i] != '1' else 2))
        cookie = self.session()
        listed = self.server.get('/examiner/sittings.json', cookie).json()['sittings']
        by_id = {s['id']: s for s in listed}
        self.assertEqual(set(by_id), {done, running})
        self.assertEqual((by_id[done]['answered'], by_id[done]['total'], by_id[done]['scores']),
                         (60, 60, [12] * 5))
        self.assertEqual((by_id[running]['answered'], by_id[running]['total'],
                          by_id[running]['running']), (5, 0, True))
        self.assertEqual(by_id[running]['name'], 'Соколова, "Маша"')
        one = self.server.get('/examiner/sitting.json?id=' + done, cookie).json()
        record = one['record']
        self.assertEqual(record['examinee'],
                         {'name': '="=1+1"', 'group': '5А', 'birth': '2012-01-02'})
        self.assertEqual(record['outcome'], 'done')
        self.assertEqual(record['item_set'], {'sha256': serving.item_set(), 'key': key})
        self.assertEqual([a['ms'] for a in record['answers']], [2000 + i for i in range(60)])
        self.assertTrue(all(a['keyed'] for a in record['answers']))
        self.assertEqual(self.server.get('/examiner/sitting.json?id=' + new_id(), cookie).status,
                         404)

        r = self.server.get('/examiner/export.csv', cookie)
        self.assertEqual(r.status, 200)
        self.assertIn('attachment', r.header('Content-Disposition'))
        text = r.body.decode('utf-8-sig')
        rows = list(csv.reader(io.StringIO(text)))
        self.assertEqual(len(rows), 3)
        names = [row[0] for row in rows[1:]]
        self.assertIn('Соколова, "Маша"', names)
        self.assertIn('\'="=1+1"', names)   # not a formula in a spreadsheet
        exported = json.loads(self.server.get('/examiner/export.json', cookie).body)
        self.assertEqual({e['id'] for e in exported}, {done, running})
        self.assertEqual([e for e in exported if e['id'] == done][0], record)
        # Only the sittings begun in the range asked for.
        future = self.server.get('/examiner/export.json?from=%d' % (2 ** 50), cookie)
        self.assertEqual(json.loads(future.body), [])
        self.assertNotIn('Соколова', self.server.log())

    def test_the_list_gives_what_changed_since_it_was_asked(self):
        serving.add_user(self.folder, 'admin', PASSWORD)
        cookie = self.session()
        quiet, answered, ended = new_id(), new_id(), new_id()
        for sid in (quiet, answered, ended):
            self.assertEqual(self.server.send(opening(sid)).status, 200)
        first = self.server.get('/examiner/sittings.json', cookie).json()
        self.assertEqual(len(first['sittings']), 3)
        time.sleep(0.01)
        since = first['now'] + 1   # after every message above was stored
        self.assertEqual(self.server.get('/examiner/sittings.json?since=%d' % since,
                                         cookie).json()['sittings'], [])
        time.sleep(0.01)
        self.assertEqual(self.server.send(answer(answered, 0, 1)).status, 200)
        self.assertEqual(self.server.send(closing(ended, outcome='abandoned')).status, 200)
        changed = self.server.get('/examiner/sittings.json?since=%d' % since, cookie).json()
        by_id = {s['id']: s for s in changed['sittings']}
        self.assertEqual(set(by_id), {answered, ended})
        self.assertEqual((by_id[answered]['answered'], by_id[ended]['running']), (1, False))
        self.assertGreaterEqual(changed['now'], since)

    def test_the_list_comes_in_pages_newest_first_each_sitting_once(self):
        serving.add_user(self.folder, 'admin', PASSWORD)
        cookie = self.session()
        base = int(time.time()) - 3600.5
        starts = {}
        for n in range(25):   # three at a time begun in the same millisecond
            sid = new_id()
            starts[sid] = int((base + n // 3) * 1000)
            self.assertEqual(self.server.send(opening(sid, start=serving.iso(starts[sid] / 1000)))
                             .status, 200)
        wanted = sorted(starts, key=lambda sid: (starts[sid], sid), reverse=True)

        def page(after=None, since=None):
            query = '?limit=10'
            if after:
                query += '&before=%d&before_id=%s' % (starts[after['id']], after['id'])
            if since:
                query += '&since=%d' % since
            return self.server.get('/examiner/sittings.json' + query, cookie).json()

        pages, after = [], None
        while not pages or pages[-1]['more']:
            pages.append(page(after))
            after = pages[-1]['sittings'][-1]
        self.assertEqual([len(p['sittings']) for p in pages], [10, 10, 5])
        self.assertEqual([s['id'] for p in pages for s in p['sittings']], wanted)
        # What changed, asked for by the second page, is what changed from its place back.
        since = pages[-1]['now'] + 1
        time.sleep(0.01)
        for sid in (wanted[3], wanted[13]):
            self.assertEqual(self.server.send(answer(sid, 0, 1)).status, 200)
        changed = page(pages[0]['sittings'][-1], since)
        self.assertEqual(([s['id'] for s in changed['sittings']], changed['more']),
                         ([wanted[13]], False))

    def test_exports_of_many_pieces_keep_every_sitting_once_in_order(self):
        # More sittings than one piece of the stream holds, many of one start time, written
        # straight into the database: the pieces' seams lose and repeat none.
        serving.add_user(self.folder, 'admin', PASSWORD)
        c = sqlite3.connect(os.path.join(self.folder, 'qz.sqlite'))
        ids = sorted(new_id() for _ in range(1234))
        starts = {sid: 1700000000000 + (n // 7) * 1000 for n, sid in enumerate(ids)}
        for sid in ids:
            c.execute('INSERT INTO sittings (id, name, group_name, birth, items, answer_key,'
                      ' program, version, started, ended, outcome)'
                      ' VALUES (?, ?, \'7А\', \'\', ?, ?, \'qz-page\', \'1.0.0\', ?, 0,'
                      ' \'running\')',
                      (sid, 'У' + sid[:4], serving.item_set(), serving.answer_key(), starts[sid]))
            c.execute('INSERT INTO answers (sitting, item, choice, ms, keyed)'
                      ' VALUES (?, 0, 3, 1000, 0)', (sid,))
        serving.recount(c)
        c.commit()
        c.close()
        wanted = sorted(ids, key=lambda sid: (starts[sid], sid))
        cookie = self.session()
        r = self.server.get('/examiner/export.csv?from=0', cookie)
        self.assertEqual(r.header('Transfer-Encoding'), 'chunked')
        rows = list(csv.reader(io.StringIO(r.body.decode('utf-8-sig'))))
        self.assertEqual([row[-1] for row in rows[1:]], wanted)
        self.assertTrue(all(row[rows[0].index('A1')] == '3' for row in rows[1:]))
        # The export's row of the audit log names every sitting of every piece.
        self.assertEqual(self.db.sql("SELECT COUNT(DISTINCT s.sitting) FROM audit a JOIN"
                                     " audit_sittings s ON s.entry = a.id"
                                     " WHERE a.action = 'export'"), [['1234']])
        exported = json.loads(self.server.get('/examiner/export.json?from=0', cookie).body)
        self.assertEqual([e['id'] for e in exported], wanted)


if __name__ == '__main__':
    serving.main()
