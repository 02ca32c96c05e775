"""Accounts and roles on qz-server's examiner's pages: every route against every kind of
visitor as one table; an examiner reads only the sittings that are the account's own; the
administrator adds, disables and resets examiners, which ends their sessions; an account
changes its own password, which ends its other sessions; names and passwords the pages
refuse; forms from other sites; names with markup and right-to-left text; and a database of
the one password of old brought over to an administrator, in SQLite and in PostgreSQL."""
import hashlib
import json
import os
import re
import sqlite3
import tempfile
import unittest

import serving
from serving import new_id, opening

PASSWORD = 'синий карандаш 42'
NEW = 'зелёная ручка 17'
FORM = {'Content-Type': 'application/x-www-form-urlencoded'}


setUpModule, tearDownModule = serving.module_cluster(globals())


class Visitor:
    """A browser of the examiner's pages: its cookie and the form token its pages carry."""

    def __init__(self, server, cookie='', csrf='0' * 64):
        self.server, self.cookie, self.csrf = server, cookie, csrf

    @classmethod
    def signed_in(cls, server, name, password=PASSWORD):
        r = server.post('/examiner/login', serving.form(name=name, password=password), FORM)
        assert r.status == 303, (name, r.status, r.text())
        v = cls(server, r.cookies[0].split(';')[0])
        page = v.get('/examiner/').text()
        v.csrf = re.search(r'name="csrf" value="([0-9a-f]{64})"', page).group(1)
        return v

    def token(self):
        return self.cookie.split('=', 1)[1]

    def headers(self, **more):
        return dict({'Cookie': self.cookie} if self.cookie else {}, **more)

    def get(self, path):
        return self.server.get(path, self.headers())

    def post(self, path, origin=None, csrf=None, **fields):
        fields['csrf'] = self.csrf if csrf is None else csrf
        extra = {'Origin': origin} if origin else {}
        return self.server.post(path, serving.form(**fields), self.headers(**FORM, **extra))


