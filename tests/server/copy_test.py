"""qz-server --copy-to: a school's SQLite into the town's PostgreSQL. The copy holds every
sitting and answer as the SQLite does, the accounts with their passwords, each sitting's
owner, the refusals and the audit log; run again it adds only what is new there (answers and
ends that came since, rows of the log), and killed halfway and run again it leaves every row
once. An account of the same name that is another's stops it before it copies anything, and
is copied under a new name when told; the examiners sign in on the town's server and find
their own sittings."""
import os
import random
import signal
import sqlite3
import subprocess
import tempfile
import time
import unittest

import serving
from accounts_test import PASSWORD, Visitor

postgres = None
SITTINGS = 3000
AUDITED = 20000   # rows of the audit log: many pieces of the copy, to be cut among
OWNERS = ('Анна', 'Борис', '')
COLUMNS = ('id, name, group_name, birth, items, answer_key, program, version, started, ended,'
           ' outcome')


setUpModule, tearDownModule = serving.module_cluster(globals())


class Copy(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix='qz_copy_')
        self.database = os.path.join(self.folder, 'qz.sqlite')
        # The schema as a server makes it, and its accounts with their passwords' hashes.
        serving.add_user(self.folder, 'admin', PASSWORD)
        for name in OWNERS[:2]:
            serving.add_user(self.folder, name, PASSWORD + name, admin=False)
        # A school's year: sittings done, abandoned and still running, some with an answer
        # missing in the middle (on its way when the class ended).
        rng = random.Random(7)
        c = sqlite3.connect(self.database)
        key, items = serving.answer_key(), serving.item_set()
        for n in range(SITTINGS):
            sid = serving.new_id()
            how = rng.choice(['done', 'abandoned', 'running'])
            given = [i for i in range(60 if how == 'done' else rng.randrange(60))
                     if how == 'done' or rng.random() > 0.05]
            c.execute('INSERT INTO sittings (%s) VALUES (?,?,?,?,?,?,?,?,?,?,?)' % COLUMNS,
                      (sid, 'Ученик %d «O\'Neil»' % n, '7%s' % 'АБВ'[n % 3], '', items, key,
                       'qz-page', '1.0.0', 1700000000000 + n * 60000,
                       0 if how == 'running' else 1700000000000 + n * 60000 + 1200000, how))
            c.executemany('INSERT INTO answers (sitting, item, choice, ms, keyed) VALUES'
                          ' (?,?,?,?,0)', [(sid, i, rng.randint(1, 6), rng.randint(300, 9000))
                                           for i in given])
        serving.recount(c)
        # Whose each is, what was refused, and a log of views of them.
        ids = [row[0] for row in c.execute('SELECT id FROM sittings ORDER BY started')]
        c.executemany("INSERT INTO classes (code, owner, group_name, day, opens, closes)"
                      " VALUES (?, ?, '7А', '2023-11-14', 1, 2)",
                      [('CLASS%05d' % n, owner) for n, owner in enumerate(OWNERS)])
        c.executemany('UPDATE sittings SET owner = ?, class = ? WHERE id = ?',
                      [(OWNERS[n % 3], 'CLASS%05d' % (n % 3), sid) for n, sid in enumerate(ids)])
        c.executemany('INSERT INTO deleted (id, at) VALUES (?, 3)',
                      [(serving.new_id(),) for _ in range(2)])
        c.execute("UPDATE accounts SET disabled = 1 WHERE name = 'Борис'")
        c.executemany('INSERT INTO refusals (sitting, name, group_name, started, reason,'
                      " refused, owner) VALUES (?, 'Ученик', '7А', 1, 'late', 2, ?)",
                      [(serving.new_id(), owner) for owner in OWNERS])
        c.executemany("INSERT INTO audit (id, at, account, address, action, detail) VALUES"
                      " (?, ?, ?, '10.0.0.1', 'view', '')",
                      [('%032x' % n, 1700000000000 + n, OWNERS[n % 3]) for n in range(AUDITED)])
        c.executemany('INSERT INTO audit_sittings (entry, sitting) VALUES (?, ?)',
                      [('%032x' % n, ids[n % SITTINGS]) for n in range(AUDITED)])
        c.commit()
        c.close()
        self.source = serving.SqliteFile(self.database)

    def copy(self, url, wait=True, more=()):
        p = subprocess.Popen([serving.paths.server, '--database', self.database, '--copy-to',
                              url] + list(more), stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if not wait:
            return p
        out, err = p.communicate(timeout=serving.LIMIT * 4)
        self.assertEqual(p.returncode, 0, err)
        return err.decode()

    def count(self, name, table='sittings'):
        """The rows copied so far; 0 before the copy has made the schema."""
        try:
            return int(postgres.sql('SELECT COUNT(*) FROM ' + table, name)[0][0])
        except subprocess.CalledProcessError:
            return 0

    def same(self, name):
        query = ('SELECT %s, owner, class FROM sittings ORDER BY id' % COLUMNS,
                 'SELECT * FROM classes ORDER BY code', 'SELECT * FROM deleted ORDER BY id',
                 'SELECT sitting, item, choice, ms FROM answers ORDER BY sitting, item',
                 'SELECT name, role, password, disabled FROM accounts ORDER BY name',
                 'SELECT * FROM refusals ORDER BY sitting',
                 'SELECT id, at, account, address, action, detail FROM audit ORDER BY id',
                 'SELECT entry, sitting FROM audit_sittings ORDER BY entry, sitting')
        for q in query:
            self.assertEqual(postgres.sql(q, name), self.source.sql(q), q)
        # Each sitting's count of its answers, which the examiner's list reads, is the copy's.
        self.assertEqual(postgres.sql('SELECT id, answered FROM sittings ORDER BY id', name),
                         self.source.sql('SELECT s.id, COUNT(a.item) FROM sittings s LEFT JOIN'
                                         ' answers a ON a.sitting = s.id GROUP BY s.id'
                                         ' ORDER BY s.id'))

    def test_copied_twice_every_sitting_once_and_what_came_since(self):
        url = postgres.create('twice')
        self.assertIn('%d sittings and' % SITTINGS, self.copy(url))
        self.same('twice')
        # Since then a running sitting got an answer and its end, and the log a row.
        sid, = self.source.sql("SELECT id FROM sittings WHERE outcome = 'running' LIMIT 1")[0]
        c = sqlite3.connect(self.database)
        c.execute('DELETE FROM answers WHERE sitting = ? AND item = 59', (sid,))
        c.execute('INSERT INTO answers (sitting, item, choice, ms, keyed)'
                  ' VALUES (?, 59, 2, 777, 0)', (sid,))
        c.execute("UPDATE sittings SET outcome = 'done', ended = started + 1 WHERE id = ?",
                  (sid,))
        serving.recount(c)
        c.execute("INSERT INTO audit (id, at, account, address, action, detail) VALUES"
                  " ('late', 1800000000000, 'Анна', '10.0.0.2', 'export', 'csv')")
        c.commit()
        c.close()
        told = self.copy(url)
        self.assertIn(': 0 sittings and 1 answers new', told)
        self.assertIn('accounts: 0 of 3 new', told)
        self.assertIn('audit: 1 of %d new' % (AUDITED + 1), told)
        self.same('twice')

        # On the town's server each examiner signs in with her own password, and finds her
        # own sittings; a disabled account stays disabled.
        server = serving.Server(self.folder, database=url).start()
        try:
            anna = Visitor.signed_in(server, 'Анна', PASSWORD + 'Анна')
            shown = {s['id'] for s in anna.get('/examiner/sittings.json?from=0')
                     .json()['sittings']}
            self.assertEqual(shown, {sid for [sid] in self.source.sql(
                "SELECT id FROM sittings WHERE owner = 'Анна'")})
            r = server.post('/examiner/login', serving.form(name='Борис',
                                                            password=PASSWORD + 'Борис'),
                            {'Content-Type': 'application/x-www-form-urlencoded'})
            self.assertEqual(r.status, 401)
        finally:
            self.assertEqual(server.stop(), 0)

    def test_killed_halfway_and_run_again(self):
        # Cut short among the sittings, and among the rows of the log.
        for table in ('sittings', 'audit'):
            with self.subTest(table=table):
                url = postgres.create('killed_' + table)
                p = self.copy(url, wait=False)
                deadline = time.time() + serving.LIMIT
                while self.count('killed_' + table, table) == 0:
                    self.assertLess(time.time(), deadline)
                    time.sleep(0.002)
                p.send_signal(signal.SIGKILL)
                p.communicate()
                self.assertLess(self.count('killed_' + table, table),
                                {'sittings': SITTINGS, 'audit': AUDITED}[table])
                self.copy(url)
                self.same('killed_' + table)

    def test_an_account_of_that_name_that_is_another_s(self):
        url = postgres.create('another')
        town = tempfile.mkdtemp(prefix='qz_town_')
        serving.add_user(town, 'Анна', 'пароль другой Анны', admin=False, database=url)
        # Refused, and nothing copied: the name is another's there, or the new name one of
        # the school's, or the account renamed none of its.
        refused = [((), 6, 'another account named "Анна" there'),
                   (('--rename', 'Анна', 'Борис'), 6, 'another account has that name'),
                   (('--rename', 'Никто', 'Анна 2'), 6, 'no account "Никто"'),
                   (('--rename', 'Анна', 'А\u202eнна'), 2, 'not an account\'s name')]
        for more, status, why in refused:
            with self.subTest(more=more):
                p = self.copy(url, wait=False, more=more)
                _, err = p.communicate(timeout=serving.LIMIT * 4)
                self.assertEqual(p.returncode, status)
                self.assertIn(why, err.decode())
                self.assertEqual(self.count('another'), 0)
                self.assertEqual(postgres.sql('SELECT name FROM accounts', 'another'),
                                 [['Анна']])
        # Copied as "Анна, школа 5": her account, her sittings and her rows of the log, and
        # so again; she signs in under it with her password.
        renamed = ('--rename', ' Анна ', 'Анна, школа 5')
        for _ in range(2):
            self.copy(url, more=renamed)
        self.assertEqual(postgres.sql('SELECT name FROM accounts ORDER BY name', 'another'),
                         [['admin'], ['Анна'], ['Анна, школа 5'], ['Борис']])
        for table, column in (('sittings', 'owner'), ('audit', 'account'),
                              ('refusals', 'owner')):
            query = 'SELECT %s, COUNT(*) FROM %s GROUP BY %s ORDER BY %s' % ((column,) + (
                table, column, column))
            self.assertEqual(postgres.sql(query, 'another'),
                             [[n.replace('Анна', 'Анна, школа 5'), c]
                              for n, c in self.source.sql(query)], table)
        server = serving.Server(self.folder, database=url).start()
        try:
            anna = Visitor.signed_in(server, 'Анна, школа 5', PASSWORD + 'Анна')
            shown = anna.get('/examiner/sittings.json?from=0').json()['sittings']
            self.assertEqual(len(shown), SITTINGS // 3)
        finally:
            self.assertEqual(server.stop(), 0)

    def test_a_database_it_cannot_reach(self):
        url = 'postgresql://qz@/nowhere?host=%s&connect_timeout=2' % postgres.root
        p = self.copy(url, wait=False)
        _, err = p.communicate(timeout=serving.LIMIT)
        self.assertEqual(p.returncode, 4)
        self.assertIn('cannot use the database', err.decode())


if __name__ == '__main__':
    serving.main()
