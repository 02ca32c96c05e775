"""qz-server --backup and --restore of an SQLite database: a backup taken while a class
answers holds every answer acknowledged before it began, and restores to a database that a
server serves; a restore refuses what is no whole qz-server database and leaves the database
as it was, and keeps the database it replaces."""
import os
import sqlite3
import tempfile
import time
import unittest

import serving

COPY_FAILED = 6


def acked_lines(path):
    with open(path) as f:
        return [tuple(line.split(' ')) for line in f.read().split('\n')[:-1]]


class Backup(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix='qz_backup_')
        self.database = os.path.join(self.folder, 'qz.sqlite')

    def run_server(self, *args):
        return serving.run_server(list(args) + ['--database', self.database], self.folder)

    def test_a_backup_under_load_holds_every_answer_acknowledged_before_it(self):
        server = serving.Server(self.folder).start()
        run = serving.examinees([server.port], 60, pace=20, folder=self.folder)
        p, record, acked = run
        while p.poll() is None and len(acked_lines(acked) if os.path.exists(acked) else []) < 600:
            time.sleep(0.01)
        before = acked_lines(acked)   # read before the backup begins
        backup = os.path.join(self.folder, 'backup.sqlite')
        status, _, err = self.run_server('--backup', backup)
        self.assertEqual(status, 0, err)
        self.assertIn('backed up', err)
        status, figures, given, _, err = serving.finish(run)
        self.assertEqual(status, 0, err)
        self.assertEqual(server.stop(), 0)
        self.assertLess(len(before), figures['acked'])   # it was taken in the middle
        self.assertEqual(sorted(os.listdir(self.folder)),
                         sorted(['acked', 'backup.sqlite', 'log', 'qz.sqlite', 'sittings.jsonl']))

        # Restored into a new database, served by a server, it holds every one of them.
        target = os.path.join(self.folder, 'restored')
        os.mkdir(target)
        status, _, err = serving.run_server(['--restore', backup, '--database',
                                             os.path.join(target, 'qz.sqlite')], target)
        self.assertEqual(status, 0, err)
        server = serving.Server(target).start()
        self.assertEqual(server.stop(), 0)
        db = serving.SqliteFile(os.path.join(target, 'qz.sqlite'))
        options = {g['id']: g['options'] for g in given}
        stored = {(r[0], 'open') for r in db.sql('SELECT id FROM sittings')}
        answers = {(r[0], 'answer', r[1]): int(r[2])
                   for r in db.sql('SELECT sitting, item, choice FROM answers')}
        for line in before:
            if line[1] == 'answer':
                self.assertEqual(answers.get(line), options[line[0]][int(line[2])], line)
            elif line[1] == 'open':
                self.assertIn(line, stored)

    def test_a_restore_refuses_what_is_no_whole_database_of_its_own(self):
        server = serving.Server(self.folder).start()
        sid = serving.new_id()
        self.assertEqual(server.send(serving.opening(sid)).status, 200)
        self.assertEqual(server.stop(), 0)
        good = os.path.join(self.folder, 'good.sqlite')
        self.assertEqual(self.run_server('--backup', good)[0], 0)
        with open(good, 'rb') as f:
            whole = f.read()

        def fixture(name, data=None, sql=None):
            path = os.path.join(self.folder, name)
            if data is not None:
                with open(path, 'wb') as f:
                    f.write(data)
            if sql:
                c = sqlite3.connect(path)
                c.executescript(sql)
                c.close()
            return path
        wrong = [
            (os.path.join(self.folder, 'missing.sqlite'), 'No such file'),
            (fixture('text.sqlite', b'not a database\n' * 100), 'no whole SQLite database'),
            (fixture('cut.sqlite', whole[:len(whole) // 2]), 'no whole SQLite database'),
            (fixture('other.sqlite', sql='CREATE TABLE t (x);'), 'no database of qz-server'),
            (fixture('newer.sqlite', whole, 'UPDATE qz_schema SET version = 99;'),
             'of a newer qz-server'),
        ]
        for path, error in wrong:
            with self.subTest(os.path.basename(path)):
                status, _, err = self.run_server('--restore', path)
                self.assertEqual(status, COPY_FAILED)
                self.assertIn(error, err)
                self.assertEqual(serving.SqliteFile(self.database).sql(
                    'SELECT id FROM sittings'), [[sid]])
        # PostgreSQL has pg_dump and pg_restore of its own.
        status, _, err = serving.run_server(['--backup', good, '--database',
                                             'postgresql://qz@/qz'], self.folder)
        self.assertEqual(status, 2)
        self.assertIn('pg_dump', err)
        # A good backup takes the database's place; the database it replaces is kept.
        server = serving.Server(self.folder).start()
        self.assertEqual(server.send(serving.opening(serving.new_id())).status, 200)
        self.assertEqual(server.stop(), 0)
        status, _, err = self.run_server('--restore', good)
        self.assertEqual(status, 0, err)
        self.assertEqual(serving.SqliteFile(self.database).sql('SELECT id FROM sittings'),
                         [[sid]])
        kept = serving.SqliteFile(self.database + '.before-restore')
        self.assertEqual(len(kept.sql('SELECT id FROM sittings')), 2)


if __name__ == '__main__':
    serving.main()
