"""The end of what qz-server keeps: a sitting, or every sitting of an examinee, deleted by
whoever may read them, which stay deleted while their pages still send them; an examinee's
export; the keeping period's purge during a class, at once and at the next start; and the
database's files readable by the server's user alone, whatever its umask."""
import os
import sqlite3
import stat
import tempfile
import time
import unittest

import serving
from serving import answer, new_id, opening
from accounts_test import PASSWORD, Visitor

DAY_MS = 86400000


class Lifecycle(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix='qz_lifecycle_')
        self.db = serving.SqliteFile(os.path.join(self.folder, 'qz.sqlite'))
        for name, admin in (('admin', True), ('Анна', False), ('Борис', False)):
            serving.add_user(self.folder, name, PASSWORD, admin)
        self.server = serving.Server(self.folder).start()
        self.addCleanup(self.server.stop)
        self.anna, self.boris, self.admin = (Visitor.signed_in(self.server, n)
                                             for n in ('Анна', 'Борис', 'admin'))
        self.code = self.anna.post('/examiner/classes/open', group='5А').json()['code']

    def begun(self, name='Иванов Пётр', birth='2012-03-04', answers=0, code=None):
        sid = new_id()
        self.assertEqual(self.server.send(opening(sid, name=name, birth=birth),
                                          code=code or self.code).status, 200)
        for i in range(answers):
            self.assertEqual(self.server.send(answer(sid, i, 1)).status, 200)
        return sid

    def held(self, sid):
        """What the database holds of a sitting: its rows in each table, and whether its id is
        kept as deleted."""
        return [self.db.sql("SELECT COUNT(*) FROM %s WHERE %s = '%s'" % (t, c, sid))[0][0]
                for t, c in (('sittings', 'id'), ('answers', 'sitting'), ('practice', 'sitting'),
                             ('refusals', 'sitting'), ('deleted', 'id'))]

    def test_a_sitting_deleted_while_its_page_still_sends_it_stays_deleted(self):
        sid = self.begun(answers=5)
        self.assertEqual(self.boris.post('/examiner/delete', id=sid).status, 404)
        self.assertEqual(self.held(sid), ['1', '5', '0', '0', '0'])
        r = self.anna.post('/examiner/delete', id=sid)
        self.assertEqual((r.status, r.json()), (200, {'deleted': 1}))
        self.assertEqual(self.held(sid), ['0', '0', '0', '0', '1'])
        # Its page goes on: its next answer, its end, its opening again are refused for good,
        # and nothing of it comes back, not even a refusal with its name.
        for part in (answer(sid, 5, 1), serving.closing(sid, 'interrupted'), opening(sid)):
            r = self.server.send(part, code=self.code)
            self.assertEqual((r.status, r.json()['ok']), (410, False))
        self.assertEqual(self.held(sid), ['0', '0', '0', '0', '1'])
        self.assertEqual(self.anna.get('/examiner/sitting.json?id=' + sid).status, 404)
        self.assertEqual(self.anna.post('/examiner/delete', id=sid).status, 404)
        # A code is not slowed for it: the class goes on opening sittings.
        for _ in range(5):
            self.begun(name='Другой')

    def test_every_sitting_of_an_examinee_is_exported_and_deleted(self):
        his = [self.begun(answers=2), self.begun(answers=1)]
        namesake = self.begun(birth='2013-01-01')
        other = self.begun(name='Петров Иван')
        elsewhere = self.begun(code=serving.CODE)   # the same examinee, of no examiner's
        # The export is a file of every sitting of the examinee that the account may read.
        r = self.anna.get('/examiner/examinee.json?id=' + his[1])
        self.assertEqual(r.status, 200)
        self.assertIn('attachment', r.header('Content-Disposition'))
        self.assertEqual([s['id'] for s in r.json()], his)
        self.assertEqual([len(s['answers']) for s in r.json()], [2, 1])
        self.assertEqual(self.boris.get('/examiner/examinee.json?id=' + his[0]).status, 404)
        self.assertEqual({s['id'] for s in self.admin.get(
            '/examiner/examinee.json?id=' + his[0]).json()}, set(his + [elsewhere]))
        self.assertEqual(self.anna.get('/examiner/sitting.json?id=' + his[0]).json()[
            'of_examinee'], 2)
        self.assertEqual(self.boris.post('/examiner/delete', id=his[0], examinee='1').status, 404)
        r = self.anna.post('/examiner/delete', id=his[0], examinee='1')
        self.assertEqual((r.status, r.json()), (200, {'deleted': 2}))
        self.assertEqual([self.held(s)[0] for s in his + [namesake, other, elsewhere]],
                         ['0', '0', '1', '1', '1'])

    def test_a_purge_during_a_class_takes_only_what_is_older_than_the_period(self):
        old, older, young = self.begun(answers=3), self.begun(), self.begun()
        now = int(time.time() * 1000)
        for sid, age in ((old, 31), (older, 400)):
            self.write("UPDATE sittings SET started = %d WHERE id = '%s'"
                       % (now - age * DAY_MS, sid))
        running = self.begun(answers=2)
        self.assertEqual(self.anna.post('/examiner/keeping', days='30').status, 403)
        for days in ('-1', '1.5', 'год', '36501'):
            self.assertEqual(self.admin.post('/examiner/keeping', days=days).status, 400)
        r = self.admin.post('/examiner/keeping', days='30')
        self.assertEqual((r.status, r.json()), (200, {'days': 30}))
        self.assertEqual([self.held(s)[0] for s in (old, older, young, running)],
                         ['0', '0', '1', '1'])
        self.assertIn('purged 2 sittings begun more than 30 days ago', self.server.log())
        # The class goes on as it was.
        for i in range(2, 6):
            self.assertEqual(self.server.send(answer(running, i, 1)).status, 200)
        self.assertEqual(self.server.send(answer(old, 3, 1)).status, 410)
        # At the next start, what has grown too old since.
        self.write("UPDATE sittings SET started = %d WHERE id = '%s'" % (now - 40 * DAY_MS, young))
        self.assertEqual(self.server.stop(), 0)
        self.server.start()
        deadline = time.monotonic() + serving.LIMIT
        while 'purged 1 sittings begun more than 30 days ago' not in self.server.log():
            self.assertLess(time.monotonic(), deadline, self.server.log())
            time.sleep(0.05)
        self.assertEqual([self.held(s)[0] for s in (young, running)], ['0', '1'])
        purges = self.db.sql("SELECT a.account, a.detail, s.sitting FROM audit a JOIN"
                             " audit_sittings s ON s.entry = a.id WHERE a.action = 'purge'")
        self.assertEqual(sorted(purges), sorted([['', '30', old], ['', '30', older],
                                                 ['', '30', young]]))
        self.assertEqual(self.db.sql("SELECT account, detail FROM audit"
                                     " WHERE action = 'keeping-set'"), [['admin', '30']])
        # None again: nothing more goes.
        self.assertEqual(self.admin.post('/examiner/keeping', days='').json(), {'days': 0})

    def write(self, sql):
        c = sqlite3.connect(self.db.path)
        c.execute(sql)
        c.commit()
        c.close()


