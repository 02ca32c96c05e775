"""qz-server --copy-to: a school's SQLite into the town's PostgreSQL. The copy holds every
sitting and answer as the SQLite does; run again it adds only what is new there (answers and
ends that came since), and killed halfway and run again it leaves every sitting once."""
import os
import random
import signal
import sqlite3
import subprocess
import tempfile
import time
import unittest

import serving

postgres = None
SITTINGS = 3000
COLUMNS = ('id, name, group_name, birth, items, answer_key, program, version, started, ended,'
           ' outcome')


setUpModule, tearDownModule = serving.module_cluster(globals())


class Copy(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix='qz_copy_')
        self.database = os.path.join(self.folder, 'qz.sqlite')
        server = serving.Server(self.folder).start()   # the schema, as a server makes it
        self.assertEqual(server.stop(), 0)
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
        c.commit()
        c.close()
        self.source = serving.SqliteFile(self.database)

    def copy(self, url, wait=True):
        p = subprocess.Popen([serving.paths.server, '--database', self.database, '--copy-to',
                              url], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        if not wait:
            return p
        out, err = p.communicate(timeout=serving.LIMIT * 4)
        self.assertEqual(p.returncode, 0, err)
        return err.decode()

    def count(self, name):
        """The sittings copied so far; 0 before the copy has made the schema."""
        try:
            return int(postgres.sql('SELECT COUNT(*) FROM sittings', name)[0][0])
        except subprocess.CalledProcessError:
            return 0

    def same(self, name):
        query = ('SELECT %s FROM sittings ORDER BY id' % COLUMNS,
                 'SELECT sitting, item, choice, ms FROM answers ORDER BY sitting, item')
        for q in query:
            self.assertEqual(postgres.sql(q, name), self.source.sql(q))

    def test_copied_twice_every_sitting_once_and_what_came_since(self):
        url = postgres.create('twice')
        self.assertIn('%d sittings and' % SITTINGS, self.copy(url))
        self.same('twice')
        # Since then a running sitting got an answer and its end.
        sid, = self.source.sql("SELECT id FROM sittings WHERE outcome = 'running' LIMIT 1")[0]
        c = sqlite3.connect(self.database)
        c.execute('DELETE FROM answers WHERE sitting = ? AND item = 59', (sid,))
        c.execute('INSERT INTO answers (sitting, item, choice, ms, keyed)'
                  ' VALUES (?, 59, 2, 777, 0)', (sid,))
        c.execute("UPDATE sittings SET outcome = 'done', ended = started + 1 WHERE id = ?",
                  (sid,))
        c.commit()
        c.close()
        self.assertIn(': 0 sittings and 1 answers new', self.copy(url))
        self.same('twice')

    def test_killed_halfway_and_run_again(self):
        url = postgres.create('killed')
        p = self.copy(url, wait=False)
        deadline = time.time() + serving.LIMIT
        while self.count('killed') == 0:
            self.assertLess(time.time(), deadline)
            time.sleep(0.005)
        p.send_signal(signal.SIGKILL)
        p.communicate()
        cut = self.count('killed')
        self.assertLess(cut, SITTINGS)   # it was cut short
        self.copy(url)
        self.same('killed')

    def test_a_database_it_cannot_reach(self):
        url = 'postgresql://qz@/nowhere?host=%s&connect_timeout=2' % postgres.root
        p = self.copy(url, wait=False)
        _, err = p.communicate(timeout=serving.LIMIT)
        self.assertEqual(p.returncode, 4)
        self.assertIn('cannot use the database', err.decode())


if __name__ == '__main__':
    serving.main()
