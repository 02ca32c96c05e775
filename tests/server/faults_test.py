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


setUpModule, tearDownModule = serving.module_cluster(globals())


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
        run = serving.examinees([server.port], 10, resend=100, limit=30, folder=self.folder)
        time.sleep(1.5)
        self.assertIsNone(run[0].poll())   # the examinees still keep their answers
        # A megabyte freed is room enough for the class's data (the log is cut back after
        # each failed write and does not take it).
        os.truncate(filler, os.path.getsize(filler) - (1 << 20))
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
        self.assertEqual(postgres.sql('SELECT version FROM qz_schema', 'shared'),
                         [[serving.SCHEMA]])

    def test_a_database_whose_defaults_would_garble_or_fail_is_used_as_it_should(self):
        """Serializable by default, WIN1251 for clients, commits not synced: the server's
        own settings hold, names arrive whole and no serialization failure reaches a page."""
        url = postgres.create('defaults')
        for setting in ("default_transaction_isolation = 'serializable'",
                        "client_encoding = 'WIN1251'", 'synchronous_commit = off'):
            postgres.sql('ALTER DATABASE defaults SET ' + setting)
        first = serving.Server(self.folder, url).start()
        second = serving.Server(tempfile.mkdtemp(prefix='qz_faults_'), url).start()
        run = serving.examinees([first.port, second.port], 60, pace=5, mix=True,
                                folder=self.folder)
        status, figures, given, acked, err = serving.finish(run)
        self.assertEqual((first.stop(), second.stop()), (0, 0))
        self.assertEqual(status, 0, err)
        self.assertEqual(figures['unavailable'], 0)
        self.stored_once(pg('defaults'), given)

    def test_a_database_in_another_encoding_is_refused_at_start(self):
        postgres.sql("CREATE DATABASE latin ENCODING 'WIN1251' LC_COLLATE 'C' LC_CTYPE 'C'"
                     " TEMPLATE template0")
        status, _, err = serving.run_server(['--listen', '127.0.0.1:0', '--database',
                                             postgres.url('latin')], self.folder)
        self.assertEqual(status, 4)
        self.assertIn('WIN1251', err)

    def test_a_hung_postgres_gets_503_within_seconds_and_a_bounded_pool(self):
        url = postgres.create('hung')
        serving.add_user(self.folder, 'admin', 'пароль экзаменатора', database=url)
        server = serving.Server(self.folder, url).start()
        try:
            # A burst of the examiner's pages takes a few connections, not one each.
            import concurrent.futures
            with concurrent.futures.ThreadPoolExecutor(50) as burst:
                list(burst.map(lambda _: server.get('/examiner/login'), range(200)))
            rows = postgres.sql("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = 'hung'")
            self.assertLessEqual(int(rows[0][0]), 8 + 2)   # the pool, the writer, the tidier
            with open(os.path.join(postgres.data, 'postmaster.pid')) as f:
                master = int(f.readline())
            frozen = [master] + [int(p) for p in subprocess.run(
                ['pgrep', '-P', str(master)], capture_output=True).stdout.split()]
            for pid in frozen:
                os.kill(pid, signal.SIGSTOP)
            try:
                start = time.time()
                r = server.send(serving.opening(serving.new_id()))
                self.assertEqual(r.status, 503)
                self.assertLess(time.time() - start, 8)
            finally:
                for pid in frozen:
                    os.kill(pid, signal.SIGCONT)
            end = time.time() + 20
            while server.send(serving.opening(serving.new_id())).status != 200:
                self.assertLess(time.time(), end)
                time.sleep(0.5)
        finally:
            self.assertEqual(server.stop(), 0)


if __name__ == '__main__':
    serving.main()