class Accounts(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix='qz_accounts_')
        self.db = serving.SqliteFile(os.path.join(self.folder, 'qz.sqlite'))
        serving.add_user(self.folder, 'admin', PASSWORD)
        self.server = serving.Server(self.folder).start()
        self.admin = Visitor.signed_in(self.server, 'admin')

    def tearDown(self):
        self.assertEqual(self.server.stop(), 0)

    def write(self, sql, *args):
        c = sqlite3.connect(self.db.path)
        c.execute(sql, args)
        c.commit()
        c.close()

    def add(self, name, password=PASSWORD):
        return self.admin.post('/examiner/accounts/add', name=name, password=password)

    def accounts(self):
        r = self.admin.get('/examiner/accounts.json')
        self.assertEqual(r.status, 200)
        return {a['name']: a for a in r.json()['accounts']}

    def test_every_route_against_every_visitor(self):
        for name in ('Анна', 'Борис', 'Отключённый', 'Просроченный', 'Цель'):
            self.assertEqual(self.add(name).status, 200, name)
        anna, boris = (Visitor.signed_in(self.server, n) for n in ('Анна', 'Борис'))
        disabled = Visitor.signed_in(self.server, 'Отключённый')
        expired = Visitor.signed_in(self.server, 'Просроченный')
        self.assertEqual(self.admin.post('/examiner/accounts/disable', name='Отключённый',
                                         disabled='1').status, 200)
        self.write('UPDATE sessions SET expires = 1 WHERE token = ?',
                   hashlib.blake2b(expired.token().encode(), digest_size=32).hexdigest())
        # Anna's sitting, opened in her class session, and one of no examiner's, which only
        # the administrator reads; and Boris's session, which only he and the administrator
        # may end.
        r = anna.post('/examiner/classes/open', group='7Б')
        self.assertEqual(r.status, 200)
        her_code = r.json()['code']
        boris_code = boris.post('/examiner/classes/open', group='8А').json()['code']
        hers, nobodys, doomed = new_id(), new_id(), new_id()
        for sid, code in ((hers, her_code), (nobodys, serving.CODE), (doomed, her_code)):
            self.assertEqual(self.server.send(opening(sid, name='Ученик ' + sid[:4]),
                                              code=code).status, 200)

        visitors = [('no account', Visitor(self.server)), ('the owner', anna),
                    ('another examiner', boris), ('the administrator', self.admin),
                    ('a disabled account', disabled), ('an expired cookie', expired)]
        page, data, admin_page, admin_data = ([303, 200, 200, 200, 303, 303],
                                              [401, 200, 200, 200, 401, 401],
                                              [303, 403, 403, 200, 303, 303],
                                              [401, 403, 403, 200, 401, 401])
        # (method, path, fields, statuses by visitor, and which of the sittings each sees)
        routes = [
            ('GET', '/examiner/', {}, page, None),
            ('GET', '/examiner/sittings.json', {}, data,
             [None, {hers}, set(), {hers, nobodys}, None, None]),
            ('GET', '/examiner/sitting?id=' + hers, {}, page, None),
            ('GET', '/examiner/sitting.json?id=' + hers, {}, [401, 200, 404, 200, 401, 401],
             [None, {hers}, set(), {hers}, None, None]),
            ('GET', '/examiner/sitting.json?id=' + nobodys, {}, [401, 404, 404, 200, 401, 401],
             [None, set(), set(), {nobodys}, None, None]),
            ('GET', '/examiner/export.csv', {}, page,
             [None, {hers}, set(), {hers, nobodys}, None, None]),
            ('GET', '/examiner/export.json', {}, page,
             [None, {hers}, set(), {hers, nobodys}, None, None]),
            ('GET', '/examiner/analysis', {}, page, None),
            ('GET', '/examiner/analysis/norms.csv?norms_version=1', {}, page, None),
            ('GET', '/examiner/accounts', {}, admin_page, None),
            ('GET', '/examiner/accounts.json', {}, admin_data, None),
            ('GET', '/examiner/audit', {}, admin_page, None),
            ('GET', '/examiner/audit.json', {}, admin_data, None),
            ('GET', '/examiner/audit.csv', {}, admin_page, None),
            ('POST', '/examiner/accounts/add', {'name': 'Новый', 'password': PASSWORD},
             admin_data, None),
            ('POST', '/examiner/accounts/reset', {'name': 'Цель', 'password': 'новый пароль 1'},
             admin_data, None),
            ('POST', '/examiner/accounts/disable', {'name': 'Цель', 'disabled': '1'},
             admin_data, None),
            ('GET', '/examiner/classes.json', {}, data,
             [None, {her_code}, {boris_code}, {her_code, boris_code, serving.CODE}, None, None]),
            ('POST', '/examiner/classes/open', {'group': '9В'}, data, None),
            ('POST', '/examiner/pace', {'session': her_code, 'action': 'limit', 'minutes': '5'},
             [401, 200, 404, 200, 401, 401], None),
            ('POST', '/examiner/classes/end', {'code': boris_code},
             [401, 404, 200, 404, 401, 401], None),
            ('GET', '/examiner/examinee.json?id=' + hers, {}, [303, 200, 404, 200, 303, 303],
             [None, {hers}, set(), {hers}, None, None]),
            ('GET', '/examiner/keeping.json', {}, admin_data, None),
            ('POST', '/examiner/keeping', {'days': '0'}, admin_data, None),
            ('POST', '/examiner/delete', {'id': doomed}, [401, 200, 404, 404, 401, 401], None),
            ('GET', '/examiner/password', {}, page, None),
            # Each account's own password: a wrong current one changes nothing, the right one
            # changes it and keeps the session that changed it.
            ('POST', '/examiner/password',
             {'current': 'не тот пароль 1', 'password': NEW, 'again': NEW},
             [303, 403, 403, 403, 303, 303], None),
            ('POST', '/examiner/password', {'current': PASSWORD, 'password': NEW, 'again': NEW},
             page, None),
            ('GET', '/examiner/sittings.json', {}, data, None),
            ('POST', '/examiner/logout', {}, [303, 303, 303, 303, 303, 303], None),
        ]
        # Ending a session's sittings ends only those the account may read: Anna her two,
        # Boris none of hers, the administrator the one of no examiner's.
        for k, (who, v) in enumerate(visitors[:4]):
            with self.subTest(path='/examiner/pace', visitor=who):
                code = serving.CODE if k == 3 else her_code
                r = v.post('/examiner/pace', session=code, action='end')
                self.assertEqual(r.status, [401, 200, 200, 200][k])
                if k:
                    self.assertEqual(r.json()['changed'], [None, 2, 0, 1][k])
        for method, path, fields, statuses, sees in routes:
            for k, (who, v) in enumerate(visitors):
                with self.subTest(path=path, visitor=who):
                    r = v.get(path) if method == 'GET' else v.post(path, **fields)
                    self.assertEqual(r.status, statuses[k])
                    if r.status == 303:
                        self.assertEqual(r.header('Location'), '/examiner/login')
                    if sees and sees[k] is not None:
                        shown = (hers, nobodys, her_code, boris_code, serving.CODE)
                        self.assertEqual({s for s in shown if s in r.text()}, sees[k])
        self.assertEqual(self.db.sql("SELECT COUNT(*) FROM accounts WHERE name = 'Новый'"),
                         [['1']])   # added once, by the administrator alone
        # Each visitor's session is ended by its sign-out.
        self.assertEqual(self.db.sql('SELECT COUNT(*) FROM sessions WHERE expires > 1'), [['0']])

    def test_the_administrator_adds_disables_and_resets_examiners(self):
        self.assertEqual(self.add('Анна').status, 200)
        r = self.add('Анна', 'другой пароль 12')
        self.assertEqual(r.status, 409)
        self.assertIn('уже есть', r.json()['error'])
        anna = Visitor.signed_in(self.server, 'Анна')
        again = Visitor.signed_in(self.server, 'Анна')
        self.assertEqual(anna.get('/examiner/sittings.json').status, 200)

        # Disabling ends every session of hers at once, and she cannot sign in again.
        r = self.admin.post('/examiner/accounts/disable', name='Анна', disabled='1')
        self.assertEqual(r.status, 200)
        self.assertTrue(self.accounts()['Анна']['disabled'])
        for v in (anna, again):
            self.assertEqual(v.get('/examiner/sittings.json').status, 401)
        r = self.server.post('/examiner/login', serving.form(name='Анна', password=PASSWORD),
                             FORM)
        self.assertEqual((r.status, r.cookies), (401, []))
        self.assertIn('отключена', r.text())
        self.assertEqual(self.db.sql("SELECT COUNT(*) FROM sessions WHERE account = 'Анна'"),
                         [['0']])
        self.assertEqual(self.admin.post('/examiner/accounts/disable', name='Анна',
                                         disabled='0').status, 200)
        anna = Visitor.signed_in(self.server, 'Анна')

        # A new password ends her sessions too; the old one no longer signs in.
        r = self.admin.post('/examiner/accounts/reset', name='Анна', password='новый пароль 12')
        self.assertEqual(r.status, 200)
        self.assertEqual(anna.get('/examiner/sittings.json').status, 401)
        r = self.server.post('/examiner/login', serving.form(name='Анна', password=PASSWORD),
                             FORM)
        self.assertEqual(r.status, 401)
        Visitor.signed_in(self.server, 'Анна', 'новый пароль 12')

        # The pages change examiners only: an administrator's account, or none, is not theirs.
        for path, fields in (('/examiner/accounts/disable', {'disabled': '1'}),
                             ('/examiner/accounts/reset', {'password': 'новый пароль 12'})):
            for name in ('admin', 'Никто'):
                with self.subTest(path=path, name=name):
                    self.assertEqual(self.admin.post(path, name=name, **fields).status, 404)
        self.assertFalse(self.accounts()['admin']['disabled'])
        self.assertEqual(self.admin.get('/examiner/sittings.json').status, 200)

    def test_an_account_changes_its_own_password(self):
        self.assertEqual(self.add('Анна').status, 200)
        anna, elsewhere = (Visitor.signed_in(self.server, 'Анна') for _ in range(2))
        page = anna.get('/examiner/password')
        self.assertIn('name="csrf" value="%s"' % anna.csrf, page.text())
        refused = [({'current': PASSWORD, 'password': NEW, 'again': NEW + '!'}, 400,
                    'не совпадают'),
                   ({'current': PASSWORD, 'password': '12345678', 'again': '12345678'}, 400,
                    'не меньше 10'),
                   ({'current': 'не тот пароль 1', 'password': NEW, 'again': NEW}, 403,
                    'неверно')]
        for fields, status, why in refused:
            with self.subTest(why=why):
                r = anna.post('/examiner/password', **fields)
                self.assertEqual(r.status, status)
                self.assertIn(why, r.text())
                self.assertEqual(elsewhere.get('/examiner/sittings.json').status, 200)
        r = anna.post('/examiner/password', current=PASSWORD, password=NEW, again=NEW)
        self.assertEqual(r.status, 200)
        self.assertIn('Пароль изменён', r.text())
        # Every other session of hers ends; this one stays; only the new password signs in.
        self.assertEqual(elsewhere.get('/examiner/sittings.json').status, 401)
        self.assertEqual(anna.get('/examiner/sittings.json').status, 200)
        r = self.server.post('/examiner/login', serving.form(name='Анна', password=PASSWORD),
                             FORM)
        self.assertEqual(r.status, 401)
        Visitor.signed_in(self.server, 'Анна', NEW)
        # Guesses at the current password through an open session are slowed as sign-ins.
        statuses = [anna.post('/examiner/password', current='догадка %d' % n, password=NEW,
                              again=NEW).status for n in range(5)]
        self.assertEqual(statuses, [403] * 4 + [429])
        rows = self.db.sql("SELECT action, detail FROM audit WHERE account = 'Анна'"
                           " AND action LIKE 'password%' ORDER BY at")
        self.assertEqual(rows, [['password-change-failed', 'wrong password'],
                                ['password-changed', '']] +
                         [['password-change-failed', 'wrong password']] * 4)

    def test_names_and_passwords_the_pages_refuse_and_names_kept_in_nfc(self):
        refused = [
            ('Ан\u202eна', PASSWORD, 'направление'), ('Ан\u2066на', PASSWORD, 'направление'),
            ('Ан\u200fна', PASSWORD, 'направление'), ('Ан\u200bна', PASSWORD, 'невидимые'),
            ('Ан\u200dна', PASSWORD, 'невидимые'), ('Ан\ufeffна', PASSWORD, 'невидимые'),
            ('Ан\u00adна', PASSWORD, 'невидимые'), ('Ан\nна', PASSWORD, 'управляющие'),
            ('Ан\tна', PASSWORD, 'управляющие'), (' \u3000 ', PASSWORD, 'пустым'),
            ('я' * 65, PASSWORD, 'длинное'),
            ('Анна', '12345678', 'не меньше 10'), ('Анна', ' ' * 10, 'одного'),
            ('Анна', '1234567890', 'частых'), ('Анна', 'Password123', 'частых'),
            ('Анна', 'ЙЦУКЕНГШЩЗ', 'частых'), ('Анна', 'x' * 1025, 'длинный'),
        ]
        for name, password, why in refused:
            with self.subTest(name=name, password=password[:12]):
                r = self.add(name, password)
                self.assertEqual(r.status, 400)
                self.assertIn(why, r.json()['error'])
        self.assertEqual(set(self.accounts()), {'admin'})
        # Decomposed letters are kept composed, and the spaces around a name go: the same
        # name typed either way is one account, and signs in either way.
        decomposed = 'Йо\u0308ран'.replace('Й', '\u0418\u0306')
        self.assertEqual(self.add('  ' + decomposed + ' ').status, 200)
        self.assertEqual(self.add('Йӧран').status, 409)
        self.assertEqual(set(self.accounts()), {'admin', 'Йӧран'})
        Visitor.signed_in(self.server, decomposed)
        Visitor.signed_in(self.server, 'Йӧран')

    def test_forms_from_other_sites_change_nothing(self):
        self.assertEqual(self.add('Анна').status, 200)
        sid = new_id()
        self.assertEqual(self.server.send(opening(sid)).status, 200)
        own = 'http://127.0.0.1:%d' % self.server.port
        posts = [('/examiner/accounts/add', {'name': 'Чужой', 'password': PASSWORD}),
                 ('/examiner/password', {'current': PASSWORD, 'password': NEW, 'again': NEW}),
                 ('/examiner/accounts/reset', {'name': 'Анна', 'password': 'чужой пароль 1'}),
                 ('/examiner/accounts/disable', {'name': 'Анна', 'disabled': '1'}),
                 ('/examiner/classes/open', {'group': 'Чужой'}),
                 ('/examiner/classes/end', {'code': serving.CODE}),
                 ('/examiner/pace', {'session': serving.CODE, 'action': 'limit',
                                     'minutes': '1'}),
                 ('/examiner/delete', {'id': sid}),
                 ('/examiner/delete', {'id': sid, 'examinee': '1'}),
                 ('/examiner/keeping', {'days': '1'}),
                 ('/examiner/logout', {})]
        forged = [('another origin', 'http://elsewhere.example', None),
                  ('an origin of another scheme', 'https://127.0.0.1:%d' % self.server.port,
                   '0' * 64),
                  ('no form token', own, ''), ('another session\'s token', own, '0' * 64)]
        for path, fields in posts:
            for what, origin, csrf in forged:
                with self.subTest(path=path, forged=what):
                    r = self.admin.post(path, origin=origin, csrf=csrf, **fields)
                    self.assertEqual(r.status, 403)
        self.assertEqual(set(self.accounts()), {'admin', 'Анна'})
        self.assertFalse(self.accounts()['Анна']['disabled'])
        self.assertEqual(self.db.sql('SELECT code, ended, limit_ms FROM classes'),
                         [[serving.CODE, '0', '0']])
        self.assertEqual(self.db.sql('SELECT id FROM sittings'), [[sid]])
        self.assertEqual(self.db.sql('SELECT COUNT(*) FROM settings'), [['0']])
        Visitor.signed_in(self.server, 'Анна')
        Visitor.signed_in(self.server, 'admin')
        self.assertEqual(self.admin.post('/examiner/accounts/disable', origin=own, name='Анна',
                                         disabled='1').status, 200)

    def test_markup_and_right_to_left_names_are_text_on_every_page(self):
        name = '<b>Анна</b> & "שלום" <script>x()</script>'
        self.assertEqual(self.add(name).status, 200)
        self.assertEqual(json.loads(self.admin.get('/examiner/accounts.json').body)
                         ['accounts'][0]['name'], name)
        anna = Visitor.signed_in(self.server, name)
        shown = ('<bdi>&lt;b&gt;Анна&lt;/b&gt; &amp; &quot;שלום&quot; '
                 '&lt;script&gt;x()&lt;/script&gt;</bdi>')
        for v, paths in ((anna, ('/examiner/', '/examiner/sitting?id=x', '/examiner/analysis')),
                         (self.admin, ('/examiner/accounts',))):
            for path in paths:
                with self.subTest(path=path):
                    r = v.get(path)
                    self.assertEqual(r.status, 200)
                    text = r.text()
                    self.assertNotIn('<b>Анна', text)
                    self.assertNotIn('<script>x()', text)
                    if v is anna:
                        self.assertIn(shown, text)
                        self.assertIn('data-role="examiner"', text)


