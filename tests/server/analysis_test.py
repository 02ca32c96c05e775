"""The examiner's analysis on qz-server: behind the sign-in, over the sittings that the server
has kept (simulated examinees' sittings sent as a page sends them); the reports, their files
and a norm table; what a form's fields cannot do to it.

    analysis_test.py --build BUILD --source SOURCE
"""
import http.client
import json
import os
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.parse

import serving
from serving import answer, closing, opening

PASSWORD = 'карта логитов 7'
COUNT = 200


def sittings_as_messages(port, records):
    """Sends each record as the page sends a sitting, on one kept-open connection, as if it
    had ended a minute ago: the server takes sittings only near its own clock."""
    conn = http.client.HTTPConnection('127.0.0.1', port, timeout=serving.LIMIT)
    now = time.time() - 60
    try:
        for r in records:
            sid, who = r['id'], r['examinee']
            start, end = (serving.parse_iso(r[t]) for t in ('start', 'end'))
            start, end = serving.iso(now - (end - start)), serving.iso(now)
            messages = [opening(sid, who['name'], who['group'], who['birth'], start)]
            messages += [answer(sid, i, a['option'], a['ms']) for i, a in enumerate(r['answers'])]
            messages.append(closing(sid, r['outcome'], end))
            for m in messages:
                reply = serving.post_message(conn, m)
                assert reply.status == 200, (reply.status, m['answers_from'])
    finally:
        conn.close()


class Analysis(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix='qz_analysis_server_')
        serving.add_user(cls.folder, 'admin', PASSWORD)
        cls.server = serving.Server(cls.folder).start()
        simulated = os.path.join(serving.paths.build, 'tests', 'analysis', 'simulated_records')
        records = json.loads(subprocess.run([simulated, str(COUNT), '8'], capture_output=True,
                                            check=True, timeout=serving.LIMIT).stdout)
        records[0]['examinee']['name'] = '<b>Жирный</b>'
        cls.first = records[0]
        sittings_as_messages(cls.server.port, records)
        r = cls.server.post('/examiner/login',
                            serving.form(name='admin', password=PASSWORD),
                            {'Content-Type': 'application/x-www-form-urlencoded'})
        assert r.status == 303, r.status
        cls.cookie = {'Cookie': r.cookies[0].split(';')[0]}

    @classmethod
    def tearDownClass(cls):
        assert cls.server.stop() == 0

    def get(self, path, **fields):
        query = ('?' + urllib.parse.urlencode(fields)) if fields else ''
        return self.server.get(path + query, self.cookie)

    def test_only_to_a_session(self):
        for path in ('/examiner/analysis', '/examiner/analysis/report',
                     '/examiner/analysis/file?name=items.csv',
                     '/examiner/analysis/norms.csv?norms_version=x'):
            with self.subTest(path=path):
                r = self.server.get(path)
                self.assertEqual(r.status, 303)
                self.assertEqual(r.header('Location'), '/examiner/login')

    def test_the_form(self):
        r = self.get('/examiner/analysis')
        self.assertEqual(r.status, 200)
        self.assertIn('action="/examiner/analysis/report"', r.text())

    def test_item_report_and_its_files(self):
        r = self.get('/examiner/analysis/report', kind='items', groups='7А, 7Б')
        self.assertEqual(r.status, 200)
        page = r.text()
        for text in ('Анализ заданий', 'Надёжность <span class="n">(N = %d)' % COUNT,
                     'Калибровка по Рашу', 'карта логитов', 'KR-20'):
            self.assertIn(text, page)
        self.assertNotIn('<script', page)
        policy = [v for k, v in r.raw_headers if k.lower() == 'content-security-policy']
        self.assertEqual(len(policy), 1)
        policy = policy[0]
        self.assertIn("style-src 'unsafe-inline'", policy)
        self.assertNotIn('script-src', policy)
        link = '/examiner/analysis/file?groups=7%D0%90%2C%207%D0%91&amp;kind=items&amp;name='
        self.assertIn(link + 'items.csv', page)
        items = self.get('/examiner/analysis/file', groups='7А, 7Б', kind='items',
                         name='items.csv')
        self.assertEqual(items.status, 200)
        self.assertIn('attachment', items.header('Content-Disposition'))
        self.assertEqual(len(items.text().splitlines()), 61)
        for name in ('report.html', '../etc/passwd', ''):
            self.assertEqual(self.get('/examiner/analysis/file', name=name).status, 404, name)

    def test_norm_table_and_an_examinees_report_naming_it(self):
        norms = self.get('/examiner/analysis/norms.csv', norms_version='школа 3, 2026',
                         bands='9-14,14-20')
        self.assertEqual(norms.status, 200)
        self.assertTrue(norms.text().lstrip('\ufeff').startswith('format,qz-norms-1'))
        self.assertEqual(self.get('/examiner/analysis/norms.csv').status, 400)
        r = self.get('/examiner/analysis/report', kind='examinee', who=self.first['id'],
                     norms_version='школа 3, 2026', bands='9-14,14-20')
        self.assertEqual(r.status, 200)
        page = r.text()
        self.assertIn('«школа 3, 2026»', page)
        self.assertIn('&lt;b&gt;Жирный&lt;/b&gt;', page)
        self.assertNotIn('<b>', page)
        self.assertEqual(self.get('/examiner/analysis/report', kind='examinee',
                                  who='nobody').status, 404)

    def test_fields_it_refuses(self):
        for fields in ({'from': '2026-13-01'}, {'age_min': 'ten'}, {'kind': 'bogus'},
                       {'groups': 'x' * 300}, {'bands': '7-6', 'norms_version': 'v'}):
            with self.subTest(fields=fields):
                self.assertEqual(self.get('/examiner/analysis/report', **fields).status, 400)

    def test_one_analysis_at_a_time(self):
        statuses = []

        def ask():
            statuses.append(self.get('/examiner/analysis/report').status)
        threads = [threading.Thread(target=ask) for _ in range(6)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertLessEqual(set(statuses), {200, 503})
        self.assertIn(200, statuses)
        self.assertEqual(self.get('/examiner/analysis/report').status, 200)


if __name__ == '__main__':
    serving.main()
