"""What qz-server's tests share: the server run in a folder of its own on a loopback port, a
private PostgreSQL cluster, the page's parts of records, and HTTP requests with a time limit.

The test programs take the paths of what they run as arguments:

    python3 TEST.py --build BUILD --source SOURCE [unittest arguments]
"""
import argparse
import base64
import calendar
import hashlib
import http.client
import json
import os
import pwd
import re
import shutil
import signal
import sqlite3
import ssl
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
import support  # noqa: E402
from support import option_count  # noqa: E402,F401  for the tests that import it from here

LIMIT = support.LIMIT   # seconds for a server to start or stop, or a request to be answered
PG_BIN = '/usr/lib/postgresql/15/bin'
SCHEMA = '9'   # the version of the schema the server writes (src/server/schema.cpp)

paths = argparse.Namespace()


def main():
    """Reads --build and --source, then runs the tests of the calling module."""
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument('--build', required=True)
    parser.add_argument('--source', required=True)
    known, rest = parser.parse_known_args()
    paths.build = os.path.abspath(known.build)
    paths.source = os.path.abspath(known.source)
    paths.server = os.path.join(paths.build, 'src', 'server', 'qz-server')
    paths.examinees = os.path.join(paths.build, 'tools', 'qz_examinees')
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


def page_item_set(html):
    """The identity of the pictures a class page carries: the SHA-256 of sha256sum's lines for
    the sixty."""
    carried = json.loads(re.search(r'<script type="application/json" id="pictures">(.*?)</script>',
                                   html, re.S).group(1))
    lines = ''
    for name in (n + '.CUT' for n in support.ITEM_NAMES):
        lines += '%s  %s\n' % (hashlib.sha256(base64.b64decode(carried[name])).hexdigest(),
                               name)
    return hashlib.sha256(lines.encode()).hexdigest()


def item_set():
    """The identity of the item set in the class page that the build's server gives out."""
    if not hasattr(item_set, 'known'):
        with open(os.path.join(paths.build, 'web', 'qz_class.html'), encoding='utf-8') as f:
            item_set.known = page_item_set(f.read())
    return item_set.known


def answer_key():
    """The sixty digits of the answer key, as text."""
    return ''.join(map(str, support.answer_key(os.path.join(paths.source, 'src', 'driver',
                                                            'answer_key.cpp'))))


def iso(seconds):
    return time.strftime('%Y-%m-%dT%H:%M:%S', time.gmtime(seconds)) + '.%03dZ' % (
        int(seconds * 1000) % 1000)


def parse_iso(text):
    """Seconds since 1970 of a record's time, "YYYY-MM-DDTHH:MM:SS.mmmZ"."""
    whole = calendar.timegm(time.strptime(text[:19], '%Y-%m-%dT%H:%M:%S'))
    return whole + int(text[20:23]) / 1000