# The tables of schema version 3, as the server of the one password left them.
VERSION_3 = [
    'CREATE TABLE sittings (id TEXT PRIMARY KEY, name TEXT NOT NULL, group_name TEXT NOT NULL,'
    ' birth TEXT NOT NULL, items TEXT NOT NULL, answer_key TEXT NOT NULL, program TEXT NOT NULL,'
    ' version TEXT NOT NULL, started BIGINT NOT NULL, ended BIGINT NOT NULL,'
    ' outcome TEXT NOT NULL, changed BIGINT NOT NULL DEFAULT 0)',
    'CREATE INDEX sittings_start_id ON sittings (started, id)',
    'CREATE INDEX sittings_changed ON sittings (changed)',
    'CREATE TABLE answers (sitting TEXT NOT NULL REFERENCES sittings (id),'
    ' item INTEGER NOT NULL, choice INTEGER NOT NULL, ms BIGINT NOT NULL,'
    ' keyed INTEGER NOT NULL, stored BIGINT NOT NULL DEFAULT 0, PRIMARY KEY (sitting, item))',
    'CREATE INDEX answers_stored ON answers (stored)',
    'CREATE TABLE settings (name TEXT PRIMARY KEY, value TEXT NOT NULL)',
    'CREATE TABLE sessions (token TEXT PRIMARY KEY, csrf TEXT NOT NULL, expires BIGINT NOT NULL)',
    'CREATE TABLE refusals (sitting TEXT PRIMARY KEY, name TEXT NOT NULL,'
    ' group_name TEXT NOT NULL, started BIGINT NOT NULL, reason TEXT NOT NULL,'
    ' refused BIGINT NOT NULL)',
    'CREATE TABLE qz_schema (version INTEGER NOT NULL)',
    'INSERT INTO qz_schema (version) VALUES (3)',
]


