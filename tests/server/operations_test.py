"""The routes of those who run qz-server: /healthz answers while it runs, /readyz only while
its database does, and /metrics counts a class's requests, messages, refusals, commits,
connections and the limits that acted, holds nothing personal, and answers only the clients
that --metrics-from allows, the client being named by a trusted proxy alone."""
import re
import tempfile
import time
import unittest

import serving

postgres = None


setUpModule, tearDownModule = serving.module_cluster(globals())


def samples(text):
    """The exposition's samples: {(name, frozenset of labels): value}."""
    out = {}
    for line in text.splitlines():
        if line.startswith('#') or not line:
            continue
        m = re.fullmatch(r'([a-z_]+)(?:\{(.*)\})? (\S+)', line)
        assert m, line
        labels = frozenset(re.findall(r'(\w+)="([^"]*)"', m.group(2) or ''))
        out[(m.group(1), labels)] = float(m.group(3))
    return out


def value(s, name, **labels):
    return s.get((name, frozenset(labels.items())), 0)


class Operations(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix='qz_operations_')

    def test_ready_only_while_the_database_answers(self):
        server = serving.Server(self.folder, postgres.create('ready')).start()
        self.assertEqual((server.get('/healthz').status, server.get('/readyz').status),
                         (200, 200))
        postgres.stop('immediate')
        try:
            self.assertEqual((server.get('/healthz').status, server.get('/readyz').status),
                             (200, 503))
        finally:
            postgres.start()
        deadline = time.time() + serving.LIMIT
        while server.get('/readyz').status != 200:
            self.assertLess(time.time(), deadline)
            time.sleep(0.1)
        self.assertEqual(server.stop(), 0)

    def test_the_metrics_of_a_class(self):
        server = serving.Server(self.folder).start()
        status, figures, given, _, err = serving.finish(
            serving.examinees([server.port], 10, folder=self.folder))
        self.assertEqual(status, 0, err)
        sid = serving.new_id()
        refusals = [
            (serving.send(server.port, b'{', 'application/json'), 400),
            (serving.send(server.port, b'{}', 'text/plain'), 415),
            (server.send(serving.answer(sid, 5, 1)), 404),
            (server.send(b'x' * (65 * 1024)), 413),
        ]
        self.assertEqual([r.status for r, _ in refusals], [s for _, s in refusals])
        r = server.get('/metrics')
        self.assertEqual(r.status, 200)
        self.assertTrue(r.header('Content-Type').startswith('text/plain; version=0.0.4'))
        s = samples(r.text())
        self.assertEqual(value(s, 'qz_parts_acknowledged_total', kind='answer'), 600)
        self.assertEqual(value(s, 'qz_parts_acknowledged_total', kind='open'), 10)
        self.assertEqual(value(s, 'qz_parts_acknowledged_total', kind='close'), 10)
        for reason in ('malformed', 'content_type', 'unknown_sitting'):
            self.assertEqual(value(s, 'qz_parts_refused_total', reason=reason), 1, reason)
        self.assertEqual(value(s, 'qz_limits_total', limit='body_size'), 1)
        # Each acknowledgement is a 200; a message sent again is one more.
        self.assertEqual(value(s, 'qz_http_requests_total', route='message', status='200'),
                         figures['acked'] + figures['resent'])
        self.assertEqual(value(s, 'qz_http_requests_total', route='message', status='413'), 1)
        self.assertGreaterEqual(
            value(s, 'qz_http_request_duration_seconds_count', route='message'), 624)
        self.assertGreater(value(s, 'qz_commit_duration_seconds_count'), 0)
        # Every message that reached the store went through a commit: the 404 too.
        self.assertEqual(value(s, 'qz_commit_parts_sum'), 620 + figures['resent'] + 1)
        self.assertGreaterEqual(value(s, 'qz_connections_total'), 10)
        self.assertIn(('qz_connections_open', frozenset()), s)
        # Nothing of any sitting or client: no name, no group, no id, no address.
        text = r.text()
        for g in given:
            for personal in (g['name'], g['group'], g['id']):
                self.assertNotIn(personal, text)
        self.assertNotIn('127.0.0.1', text)
        self.assertEqual(server.stop(), 0)

    def test_only_where_the_configuration_allows(self):
        cases = [
            # settings, the request's X-Forwarded-For, the status
            ([], None, 200),
            ([], '10.9.9.9', 200),                    # a header nobody trusted: ignored
            (['--metrics-from', ''], None, 403),
            (['--metrics-from', '10.0.0.0/8'], None, 403),
            (['--metrics-from', '10.0.0.0/8'], '10.9.9.9', 403),   # no forging one's way in
            (['--metrics-from', '127.0.0.0/8, ::1'], None, 200),
            (['--trusted-proxy', '127.0.0.1', '--metrics-from', '10.0.0.0/8'], '10.9.9.9', 200),
            (['--trusted-proxy', '127.0.0.1'], '203.0.113.7', 403),   # behind the proxy
            (['--trusted-proxy', '127.0.0.1'], '10.1.1.1, 127.0.0.1', 200),   # the last one
            (['--trusted-proxy', '127.0.0.1'], 'not an address', 200),
        ]
        for args, forwarded, wanted in cases:
            with self.subTest(args=args, forwarded=forwarded):
                server = serving.Server(self.folder, args=args).start()
                headers = {'X-Forwarded-For': forwarded} if forwarded else {}
                r = server.get('/metrics', headers)
                self.assertEqual(server.stop(), 0)
                self.assertEqual(r.status, wanted)
                if wanted == 403:
                    self.assertNotIn('qz_', r.text())


if __name__ == '__main__':
    serving.main()