def item_name(item):
    """An item's name in a record: "A1" to "E12"."""
    return 'ABCDE'[item // 12] + str(item % 12 + 1)


# What the tests have begun: each sitting's header, and how many answers it was sent, so
# that its later parts say the same of it as its first.
begun = {}


def part(sid, answers_from=0, answers=(), outcome='running', end=None, item_set=None, key=None):
    """A part of a sitting's record, as a page sends it: its header (as the sitting was begun)
    and its answers from the answers_from-th on, (item, option, ms) each."""
    header, _ = begun.get(sid) or (opening_header(sid), 0)
    key = key or header['item_set']['key']
    listed = []
    for item, option, ms in answers:
        keyed = isinstance(item, int) and 0 <= item < 60 and key[item] == str(option)
        listed.append({'item': item_name(item) if isinstance(item, int) and 0 <= item < 60
                       else str(item), 'option': option, 'keyed': keyed, 'ms': ms})
    m = dict(header, end=end, outcome=outcome,
             item_set={'sha256': item_set or header['item_set']['sha256'], 'key': key},
             answers_from=answers_from, answers=listed, program=header['program'])
    if sid in begun and all(isinstance(a[0], int) and 0 <= a[0] < 60 for a in answers):
        begun[sid] = (header, max(begun[sid][1], len(listed) and answers[-1][0] + 1))
    return m


def opening_header(sid, name='Иванов Пётр', group='7Б', birth=None, start=None):
    return {'schema_version': 1, 'id': sid,
            'examinee': {'name': name, 'group': group, 'birth': birth},
            'start': start or iso(time.time() - 3600), 'end': None, 'outcome': 'running',
            'item_set': {'sha256': item_set(), 'key': answer_key()},
            'program': {'name': 'qz-page', 'version': '1.0.0'}}


def opening(sid, name='Иванов Пётр', group='7Б', birth=None, start=None, item_set=None,
            key=None, **changes):
    """A sitting's first part: its header and no answers. The first for a sitting is the
    header its later parts carry."""
    header = opening_header(sid, name, group, birth, start)
    if sid not in begun:
        begun[sid] = (header, 0)
    m = dict(header, answers_from=0, answers=[],
             item_set={'sha256': item_set or header['item_set']['sha256'],
                       'key': key or header['item_set']['key']})
    m.update(changes)
    return m


def answer(sid, item, option, ms=1500, **changes):
    """The part that adds the answer to `item`."""
    m = part(sid, item, [(item, option, ms)], item_set=changes.pop('item_set', None))
    m.update(changes)
    return m


def closing(sid, outcome='done', end=None, **changes):
    """The part that ends a sitting after the answers it was sent."""
    m = part(sid, begun[sid][1] if sid in begun else 60, [], outcome,
             end or iso(time.time() + 1))
    m.update(changes)
    return m


def keyless(m):
    """A part or a record as the served page makes it, which carries no key: no key, no keyed
    flags, and a record's scores and total null."""
    made = dict(m, item_set=dict(m['item_set'], key=None),
                answers=[{k: v for k, v in a.items() if k != 'keyed'} for a in m['answers']])
    if 'scores' in m:
        made.update(scores=None, total=None)
    return made

def new_id():
    return str(uuid.uuid4())


class Response:
    def __init__(self, status, headers, body):
        self.status, self.body = status, body
        self.raw_headers = headers
        self.headers = {k.lower(): v for k, v in headers}
        self.cookies = [v for k, v in headers if k.lower() == 'set-cookie']

    def json(self):
        return json.loads(self.body)

    def text(self):
        return self.body.decode('utf-8')

    def header(self, name):
        return self.headers.get(name.lower(), '')


def request(port, method, path, body=None, headers=None, tls=False):
    """One request on a connection of its own, with a time limit."""
    conn = (http.client.HTTPSConnection('127.0.0.1', port, timeout=LIMIT,
                                        context=ssl._create_unverified_context())
            if tls else http.client.HTTPConnection('127.0.0.1', port, timeout=LIMIT))
    try:
        conn.request(method, path, body=body, headers=headers or {})
        r = conn.getresponse()
        return Response(r.status, r.getheaders(), r.read())
    finally:
        conn.close()


def form(**fields):
    """A form's body, as a browser posts it."""
    return urllib.parse.urlencode(fields).encode()


# The class session that every server of the tests has open, from yesterday to tomorrow
# (Server.ready opens it), for the sittings that are not about codes; CLASS_HEADER carries it.
CODE = 'HEAT777777'
CLASS_HEADER = 'X-Class-Code'

# The secret the server gave each sitting's opening, which its later parts carry as the page
# that opened it does.
secrets = {}


def post_message(conn, message, content_type='application/json', secret=None, code=CODE):
    """Posts one message of a page on `conn`, in the class of `code` (None: of no class): a
    dict as JSON, or bytes as they are. A part of a sitting carries the secret its opening was
    given, or `secret` when given ('' for none)."""
    body = message if isinstance(message, bytes) else json.dumps(message).encode()
    sid = message.get('id') if isinstance(message, dict) else None
    secret = secrets.get(sid, '') if secret is None else secret
    headers = {'Content-Type': content_type}
    if secret:
        headers['X-Sitting-Secret'] = secret
    if code is not None:
        headers[CLASS_HEADER] = code
    conn.request('POST', '/api/message', body=body, headers=headers)
    got = conn.getresponse()
    r = Response(got.status, got.getheaders(), got.read())
    if r.status == 200 and r.header('content-type').startswith('application/json') and \
            isinstance(r.json(), dict) and 'secret' in r.json():
        secrets[sid] = r.json()['secret']
    return r


def send(port, message, content_type='application/json', secret=None, code=CODE):
    """Posts one message of a page on a connection of its own (post_message)."""
    conn = http.client.HTTPConnection('127.0.0.1', port, timeout=LIMIT)
    try:
        return post_message(conn, message, content_type, secret, code)
    finally:
        conn.close()


def open_class(database, folder, code=CODE, owner='', group='7Б', opens=None, closes=None):
    """Puts a class session straight into a server's database (made by the server already):
    SQLite's file (`database` None for the default in `folder`) or PostgreSQL's."""
    now = int(time.time() * 1000)
    opens = now - 86400000 if opens is None else opens
    closes = now + 86400000 if closes is None else closes
    day = time.strftime('%Y-%m-%d')
    if database and database.startswith('postgres'):
        subprocess.run(['psql', '-X', '-q', '-v', 'ON_ERROR_STOP=1', database, '-c',
                        "INSERT INTO classes (code, owner, group_name, day, opens, closes)"
                        " VALUES ('%s', '%s', '%s', '%s', %d, %d) ON CONFLICT DO NOTHING"
                        % (code, owner, group, day, opens, closes)],
                       check=True, capture_output=True, timeout=LIMIT, stdin=subprocess.DEVNULL)
        return
    path = os.path.join(folder, re.sub('^sqlite:', '', database or 'qz.sqlite'))
    c = sqlite3.connect(path, timeout=LIMIT)
    try:
        c.execute('INSERT OR IGNORE INTO classes (code, owner, group_name, day, opens, closes)'
                  ' VALUES (?, ?, ?, ?, ?, ?)', (code, owner, group, day, opens, closes))
        c.commit()
    finally:
        c.close()


class Server:
    """qz-server in `folder`, on a free loopback port unless told; its log in folder/log. The
    tests' simulated classes all come from 127.0.0.1: the server takes their messages without
    its limit per address unless the test sets one (--message-rate)."""

    def __init__(self, folder, database=None, listen='127.0.0.1:0', args=(), stdin=None):
        self.folder, self.database, self.args = folder, database, list(args)
        self.listen = listen
        self.process = None
        self.port = None

    def command(self):
        return ([paths.server, '--listen', self.listen] +
                (['--database', self.database] if self.database else []) +
                ([] if '--message-rate' in self.args else ['--message-rate', '0']) + self.args)

    def start(self):
        """Starts it and waits for its line that says where it listens."""
        return self.launch().ready()

    def launch(self):
        self.log_path = os.path.join(self.folder, 'log')
        self.log_file = open(self.log_path, 'ab')
        self.mark = self.log_file.tell()
        self.process = subprocess.Popen(self.command(), cwd=self.folder,
                                        stdin=subprocess.DEVNULL, stdout=self.log_file,
                                        stderr=self.log_file)
        return self

    def ready(self):
        end = time.time() + LIMIT
        while time.time() < end:
            m = re.search(r'listening on https?://[^ ]*:(\d+)/', self.log())
            if m:
                self.port = int(m.group(1))
                # A restart keeps the port, as the pages expect.
                self.listen = re.sub(r':\d+$', ':%d' % self.port, self.listen)
                # The tests' class, where the database can take it now.
                try:
                    open_class(self.database, self.folder)
                except (sqlite3.Error, subprocess.SubprocessError):
                    pass
                return self
            if self.process.poll() is not None:
                raise AssertionError('qz-server ended with %d: %s' % (self.process.returncode,
                                                                      self.log()))
            time.sleep(0.02)
        raise AssertionError('qz-server did not start: ' + self.log())

    def log(self):
        """What it has logged since it was started last."""
        if not self.log_file.closed:
            self.log_file.flush()
        with open(self.log_path, 'rb') as f:
            f.seek(self.mark)
            return f.read().decode('utf-8', 'replace')

    def stop(self, sig=signal.SIGTERM):
        """Sends it the signal and waits for its end: its exit status."""
        if self.process and self.process.poll() is None:
            self.process.send_signal(sig)
            self.process.wait(LIMIT)
        self.log_file.close()
        return self.process.returncode

    def send(self, message, content_type='application/json', secret=None, code=CODE):
        return send(self.port, message, content_type, secret, code)

    def get(self, path, headers=None):
        return request(self.port, 'GET', path, headers=headers)

    def post(self, path, body, headers=None):
        return request(self.port, 'POST', path, body, headers)


def run_server(args, folder, stdin=None, input_bytes=None):
    """qz-server run to its end (--help, --add-user, a failing start): (status, stderr)."""
    p = subprocess.run([paths.server] + args, cwd=folder, input=input_bytes,
                       stdin=None if input_bytes is not None else (stdin or subprocess.DEVNULL),
                       capture_output=True, timeout=LIMIT)
    return p.returncode, p.stdout.decode('utf-8', 'replace'), p.stderr.decode('utf-8', 'replace')


def add_user(folder, name, password, admin=True, database=None):
    """Adds an account, an administrator's unless told, through qz-server --add-user."""
    status, _, err = run_server(['--add-user', name] + (['--admin'] if admin else []) +
                                (['--database', database] if database else []),
                                folder, input_bytes=password.encode() + b'\n')
    assert status == 0, err


def examinees(servers, count, *, pace=0, resend=100, limit=120, seed=None, mix=False,
              folder=None):
    """Runs qz_examinees against the ports: (status, figures, sittings given, acknowledged)."""
    record = os.path.join(folder, 'sittings.jsonl')
    acked = os.path.join(folder, 'acked')
    args = [paths.examinees, '--examinees', str(count), '--pace', str(pace), '--resend',
            str(resend), '--limit', str(limit), '--record', record, '--acked', acked,
            '--code', CODE]
    for port in servers:
        args += ['--server', '127.0.0.1:%d' % port]
    if seed is not None:
        args += ['--seed', str(seed)]
    if mix:
        args += ['--mix', '1']
    return subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            stdin=subprocess.DEVNULL), record, acked