class OnePasswordOfOld(unittest.TestCase):
    """The one password of a database of version 3 becomes the administrator "admin": it signs
    in with that password, the sessions of old end, and the sittings stay."""

    def migrated(self, run_sql, database, folder):
        # The hash of a password as --add-user makes it, taken from a database of its own.
        scratch = tempfile.mkdtemp(prefix='qz_hash_')
        serving.add_user(scratch, 'x', PASSWORD)
        [[hash_]] = serving.SqliteFile(os.path.join(scratch, 'qz.sqlite')).sql(
            'SELECT password FROM accounts')
        sid = new_id()
        for sql in VERSION_3 + [
                "INSERT INTO settings (name, value) VALUES ('password', '%s')" % hash_,
                "INSERT INTO sessions (token, csrf, expires) VALUES ('%s', 'c', %d)"
                % ('a' * 64, 2 ** 50),
                "INSERT INTO sittings (id, name, group_name, birth, items, answer_key, program,"
                " version, started, ended, outcome) VALUES ('%s', 'Ученик', '5А', '', 'i', 'k',"
                " 'qz-page', '1.0.0', 1, 0, 'running')" % sid]:
            run_sql(sql)
        server = serving.Server(folder, database=database).start()
        try:
            self.assertEqual(server.get('/examiner/', {'Cookie': 'qz_session=' + 'a' * 64})
                             .header('Location'), '/examiner/login')
            admin = Visitor.signed_in(server, 'admin')
            self.assertIn('data-role="administrator"', admin.get('/examiner/').text())
            self.assertEqual([s['id'] for s in admin.get('/examiner/sittings.json?from=0')
                              .json()['sittings']], [sid])
        finally:
            self.assertEqual(server.stop(), 0)
        return sid

    def test_sqlite(self):
        folder = tempfile.mkdtemp(prefix='qz_migrate_')
        path = os.path.join(folder, 'qz.sqlite')

        def run_sql(sql):
            c = sqlite3.connect(path)
            c.execute(sql)
            c.commit()
            c.close()
        self.migrated(run_sql, None, folder)
        db = serving.SqliteFile(path)
        self.assertEqual(db.sql('SELECT name, role FROM accounts'), [['admin', 'administrator']])
        self.assertEqual(db.sql("SELECT COUNT(*) FROM settings WHERE name = 'password'"),
                         [['0']])

    def test_postgresql(self):
        url = postgres.create('migrated')
        folder = tempfile.mkdtemp(prefix='qz_migrate_pg_')
        self.migrated(lambda sql: postgres.sql(sql, 'migrated'), url, folder)
        self.assertEqual(postgres.sql('SELECT name, role FROM accounts', 'migrated'),
                         [['admin', 'administrator']])
        self.assertEqual(postgres.sql("SELECT COUNT(*) FROM settings WHERE name = 'password'",
                                      'migrated'), [['0']])


if __name__ == '__main__':
    serving.main()
