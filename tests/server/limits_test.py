"""qz-server as an attacker on the same network tries it, with real sockets: what one client
can make it hold (memory, threads, descriptors, time, log), the requests a proxy and the server
could read differently, the Host and Origin of a rebinding page, the sign-in's guessing. Each
attack runs beside a request of an examinee's, which must still be answered at once."""
import json
import os
import re
import resource
import signal
import socket
import ssl
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.parse

import serving
from serving import new_id, opening

DEADLINE = 10      # seconds a request has, from its connection (and handshake) on
AT_ONCE = 3        # seconds for what is to be answered at once, on a busy machine too
PASSWORD = 'пароль экзаменатора'


def sanitized():
    """Whether the build is the sanitizers' one, whose memory is not comparable."""
    with open(os.path.join(serving.paths.build, 'CMakeCache.txt')) as f:
        return 'QZ_SANITIZE:BOOL=ON' in f.read()


def status_of(process, field):
    """A figure of /proc/PID/status: VmRSS, VmHWM in kB, Threads."""
    with open('/proc/%d/status' % process.pid) as f:
        return int(re.search(r'^%s:\s+(\d+)' % field, f.read(), re.M).group(1))


def connect(port, source='127.0.0.1', timeout=serving.LIMIT):
    """A raw connection from a loopback address of the caller's choice, so that attacks and
    examinees come from different addresses as they would in a school."""
    s = socket.socket()
    s.settimeout(timeout)
    s.bind((source, 0))
    s.connect(('127.0.0.1', port))
    return s


def received(s, seconds):
    """What the server sends on the connection, until it closes it or `seconds` pass (0: what
    has come so far), and whether it has closed it."""
    if seconds:
        s.settimeout(seconds)
    else:
        s.setblocking(False)
    got = b''
    try:
        while True:
            b = s.recv(65536)
            if not b:
                return got, True
            got += b
    except (BlockingIOError, socket.timeout):
        return got, False
    except OSError:
        return got, True


def read_reply(s):
    return received(s, s.gettimeout())


def closed(s):
    return received(s, 0)[1]


def status_line(reply):
    m = re.match(rb'HTTP/1\.1 (\d{3})', reply)
    return int(m.group(1)) if m else None


def message_request(body, host='127.0.0.1'):
    return (b'POST /api/message HTTP/1.1\r\nHost: %s\r\nContent-Type: application/json\r\n'
            b'%s: %s\r\nContent-Length: %d\r\n\r\n%s'
            % (host.encode(), serving.CLASS_HEADER.encode(), serving.CODE.encode(), len(body),
               body))


