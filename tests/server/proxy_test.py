"""qz-server behind Debian's nginx on loopback, with the package's own example of nginx's
settings (package/nginx.conf, which README.md shows): a class's messages go over HTTPS through
nginx and are stored; the client's address comes from nginx alone (a forged X-Forwarded-For
is the proxy's to overwrite, and ignored from anyone else); the examiner signs in through it
with a Secure cookie; /metrics is not served through it."""
import http.client
import os
import re
import socket
import ssl
import subprocess
import tempfile
import time
import unittest

import serving

CLIENT, STRANGER = '127.0.0.3', '127.0.0.5'   # loopback addresses other than nginx's own


def free_port():
    s = socket.socket()
    s.bind(('127.0.0.1', 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Nginx:
    """Debian's nginx in a folder of its own, with the example's server blocks on ports that
    the system chose, in front of qz-server on `upstream`."""

    def __init__(self, folder, upstream):
        self.folder = folder
        self.port, plain = free_port(), free_port()
        cert, key = os.path.join(folder, 'cert.pem'), os.path.join(folder, 'key.pem')
        subprocess.run(['openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1',
                        '-subj', '/CN=127.0.0.1', '-keyout', key, '-out', cert], check=True,
                       capture_output=True, timeout=60)
        with open(os.path.join(serving.paths.source, 'package', 'nginx.conf')) as f:
            blocks = f.read()
        for old, new in (('listen 443 ssl;', 'listen 127.0.0.1:%d ssl;' % self.port),
                         ('listen 80;', 'listen 127.0.0.1:%d;' % plain),
                         ('/etc/ssl/qz/cert.pem', cert), ('/etc/ssl/qz/key.pem', key),
                         ('http://127.0.0.1:8080', 'http://127.0.0.1:%d' % upstream)):
            assert old in blocks, old
            blocks = blocks.replace(old, new)
        temp = ''.join('%s_temp_path %s;\n' % (k, os.path.join(folder, k))
                       for k in ('client_body', 'proxy', 'fastcgi', 'uwsgi', 'scgi'))
        self.conf = os.path.join(folder, 'nginx.conf')
        with open(self.conf, 'w') as f:
            f.write('daemon off;\nmaster_process off;\npid %s;\nerror_log %s;\nevents {}\n'
                    'http {\naccess_log off;\n%s%s}\n' % (
                        os.path.join(folder, 'nginx.pid'), os.path.join(folder, 'error.log'),
                        temp, blocks))
        self.process = subprocess.Popen(['nginx', '-p', folder, '-c', self.conf, '-e',
                                         os.path.join(folder, 'error.log')],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        deadline = time.time() + serving.LIMIT
        while True:
            try:
                socket.create_connection(('127.0.0.1', self.port), 1).close()
                break
            except OSError:
                if time.time() > deadline or self.process.poll() is not None:
                    with open(os.path.join(folder, 'error.log')) as f:
                        raise AssertionError('nginx did not start: ' + f.read())
                time.sleep(0.02)

    def connection(self):
        """An HTTPS connection to nginx from the client's address."""
        return http.client.HTTPSConnection('127.0.0.1', self.port, timeout=serving.LIMIT,
                                           source_address=(CLIENT, 0),
                                           context=ssl._create_unverified_context())

    def request(self, method, path, body=None, headers=None):
        c = self.connection()
        try:
            c.request(method, path, body=body, headers=headers or {})
            r = c.getresponse()
            return serving.Response(r.status, r.getheaders(), r.read())
        finally:
            c.close()

    def stop(self):
        self.process.terminate()
        self.process.wait(serving.LIMIT)


class Proxy(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix='qz_proxy_')
        self.server = serving.Server(self.folder, args=['--trusted-proxy', '127.0.0.1']).start()
        self.addCleanup(self.server.stop)
        self.nginx = Nginx(tempfile.mkdtemp(prefix='qz_nginx_'), self.server.port)
        self.addCleanup(self.nginx.stop)

    def direct(self, method, path, body, headers):
        """A request straight to qz-server from an address that is not the proxy's."""
        c = http.client.HTTPConnection('127.0.0.1', self.server.port, timeout=serving.LIMIT,
                                       source_address=(STRANGER, 0))
        try:
            c.request(method, path, body=body, headers=headers)
            r = c.getresponse()
            return serving.Response(r.status, r.getheaders(), r.read())
        finally:
            c.close()

    def test_a_class_over_https_through_nginx(self):
        c = self.nginx.connection()   # one kept open, as a page's
        given = {}
        for n in range(3):
            sid = serving.new_id()
            given[sid] = [(i, 1 + (i + n) % 6) for i in range(60)]
            messages = ([serving.opening(sid, name='Ученик %d' % n)] +
                        [serving.answer(sid, i, o) for i, o in given[sid]] +
                        [serving.closing(sid)])
            for m in messages:
                r = serving.post_message(c, m)
                self.assertEqual((r.status, r.json()['ok']), (200, True))
        c.close()
        db = serving.SqliteFile(os.path.join(self.folder, 'qz.sqlite'))
        stored = {}
        for sid, item, choice in db.sql('SELECT sitting, item, choice FROM answers'):
            stored.setdefault(sid, []).append((int(item), int(choice)))
        self.assertEqual({k: sorted(v) for k, v in stored.items()}, given)

    def test_the_client_is_named_by_the_proxy_alone(self):
        bad = {'Content-Type': 'application/json', 'X-Forwarded-For': '10.6.6.6',
               'X-Real-IP': '10.6.6.6'}
        self.assertEqual(self.nginx.request('POST', '/api/message', b'{', bad).status, 400)
        self.assertEqual(self.direct('POST', '/api/message', b'{', bad).status, 400)
        refused = re.findall(r'refused a message from (\S+):', self.server.log())
        self.assertEqual(refused, [CLIENT, STRANGER])

    def test_the_examiner_signs_in_through_it_with_a_secure_cookie(self):
        serving.add_user(self.folder, 'admin', 'пароль за nginx')
        origin = 'https://127.0.0.1:%d' % self.nginx.port
        r = self.nginx.request('POST', '/examiner/login',
                               serving.form(name='admin', password='пароль за nginx'),
                               {'Content-Type': 'application/x-www-form-urlencoded',
                                'Origin': origin})
        self.assertEqual(r.status, 303)
        self.assertIn('Secure', [p.strip() for p in r.cookies[0].split(';')])
        # Straight to the server, plain HTTP: no Secure, whatever a stranger's request says.
        r = self.direct('POST', '/examiner/login',
                        serving.form(name='admin', password='пароль за nginx'),
                        {'Content-Type': 'application/x-www-form-urlencoded',
                         'X-Forwarded-Proto': 'https'})
        self.assertEqual(r.status, 303)
        self.assertNotIn('Secure', [p.strip() for p in r.cookies[0].split(';')])

    def test_the_readme_shows_these_settings(self):
        with open(os.path.join(serving.paths.source, 'package', 'nginx.conf')) as f:
            conf = f.read()
        with open(os.path.join(serving.paths.source, 'README.md')) as f:
            self.assertIn('```nginx\n' + conf + '```\n', f.read())

    def test_metrics_are_not_served_through_it(self):
        self.assertEqual(self.nginx.request('GET', '/metrics').status, 404)
        self.assertEqual(self.server.get('/metrics').status, 200)
        self.assertEqual(self.nginx.request('GET', '/healthz').status, 200)


if __name__ == '__main__':
    serving.main()
