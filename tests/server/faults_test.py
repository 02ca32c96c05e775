"""qz-server under faults, with a class of simulated examinees that keep every message until
it is acknowledged and send it again after a failure: killed (SIGKILL) in the middle of a
class and started again, stopped (SIGTERM) with every acknowledged answer on disk, a full disk
under SQLite, a PostgreSQL that goes away and comes back, and two servers on one PostgreSQL.
Each time every answer that any examinee gave is stored exactly once."""
import os
import signal
import subprocess
import tempfile
import time
import unittest

import serving

postgres = None


def setUpModule():
    global postgres
    postgres = serving.Postgres()


def tearDownModule():
    postgres.remove()


def pg(name):
    return type('db', (), {'sql': staticmethod(lambda q: postgres.sql(q, name))})


class Faults(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix='qz_faults_')

    def stored_once(self, db, given):
        """Every sitting given is stored, with each of its answers once and as given, and
        nothing else is."""
        rows = db.sql('SELECT id, name, group_name, outcome FROM sittings')
        sittings = {r[0]: r[1:] for r in rows}
        self.assertEqual(set(sittings), {g['id'] for g in given})
        rows = db.sql('SELECT sitting, item, choice, ms FROM answers')
        answers = {}
        for sid, item, choice, ms in rows:
            answers.setdefault(sid, {})[int(item)] = (int(choice), int(ms))
        self.assertEqual(len(rows), 60 * len(given))
        for g in given:
            self.assertEqual(sittings[g['id']], [g['name'], g['group'], g['outcome']])
            self.assertEqual(answers[g['id']],
                             {i: (g['options'][i], g['ms'][i]) for i in range(60)})

    def kill_and_restart(self, database, db):
        server = serving.Server(self.folder, database).start()
        run = serving.examinees([server.port], 30, pace=40, folder=self.folder)
        time.sleep(1.0)
        server.stop(signal.SIGKILL)
        time.sleep(0.5)
        server.start()
        status, figures, given, acked, err = serving.finish(run)
        self.assertEqual(server.stop(), 0)
        self.assertEqual(status, 0, err)
        self.assertGreater(figures['broken'], 0)   # the kill did fall in the middle
        self.assertEqual(figures['acked'], 30 * 62)
        self.stored_once(db, given)

    def test_killed_in_the_middle_of_a_class_on_sqlite(self):
        self.kill_and_restart(None, serving.SqliteFile(os.path.join(self.folder, 'qz.sqlite')))

    def test_killed_in_the_middle_of_a_class_on_postgres(self):
        self.kill_and_restart(postgres.create('killed'), pg('killed'))

    def test_stopped_with_every_acknowledged_answer_on_disk(self):
        server = serving.Server(self.folder).start()
        run = serving.examinees([server.port], 30, pace=30, limit=4, folder=self.folder)
        time.sleep(1.0)
        self.assertEqual(server.stop(signal.SIGTERM), 0)
        self.assertIn('stopping (SIGTERM)', server.log())
        status, figures, given, acked, err = serving.finish(run)
        self.assertEqual(status, 1)   # the rest could not be sent
        self.assertGreater(len(acked), 30)
        db = serving.SqliteFile(os.path.join(self.folder, 'qz.sqlite'))
        stored = {(r[0], 'open') for r in db.sql('SELECT id FROM sittings')}
        stored |= {(r[0], 'answer', r[1]) for r in db.sql('SELECT sitting, item FROM answers')}
        for line in acked:
            self.assertIn(tuple(line.split(' ')), stored)

    def test_a_full_disk_under_sqlite(self):
        if os.geteuid() != 0:
            self.skipTest('mounting a small file system needs root')
        disk = os.path.join(self.folder, 'disk')
        os.mkdir(disk)
        if subprocess.run(['mount', '-t', 'tmpfs', '-o', 'size=16m', 'qz_full', disk],
                          capture_output=True).returncode != 0:
            self.skipTest('cannot mount a tmpfs here')
        self.addCleanup(subprocess.run, ['umount', '-l', disk])
        database = os.path.join(disk, 'qz.sqlite')
        server = serving.Server(self.folder, database).start()
        filler = os.path.join(disk, 'filler')
        fd = os.open(filler, os.O_WRONLY | os.O_CREAT)
        try:
            while os.write(fd, b'\0' * 4096):
                pass
        except OSError:
            pass
        os.close(fd)
        run = serving.examinees([server.port], 10, resend=100, folder=self.folder)
        time.sleep(1.5)
        self.assertIsNone(run[0].poll())   # the examinees still keep their answers
        os.remove(filler)
        status, figures, given, acked, err = serving.finish(run)
        self.assertEqual(server.stop(), 0)
        self.assertEqual(status, 0, err)
        self.assertGreater(figures['unavailable'], 0)   # 503s while the disk was full
        log = server.log()
        self.assertIn('database or disk is full', log)
        self.assertIn('database: working again', log)
        self.stored_once(serving.SqliteFile(database), given)

    def test_postgres_goes_away_and_comes_back(self):
        server = serving.Server(self.folder, postgres.create('away')).start()
        run = serving.examinees([server.port], 20, pace=50, resend=100, folder=self.folder)
        time.sleep(0.8)
        postgres.stop('immediate')
        time.sleep(1.5)
        postgres.start()
        status, figures, given, acked, err = serving.finish(run)
        self.assertEqual(server.stop(), 0)
        self.assertEqual(status, 0, err)
        self.assertGreater(figures['unavailable'], 0)
        self.assertIn('database: working again', server.log())
        self.stored_once(pg('away'), given)

    def test_two_servers_on_one_postgres_share_a_class(self):
        url = postgres.create('shared')
        # Both start at once on an empty database: one creates the schema, the other waits.
        first = serving.Server(self.folder, url)
        other_folder = tempfile.mkdtemp(prefix='qz_faults_')
        second = serving.Server(other_folder, url)
        first.launch(), second.launch()
        first.ready(), second.ready()
        run = serving.examinees([first.port, second.port], 100, pace=5, mix=True,
                                folder=self.folder)
        status, figures, given, acked, err = serving.finish(run)
        self.assertEqual((first.stop(), second.stop()), (0, 0))
        self.assertEqual(status, 0, err)
        self.stored_once(pg('shared'), given)
        self.assertEqual(postgres.sql('SELECT version FROM qz_schema', 'shared'), [['3']])


if __name__ == '__main__':
    serving.main()