class Attacks(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix='qz_limits_')
        self.server = serving.Server(self.folder).start()

    def tearDown(self):
        self.server.stop()

    def examinee_is_served(self, source='127.0.0.2'):
        """An examinee's message, from an address of its own, answered at once: well within
        the deadline a slow client has (the bound is loose for a busy or sanitized build)."""
        s = connect(self.server.port, source, timeout=AT_ONCE)
        try:
            s.sendall(message_request(json.dumps(opening(new_id())).encode()))
            reply = s.recv(65536)
        finally:
            s.close()
        self.assertEqual(status_line(reply), 200, reply)

    def flood(self, head, piece, most):
        """Sends `head`, then `piece` again and again until the server closes the connection
        or `most` bytes have gone: (bytes sent, the server's reply)."""
        s = connect(self.server.port)
        sent = 0
        try:
            s.sendall(head)
            while sent < most:
                s.sendall(piece)
                sent += len(piece)
        except (BrokenPipeError, ConnectionResetError):
            pass
        reply, _ = read_reply(s)
        s.close()
        return sent, reply

    def test_an_endless_head_is_cut_short_and_costs_no_memory(self):
        before = status_of(self.server.process, 'VmRSS')
        mb = 1 << 20
        cases = [('request line', b'GET /' , b'a' * 65536, (414, 431, 400)),
                 ('one header', b'GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-A: ', b'b' * 65536,
                  (431, 400)),
                 ('many headers', b'GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n', b'X-A: b\r\n' * 8192,
                  (431, 400))]
        for name, head, piece, statuses in cases:
            with self.subTest(name):
                sent, reply = self.flood(head, piece, 256 * mb)
                self.assertLess(sent, 4 * mb)
                self.assertIn(status_line(reply), statuses, reply[:200])
        grown = status_of(self.server.process, 'VmRSS') - before
        self.assertLess(grown, 50 * 1024, 'kB')
        self.examinee_is_served()

    def test_a_body_over_the_limit_is_refused_chunked_or_not(self):
        mb = 1 << 20
        chunk = b'%x\r\n%s\r\n' % (65536, b'{' * 65536)
        head = (b'POST /api/message HTTP/1.1\r\nHost: 127.0.0.1\r\n'
                b'Content-Type: application/json\r\n')
        for name, h, piece in [
                ('chunked', head + b'Transfer-Encoding: chunked\r\n\r\n', chunk),
                ('a length', head + b'Content-Length: %d\r\n\r\n' % (1 << 30), b'{' * 65536)]:
            with self.subTest(name):
                sent, reply = self.flood(h, piece, 1024 * mb)
                self.assertLess(sent, 8 * mb)
                self.assertEqual(status_line(reply), 413, reply[:200])
        self.assertEqual(serving.SqliteFile(os.path.join(self.folder, 'qz.sqlite')).sql(
            'SELECT COUNT(*) FROM sittings'), [['0']])

    def test_what_a_proxy_could_read_otherwise_is_refused_and_closes(self):
        body = json.dumps(opening(new_id())).encode()
        start = (b'POST /api/message HTTP/1.1\r\nHost: 127.0.0.1\r\n'
                 b'Content-Type: application/json\r\n')
        n = b'%d' % len(body)
        cases = {
            'two lengths': b'Content-Length: ' + n + b'\r\nContent-Length: ' + n + b'\r\n',
            'both framings': b'Content-Length: ' + n + b'\r\nTransfer-Encoding: chunked\r\n',
            'a space before the colon': b'Content-Length : ' + n + b'\r\n',
            'obs-fold': b'Content-Length: ' + n + b'\r\nX-A: a\r\n b\r\n',
            'a signed length': b'Content-Length: +' + n + b'\r\n',
            'a list of lengths': b'Content-Length: ' + n + b', ' + n + b'\r\n',
            'two Hosts': b'Content-Length: ' + n + b'\r\nHost: elsewhere.example\r\n',
        }
        for name, headers in cases.items():
            with self.subTest(name):
                s = connect(self.server.port)
                s.sendall(start + headers + b'\r\n' + body)
                reply, closed = read_reply(s)
                s.close()
                self.assertEqual(status_line(reply), 400, reply[:200])
                self.assertTrue(closed)

    def test_host_names_and_origins_of_other_sites_are_refused(self):
        serving.add_user(self.folder, 'admin', PASSWORD)
        port = self.server.port
        form = serving.form(name='admin', password=PASSWORD)
        plain = {'Content-Type': 'application/x-www-form-urlencoded'}
        cases = [  # Host, Origin, status
            ('rebinding.example:%d' % port, 'http://rebinding.example:%d' % port, 400),
            ('127.0.0.1:%d' % port, 'https://127.0.0.1:%d' % port, 403),   # another scheme
            ('127.0.0.1:%d' % port, 'http://127.0.0.1:%d' % port, 303),
            ('localhost:%d' % port, 'http://localhost:%d' % port, 303),
        ]
        for host, origin, status in cases:
            with self.subTest(host=host, origin=origin):
                r = self.server.post('/examiner/login', form,
                                     dict(plain, Host=host, Origin=origin))
                self.assertEqual(r.status, status)
        self.assertEqual(self.server.get('/', {'Host': 'rebinding.example'}).status, 400)
        # The password counts only in the form's body.
        r = self.server.post('/examiner/login?name=admin&password=' +
                             urllib.parse.quote(PASSWORD), b'', plain)
        self.assertEqual(r.status, 401)

    def test_the_class_page_cannot_be_framed(self):
        r = self.server.get('/s/' + serving.CODE)
        self.assertEqual(r.status, 200)
        self.assertIn("frame-ancestors 'none'", r.header('Content-Security-Policy'))

    def test_keep_alive_says_what_is_kept(self):
        s = connect(self.server.port)
        s.sendall(b'GET /examiner/examiner.css HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n')
        reply = s.recv(65536)
        m = re.search(rb'\r\nKeep-Alive: timeout=(\d+), max=(\d+)\r\n', reply)
        self.assertTrue(m, reply[:300])
        idle, most = int(m.group(1)), int(m.group(2))
        self.assertLessEqual(idle, 30)
        time.sleep(idle + 1.5)
        self.assertEqual(read_reply(s), (b'', True))   # closed when idle too long
        s.close()
        # Pipelined: `most` answered on one connection, the last saying it closes.
        s = connect(self.server.port)
        s.sendall(b'GET /examiner/examiner.css HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n' * (most + 1))
        reply, closed = read_reply(s)
        s.close()
        self.assertTrue(closed)
        self.assertEqual(reply.count(b'HTTP/1.1 200'), most)

    def slow_clients(self, count, send):
        """`count` connections from spread addresses, each given `send` once."""
        slow = []
        for i in range(count):
            s = connect(self.server.port, '127.0.%d.%d' % (1 + i // 200, 10 + i % 200))
            if send:
                s.sendall(send)
            slow.append(s)
        return slow

    def test_slow_clients_are_closed_at_the_deadline_and_hold_no_one_back(self):
        slow = self.slow_clients(1000, b'POST /api/message HTTP/1.1\r\nHost: 1')
        start = time.time()
        for _ in range(3):
            self.examinee_is_served()
        # A byte every second keeps none of them beyond the deadline.
        while time.time() - start < DEADLINE + AT_ONCE and not all(map(closed, slow)):
            for s in slow:
                try:
                    s.send(b'2')
                except OSError:
                    pass
            time.sleep(1)
            self.examinee_is_served()
        self.assertTrue(all(map(closed, slow)))
        self.assertLess(time.time() - start, DEADLINE + AT_ONCE + 1)
        for s in slow:
            s.close()
        self.assertLess(self.server.log().count('\n'), 30, self.server.log()[-2000:])

    def test_threads_stay_few_whatever_the_connections(self):
        cores = os.cpu_count()
        slow = self.slow_clients(3200, None)
        time.sleep(0.5)
        self.examinee_is_served()
        self.assertLessEqual(status_of(self.server.process, 'Threads'), 2 * cores)
        for s in slow:
            s.close()

    def test_sigterm_ends_slow_requests_at_once(self):
        slow = self.slow_clients(50, b'POST /api/message HTTP/1.1\r\nHost: 127.0.0.1\r\n')
        start = time.time()
        self.assertEqual(self.server.stop(), 0)
        self.assertLess(time.time() - start, AT_ONCE)
        for s in slow:
            s.close()

    def test_a_class_of_refusals_writes_a_short_log(self):
        s = connect(self.server.port)
        start = time.time()
        n = 0
        while time.time() - start < 2:
            s.sendall(message_request(b'{"type": "nonsense"}'))
            n += 1
            reply = b''
            while b'\r\n\r\n' not in reply:
                got = s.recv(65536)
                if not got:   # a connection's most requests: on to another
                    s.close()
                    s = connect(self.server.port)
                    break
                reply += got
        s.close()
        self.assertGreater(n, 100)
        self.assertLess(self.server.log().count('\n'), 20, self.server.log()[-2000:])

    def test_wrong_sign_ins_at_once_are_bounded_and_slowed(self):
        serving.add_user(self.folder, 'admin', PASSWORD)
        before = status_of(self.server.process, 'VmRSS')
        statuses = []
        peak = [0]

        def guess(i):
            r = serving.request(self.server.port, 'POST', '/examiner/login',
                                b'name=admin&password=guess%d' % i,
                                {'Content-Type': 'application/x-www-form-urlencoded'})
            statuses.append(r.status)

        def watch():
            while any(t.is_alive() for t in guessing):
                peak[0] = max(peak[0], status_of(self.server.process, 'VmRSS'))
                time.sleep(0.01)

        guessing = [threading.Thread(target=guess, args=(i,)) for i in range(100)]
        for t in guessing:
            t.start()
        watcher = threading.Thread(target=watch)
        watcher.start()
        self.examinee_is_served()
        for t in guessing + [watcher]:
            t.join(60)
        self.assertTrue(set(statuses) <= {401, 429, 503}, statuses)
        if not sanitized():
            self.assertLess(peak[0] - before, 300 * 1024, 'kB')
        # Guessing on waits longer and longer, whatever the password: even the right one.
        def sign_in(password):
            return serving.request(self.server.port, 'POST', '/examiner/login',
                                   serving.form(name='admin', password=password),
                                   {'Content-Type': 'application/x-www-form-urlencoded'})
        r = sign_in(PASSWORD)
        self.assertEqual(r.status, 429)
        first = int(r.header('Retry-After'))
        self.assertLessEqual(first, 15 * 60)
        time.sleep(first)
        self.assertEqual(sign_in('one more guess').status, 401)
        r = sign_in(PASSWORD)
        self.assertEqual(r.status, 429)
        self.assertGreaterEqual(int(r.header('Retry-After')), 2 * first - 1)


class Descriptors(unittest.TestCase):
    """A server started at a low descriptor limit: it raises it to the hard limit, and past its
    connection caps it answers 503 and closes, and nothing is left broken after the burst."""

    def start(self, soft, hard):
        folder = tempfile.mkdtemp(prefix='qz_limits_')
        serving.add_user(folder, 'admin', PASSWORD)
        server = serving.Server(folder)
        command = server.command()
        server.command = lambda: ['prlimit', '--nofile=%d:%d' % (soft, hard), '--'] + command
        return server.start()

    def test_the_limit_is_raised_and_the_caps_answer_503(self):
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
        server = self.start(256, 600)
        try:
            self.assertIn('descriptors 600', server.log())
            conns, refused = [], 0
            for i in range(700):
                try:
                    conns.append(connect(server.port, '127.0.%d.%d' % (1 + i // 100, i % 100 + 2),
                                         timeout=2))
                except OSError:
                    refused += 1
            time.sleep(0.5)
            answered = 0
            for s in conns:
                s.setblocking(False)
                try:
                    got = s.recv(4096)
                    answered += status_line(got) == 503
                except BlockingIOError:
                    pass
                except OSError:
                    pass
            self.assertGreater(answered, 0)
            for s in conns:
                s.close()
            time.sleep(0.5)
            # One address alone has a cap of its own: past it, 503 (or, while hundreds are
            # being told so at once, a close), and never more than the cap open.
            same = [connect(server.port, '127.0.9.9', timeout=2) for _ in range(400)]
            time.sleep(1)
            replies = [received(s, 0) for s in same]
            self.assertGreater(sum(status_line(got) == 503 for got, _ in replies), 0)
            self.assertLessEqual(sum(not ended for _, ended in replies), 256)
            for s in same:
                s.close()
            time.sleep(0.5)
            # Afterwards the examiner's pages and the examinees are served as before.
            self.assertEqual(server.get('/examiner/login').status, 200)
            self.assertEqual(server.send(opening(new_id())).status, 200)
        finally:
            server.stop()
            resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))


class Tls(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix='qz_limits_')
        cert, key = os.path.join(self.folder, 'cert.pem'), os.path.join(self.folder, 'key.pem')
        subprocess.run(['openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days',
                        '1', '-subj', '/CN=127.0.0.1', '-keyout', key, '-out', cert],
                       check=True, capture_output=True, timeout=60)
        self.server = serving.Server(self.folder,
                                     args=['--tls-cert', cert, '--tls-key', key]).start()

    def tearDown(self):
        self.server.stop()

    def test_hsts_a_tls_floor_and_a_deadline_for_the_handshake(self):
        r = serving.request(self.server.port, 'GET', '/', tls=True)
        self.assertIn('max-age=', r.header('Strict-Transport-Security'))
        old = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        old.check_hostname = False
        old.verify_mode = ssl.CERT_NONE
        old.set_ciphers('DEFAULT:@SECLEVEL=0')
        old.minimum_version = old.maximum_version = ssl.TLSVersion.TLSv1_1
        with self.assertRaises(ssl.SSLError):
            old.wrap_socket(connect(self.server.port))
        # A handshake that never comes is closed at the deadline, and holds no one back.
        stalled = [connect(self.server.port, '127.0.0.%d' % (10 + i)) for i in range(100)]
        start = time.time()
        r = serving.request(self.server.port, 'GET', '/', tls=True)
        self.assertEqual(r.status, 200)
        self.assertLess(time.time() - start, AT_ONCE)
        stalled[0].settimeout(DEADLINE + 3)
        self.assertEqual(read_reply(stalled[0]), (b'', True))
        self.assertLess(time.time() - start, DEADLINE + 2)
        for s in stalled:
            s.close()


if __name__ == '__main__':
    serving.main()