def finish(run, limit=180):
    p, record, acked = run
    out, err = p.communicate(timeout=limit)
    with open(record) as f:
        given = [json.loads(line) for line in f]
    with open(acked) as f:
        done = f.read().split('\n')[:-1]
    return p.returncode, json.loads(out), given, done, err.decode()


class Postgres:
    """A PostgreSQL cluster of the test's own, in a temporary folder, on a socket there (no
    TCP port); run as an unprivileged user when the test runs as root."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix='qz_pg_')
        self.data = os.path.join(self.root, 'data')
        self.user = None
        if os.geteuid() == 0:
            self.user = pwd.getpwnam('nobody')
            os.chown(self.root, self.user.pw_uid, self.user.pw_gid)
        self.run('initdb', '-D', self.data, '-A', 'trust', '-U', 'qz', '-E', 'UTF8',
                 '--locale=C', '--no-sync')
        self.start()

    def run(self, program, *args):
        command = [os.path.join(PG_BIN, program)] + list(args)
        if self.user:
            command = ['setpriv', '--reuid', str(self.user.pw_uid), '--regid',
                       str(self.user.pw_gid), '--clear-groups', '--'] + command
        subprocess.run(command, check=True, stdin=subprocess.DEVNULL, capture_output=True,
                       timeout=60, cwd=self.root)

    def start(self):
        self.run('pg_ctl', '-D', self.data, '-l', os.path.join(self.root, 'log'), '-w', '-o',
                 "-k %s -c listen_addresses='' -c max_connections=300" % self.root, 'start')

    def stop(self, mode='fast'):
        self.run('pg_ctl', '-D', self.data, '-m', mode, '-w', 'stop')

    def url(self, database='postgres'):
        return 'postgresql://qz@/%s?host=%s' % (database, self.root)

    def create(self, database):
        self.sql('CREATE DATABASE %s' % database)
        return self.url(database)

    def sql(self, query, database='postgres'):
        """The rows of a query, as lists of text, through psql."""
        p = subprocess.run(['psql', '-X', '-A', '-t', '-F', '\t', '-v', 'ON_ERROR_STOP=1',
                            self.url(database), '-c', query], capture_output=True, check=True,
                           timeout=LIMIT, stdin=subprocess.DEVNULL,
                           env=dict(os.environ, PGCLIENTENCODING='UTF8'))
        return [line.split('\t') for line in p.stdout.decode().splitlines() if line]

    def remove(self):
        try:
            self.stop('immediate')
        except subprocess.CalledProcessError:
            pass
        shutil.rmtree(self.root, ignore_errors=True)


def module_cluster(module):
    """setUpModule and tearDownModule for a test module whose tests share one cluster: made
    before its first test as the module's `postgres` (`module` is its globals()), removed
    after its last."""
    def set_up():
        module['postgres'] = Postgres()

    def tear_down():
        module['postgres'].remove()
    return set_up, tear_down


def recount(c):
    """Sets what each sitting's row keeps of its answers (their count, the right ones by series,
    their list) from the answers that a test wrote straight into an SQLite file on `c`, as the
    server keeps them for the answers it stores."""
    scores = ''.join(', score_%s = (SELECT COALESCE(SUM(keyed), 0) FROM answers'
                     ' WHERE sitting = id AND item / 12 = %d)' % (x, k)
                     for k, x in enumerate('abcde'))
    c.execute("UPDATE sittings SET answered = (SELECT COUNT(*) FROM answers WHERE sitting = id),"
              " answer_list = COALESCE((SELECT group_concat(item || ':' || choice || ':' || ms"
              " || ':' || via) FROM answers WHERE sitting = id), '')" + scores)


class SqliteFile:
    """The server's SQLite file, read as the tests check it."""

    def __init__(self, path):
        self.path = path

    def sql(self, query):
        c = sqlite3.connect('file:%s?mode=ro' % self.path, uri=True, timeout=LIMIT)
        try:
            return [[str(v) for v in row] for row in c.execute(query)]
        finally:
            c.close()

    def write(self, query):
        """Changes the file beside the server, as another program on the computer could."""
        c = sqlite3.connect(self.path, timeout=LIMIT)
        try:
            c.execute(query)
            c.commit()
        finally:
            c.close()
