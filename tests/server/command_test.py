"""qz-server's command line: --help and --version, one clear line and an exit status for each
way it cannot start (a wrong option, the port in use, a database it cannot reach, a folder it
cannot write, a certificate it cannot use, a database of a newer schema), its log at the
start (never a password of a connection string), and HTTPS."""
import json
import os
import socket
import sqlite3
import subprocess
import tempfile
import unittest

import serving
from serving import new_id, opening

USAGE, NO_PASSWORD, LISTEN, DATABASE, TLS = 2, 1, 3, 4, 5


def one_error_line(test, err):
    lines = [line for line in err.splitlines() if line.startswith('qz-server: ')]
    test.assertTrue(lines, err)
    return lines[0]


class Command(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix='qz_command_')

    def test_help_version_and_usage(self):
        status, out, _ = serving.run_server(['--help'], self.folder)
        self.assertEqual(status, 0)
        for option in ('--listen', '--database', '--tls-cert', '--tls-key', '--add-user'):
            self.assertIn(option, out)
        status, out, _ = serving.run_server(['--version'], self.folder)
        self.assertEqual((status, out.split()[0]), (0, 'qz-server'))
        for args in (['--bogus'], ['--listen'], ['--tls-cert', 'x.pem'],
                     ['--listen', 'no port'], ['--listen', '127.0.0.1:99999'], ['--admin'],
                     ['--add-user', ''], ['--rename', 'a', 'b'],
                     ['--copy-to', 'postgresql://x', '--rename', 'a']):
            with self.subTest(args):
                status, _, err = serving.run_server(args, self.folder)
                self.assertEqual(status, USAGE)
                self.assertIn('usage: qz-server', err)
        self.assertEqual(os.listdir(self.folder), [])

    def test_a_configuration_file(self):
        def config(text):
            path = os.path.join(self.folder, 'qz-server.conf')
            with open(path, 'w') as f:
                f.write(text)
            return path
        wrong = [
            ('listen = 127.0.0.1:0\nlisten = 127.0.0.1:1\n', ':2: listen was set already'),
            ('# a note\n\nlisen = 127.0.0.1:0\n', ':3: no setting is named lisen'),
            ('listen 127.0.0.1:0\n', ':1: a line NAME = VALUE'),
            ('listen = no port\n', ':1: listen takes ADDRESS:PORT'),
            ('metrics-from = 10.0.0.0/33\n', ':1: metrics-from: not a network'),
            ('trusted-proxy = proxy.example\n', ':1: trusted-proxy: not an address'),
            ('add-user = admin\n', ':1: no setting is named add-user'),
        ]
        for text, error in wrong:
            with self.subTest(text):
                status, _, err = serving.run_server(['--config', config(text)], self.folder)
                self.assertEqual(status, USAGE)
                self.assertIn('qz-server.conf' + error, one_error_line(self, err))
        status, _, err = serving.run_server(['--config', 'nowhere.conf'], self.folder)
        self.assertEqual(status, USAGE)
        self.assertIn('cannot read nowhere.conf', err)
        self.assertEqual(os.listdir(self.folder), ['qz-server.conf'])
        # The command line wins over the file, setting by setting.
        path = config('listen = 127.0.0.1:1\ndatabase = from-file.sqlite\n')
        server = serving.Server(self.folder, args=['--config', path]).start()
        self.assertEqual(server.stop(), 0)
        self.assertIn('from-file.sqlite', server.log())

    def test_the_port_in_use(self):
        taken = socket.socket()
        taken.bind(('127.0.0.1', 0))
        taken.listen()
        port = taken.getsockname()[1]
        status, _, err = serving.run_server(['--listen', '127.0.0.1:%d' % port], self.folder)
        taken.close()
        self.assertEqual(status, LISTEN)
        line = one_error_line(self, err)
        self.assertIn('127.0.0.1:%d' % port, line)
        self.assertIn('Address already in use', line)

    def test_a_database_it_cannot_reach_and_never_a_password_in_the_log(self):
        url = 'postgresql://qz:sekret-word@/qz?host=%s/nowhere&connect_timeout=2' % self.folder
        status, _, err = serving.run_server(['--listen', '127.0.0.1:0', '--database', url],
                                            self.folder)
        self.assertEqual(status, DATABASE)
        line = one_error_line(self, err)
        self.assertIn('PostgreSQL', line)
        self.assertNotIn('sekret-word', err)

    def test_a_folder_it_cannot_write(self):
        locked = os.path.join(self.folder, 'locked')
        os.mkdir(locked)
        if os.geteuid() == 0:
            # Root writes through any permission: a read-only file system it cannot.
            if subprocess.run(['mount', '-t', 'tmpfs', '-o', 'ro,size=64k', 'qz_ro', locked],
                              capture_output=True).returncode != 0:
                self.skipTest('cannot mount a read-only file system here')
            self.addCleanup(subprocess.run, ['umount', locked])
        else:
            os.chmod(locked, 0o555)
        status, _, err = serving.run_server(['--listen', '127.0.0.1:0'], locked)
        self.assertEqual(status, DATABASE)
        line = one_error_line(self, err)
        self.assertIn(os.path.join(locked, 'qz.sqlite'), line)
        self.assertRegex(line, 'Read-only file system|Permission denied')
        self.assertEqual(os.listdir(locked), [])

    def test_a_database_of_the_first_schema_is_brought_up_to_date(self):
        server = serving.Server(self.folder).start()
        sid = new_id()
        key = int(serving.answer_key()[0])
        self.assertEqual(server.send(opening(sid)).status, 200)
        self.assertEqual(server.send(serving.answer(sid, 0, key)).status, 200)
        self.assertEqual(server.stop(), 0)
        path = os.path.join(self.folder, 'qz.sqlite')
        c = sqlite3.connect(path)
        c.executescript('DROP TRIGGER answers_tally;'
                        'DROP INDEX sittings_start_id; DROP INDEX sittings_changed;'
                        'ALTER TABLE sittings DROP COLUMN changed;'
                        'ALTER TABLE answers DROP COLUMN stored;'
                        + ''.join('ALTER TABLE sittings DROP COLUMN %s;' % column for column in
                                  ['answered', 'answer_list'] + ['score_' + x for x in 'abcde']) +
                        'CREATE INDEX sittings_started ON sittings (started);'
                        'DROP TABLE refusals;'
                        'DROP TABLE audit; DROP TABLE audit_sittings;'
                        'DROP TABLE accounts; DROP INDEX sessions_account;'
                        'ALTER TABLE sessions DROP COLUMN account;'
                        'ALTER TABLE sittings DROP COLUMN owner;'
                        'DROP TABLE practice; DROP TABLE pauses;'
                        'ALTER TABLE answers DROP COLUMN via;'
                        'DROP INDEX sittings_class; ALTER TABLE sittings DROP COLUMN class;'
                        'DROP TABLE classes; DROP TABLE deleted;'
                        'ALTER TABLE sittings DROP COLUMN resume;'
                        'ALTER TABLE sittings DROP COLUMN deadline;'
                        'ALTER TABLE sittings DROP COLUMN secret;'
                        'UPDATE qz_schema SET version = 1;')
        c.close()
        db = serving.SqliteFile(path)
        tallies = 'SELECT answered, score_a, score_b FROM sittings'
        server = serving.Server(self.folder).start()
        # The sitting's answer is counted and listed from the answers already stored.
        self.assertEqual(db.sql(tallies), [['1', '1', '0']])
        self.assertEqual(db.sql('SELECT answer_list FROM sittings'), [['0:%d:1500:0' % key]])
        # A sitting opened before there were secrets is written by no page.
        self.assertEqual(server.send(serving.answer(sid, 1, 1)).status, 403)
        self.assertEqual(server.send(opening(sid, key='1' * 60)).status, 409)
        self.assertEqual(server.stop(), 0)
        self.assertEqual(db.sql('SELECT version FROM qz_schema'), [[serving.SCHEMA]])
        self.assertEqual(db.sql('SELECT COUNT(*) FROM answers'), [['1']])
        self.assertEqual(db.sql(tallies), [['1', '1', '0']])
        self.assertEqual(db.sql('SELECT sitting FROM refusals'), [[sid]])
        self.assertEqual(db.sql("SELECT name FROM sqlite_master WHERE type = 'index'"
                                " AND name NOT LIKE 'sqlite_%' ORDER BY name"),
                         [['audit_at'], ['audit_sitting'], ['classes_owner'],
                          ['sessions_account'], ['sittings_changed'], ['sittings_class'],
                          ['sittings_start_id']])
        self.assertEqual(db.sql('SELECT id FROM sittings'), [[sid]])

    def test_a_database_of_a_newer_schema_is_left_alone(self):
        server = serving.Server(self.folder).start()
        self.assertEqual(server.stop(), 0)
        db = serving.SqliteFile(os.path.join(self.folder, 'qz.sqlite'))
        self.assertEqual(db.sql('SELECT version FROM qz_schema'), [[serving.SCHEMA]])
        c = sqlite3.connect(os.path.join(self.folder, 'qz.sqlite'))
        c.execute('UPDATE qz_schema SET version = 99')
        c.commit()
        c.close()
        status, _, err = serving.run_server(['--listen', '127.0.0.1:0'], self.folder)
        self.assertEqual(status, DATABASE)
        self.assertIn('version 99', one_error_line(self, err))
        self.assertEqual(db.sql('SELECT version FROM qz_schema'), [['99']])

    def test_the_start_is_logged_with_the_address_and_the_database(self):
        server = serving.Server(self.folder).start()
        try:
            first = server.log().splitlines()[0]
            self.assertIn('listening on http://127.0.0.1:%d/' % server.port, first)
            self.assertIn('SQLite ' + os.path.join(os.path.realpath(self.folder), 'qz.sqlite'),
                          first)
        finally:
            self.assertEqual(server.stop(), 0)
        self.assertIn('stopped', server.log())

    def test_https_and_a_secure_cookie(self):
        cert, key = os.path.join(self.folder, 'cert.pem'), os.path.join(self.folder, 'key.pem')
        subprocess.run(['openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days',
                        '1', '-subj', '/CN=127.0.0.1', '-keyout', key, '-out', cert],
                       check=True, capture_output=True, timeout=60)
        status, _, err = serving.run_server(['--listen', '127.0.0.1:0', '--tls-cert', key,
                                             '--tls-key', cert], self.folder)
        self.assertEqual(status, TLS, err)
        status, _, err = serving.run_server(['--listen', '127.0.0.1:0', '--tls-cert',
                                             cert + '.missing', '--tls-key', key], self.folder)
        self.assertEqual(status, TLS)
        self.assertIn('cert.pem.missing', one_error_line(self, err))

        server = serving.Server(self.folder, args=['--tls-cert', cert, '--tls-key', key]).start()
        try:
            self.assertIn('https://127.0.0.1:', server.log())
            serving.add_user(self.folder, 'admin', 'пароль для https')
            sid = new_id()
            body = json.dumps(opening(sid)).encode()
            r = serving.request(server.port, 'POST', '/api/message', body,
                                {'Content-Type': 'application/json',
                                 serving.CLASS_HEADER: serving.CODE}, tls=True)
            self.assertEqual(r.status, 200)
            r = serving.request(server.port, 'POST', '/examiner/login',
                                serving.form(name='admin', password='пароль для https'),
                                {'Content-Type': 'application/x-www-form-urlencoded'}, tls=True)
            self.assertEqual(r.status, 303)
            self.assertIn('Secure', [p.strip() for p in r.cookies[0].split(';')])
            with self.assertRaises(Exception):
                serving.request(server.port, 'GET', '/examiner/')   # plain HTTP is not served
        finally:
            self.assertEqual(server.stop(), 0)


if __name__ == '__main__':
    serving.main()