class Files(unittest.TestCase):
    def test_the_database_its_log_and_its_backups_are_the_servers_users_alone(self):
        folder = tempfile.mkdtemp(prefix='qz_files_')
        was = os.umask(0)
        try:
            server = serving.Server(folder).start()
            self.assertEqual(server.send(opening(new_id())).status, 200)
            backup = os.path.join(folder, 'copy.sqlite')
            status, _, err = serving.run_server(['--backup', backup], folder)
            self.assertEqual(status, 0, err)
            made = ['qz.sqlite', 'qz.sqlite-wal', 'qz.sqlite-shm', 'copy.sqlite']
            for name in made:
                with self.subTest(file=name):
                    mode = stat.S_IMODE(os.stat(os.path.join(folder, name)).st_mode)
                    self.assertEqual(mode & 0o077, 0, oct(mode))
            self.assertEqual(server.stop(), 0)
            # A database left readable by everyone, by an older server or by hand, is mended.
            os.chmod(os.path.join(folder, 'qz.sqlite'), 0o644)
            server = serving.Server(folder).start()
            self.assertEqual(stat.S_IMODE(os.stat(os.path.join(folder, 'qz.sqlite')).st_mode),
                             0o600)
            self.assertEqual(server.stop(), 0)
        finally:
            os.umask(was)


if __name__ == '__main__':
    serving.main()
