"""Class sessions on qz-server: an examiner opens one and gets a code and a link; a sitting
opens only with the code of a session open now, in SQLite and in PostgreSQL, and belongs to
the session's examiner; wrong, closed, yesterday's and tomorrow's codes are refused and stored
nowhere, and wrong codes from one address are slowed; the page at / asks for a code."""
import http.client
import os
import re
import tempfile
import time
import unittest

import serving
from serving import new_id, opening
from accounts_test import PASSWORD, Visitor

setUpModule, tearDownModule = serving.module_cluster(globals())


def send_from(port, address, message, code):
    """A part of a record sent from a loopback address of its own, in the class of `code`."""
    c = http.client.HTTPConnection('127.0.0.1', port, timeout=serving.LIMIT,
                                   source_address=(address, 0))
    try:
        return serving.post_message(c, message, code=code)
    finally:
        c.close()


def get_from(port, address, path):
    c = http.client.HTTPConnection('127.0.0.1', port, timeout=serving.LIMIT,
                                   source_address=(address, 0))
    try:
        c.request('GET', path)
        r = c.getresponse()
        return serving.Response(r.status, r.getheaders(), r.read())
    finally:
        c.close()


class Classes(unittest.TestCase):
    def database(self):
        """The server's database: None for SQLite in the test's folder."""
        return None

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix='qz_classes_')
        self.url = self.database()
        for name, admin in (('admin', True), ('Анна', False), ('Борис', False)):
            serving.add_user(self.folder, name, PASSWORD, admin, self.url)
        self.server = serving.Server(self.folder, self.url).start()
        self.addCleanup(self.server.stop)
        self.anna, self.boris, self.admin = (Visitor.signed_in(self.server, n)
                                             for n in ('Анна', 'Борис', 'admin'))

    def sql(self, query):
        if self.url:
            return postgres.sql(query, self.name)
        return serving.SqliteFile(os.path.join(self.folder, 'qz.sqlite')).sql(query)

    def open_class(self, who, **fields):
        r = who.post('/examiner/classes/open', **fields)
        self.assertEqual(r.status, 200, r.text())
        return r.json()

    def listed(self, who):
        return {s['id'] for s in who.get('/examiner/sittings.json').json()['sittings']}

    def test_a_sitting_opens_only_with_the_code_of_a_session_open_now(self):
        opened = self.open_class(self.anna, group='5А', minutes='30')
        code = opened['code']
        self.assertRegex(code, '^[ACEFGHJKMNPRTWXY345679]{10}$')
        self.assertEqual(opened['link'], '/s/' + code)
        tomorrow = time.strftime('%Y-%m-%d', time.localtime(time.time() + 86400))
        later = self.open_class(self.anna, group='5А', day=tomorrow)['code']
        ended = self.open_class(self.boris, group='6Б')['code']
        self.assertEqual(self.boris.post('/examiner/classes/end', code=ended).status, 200)
        now = int(time.time() * 1000)
        serving.open_class(self.url, self.folder, code='HEAT333333', owner='Анна',
                           opens=now - 2 * 86400000, closes=now - 86400000)
        # The page the link gives carries the session's code and its group.
        page = self.server.get(opened['link'])
        self.assertEqual(page.status, 200)
        self.assertIn('<meta name="qz-class" content="%s">' % code, page.text())
        self.assertIn('<meta name="qz-group" content="5А">', page.text())

        hers = new_id()
        r = send_from(self.server.port, '127.0.0.2', opening(hers, group='5А'), code.lower())
        self.assertEqual((r.status, r.json()['ok']), (200, True))
        self.assertEqual(self.sql("SELECT owner, class, deadline > 0 FROM sittings"
                                  " WHERE id = '%s'" % hers),
                         [['Анна', code, 't' if self.url else '1']])
        # Refused, each from an address of its own so that none is slowed by the others.
        refused = [('no code', None), ('not a code', 'HELLO'),
                   ('a code of no session', 'AAAA333333'), ('an ended session', ended),
                   ("yesterday's session", 'HEAT333333'), ("tomorrow's session", later)]
        for n, (what, sent) in enumerate(refused):
            with self.subTest(code=what):
                sid = new_id()
                r = send_from(self.server.port, '127.0.0.%d' % (10 + n), opening(sid), sent)
                self.assertEqual((r.status, r.json()['ok']), (403, False))
                for table, column in (('sittings', 'id'), ('refusals', 'sitting')):
                    self.assertEqual(self.sql("SELECT COUNT(*) FROM %s WHERE %s = '%s'"
                                              % (table, column, sid)), [['0']])
                if sent:
                    r = get_from(self.server.port, '127.0.0.%d' % (30 + n), '/s/' + sent)
                    self.assertEqual(r.status, 404)
                    self.assertNotIn('qz-class', r.text())
        # A later part of an opened sitting goes on after its session ends.
        self.assertEqual(self.anna.post('/examiner/classes/end', code=code).status, 200)
        r = send_from(self.server.port, '127.0.0.2', serving.answer(hers, 0, 1), code)
        self.assertEqual(r.status, 200)
        # The sitting is Anna's: Boris neither lists it nor acts on her session.
        self.assertEqual(self.listed(self.anna), {hers})
        self.assertEqual(self.listed(self.boris), set())
        self.assertEqual(self.listed(self.admin), {hers})
        for path, fields in (('/examiner/classes/end', {'code': later}),
                             ('/examiner/pace', {'session': later, 'action': 'limit',
                                                 'minutes': '5'})):
            self.assertEqual(self.boris.post(path, **fields).status, 404)
        by_code = {k['code']: k for k in self.admin.get('/examiner/classes.json').json()['classes']}
        self.assertEqual((by_code[code]['owner'], by_code[code]['sittings'],
                          by_code[code]['open'], by_code[code]['limit_ms']),
                         ('Анна', 1, False, 30 * 60000))
        self.assertEqual({k['code'] for k in self.boris.get('/examiner/classes.json').json()[
            'classes']}, {ended})

    def test_wrong_codes_from_one_address_are_slowed(self):
        sent = []
        for n in range(5):
            r = send_from(self.server.port, '127.0.0.5', opening(new_id()), 'AAAA33333C')
            sent.append((r.status, r.header('Retry-After')))
            if r.status == 429:
                time.sleep(int(r.header('Retry-After')))
        # Three free, the fourth makes a wait of a second, the fifth (after it) of two.
        self.assertEqual([s for s, _ in sent], [403, 403, 403, 403, 429])
        self.assertEqual(sent[4][1], '1')
        r = send_from(self.server.port, '127.0.0.5', opening(new_id()), 'AAAA33333C')
        self.assertEqual(r.status, 403)
        for ask in (lambda: send_from(self.server.port, '127.0.0.5', opening(new_id()),
                                      serving.CODE),
                    lambda: get_from(self.server.port, '127.0.0.5', '/s/' + serving.CODE)):
            r = ask()
            self.assertEqual((r.status, r.header('Retry-After')), (429, '2'))
        # Another address is not held up, and a sitting's later parts never are.
        self.assertEqual(send_from(self.server.port, '127.0.0.6', opening(new_id()),
                                   serving.CODE).status, 200)

    def test_the_page_without_a_code_asks_for_one(self):
        r = self.server.get('/')
        self.assertEqual(r.status, 200)
        self.assertIn('<form method="get" action="/s">', r.text())
        self.assertNotIn('qz-server', r.text())
        r = self.server.get('/s?code=heat7-77777')
        self.assertEqual((r.status, r.header('Location')), (303, '/s/HEAT777777'))
        r = self.server.get('/s?code=%3Cscript%3E')
        self.assertEqual(r.status, 404)
        self.assertNotIn('<script', r.text())

    def test_a_session_is_opened_for_a_group_on_a_day(self):
        for fields in ({'group': ''}, {'group': 'a\u202eb'}, {'group': '5А', 'day': '2001-01-01'},
                       {'group': '5А', 'day': '2030-02-30'}, {'group': '5А', 'day': 'завтра'},
                       {'group': '5А', 'minutes': '-1'}, {'group': '5А', 'minutes': '2000'}):
            with self.subTest(**fields):
                self.assertEqual(self.anna.post('/examiner/classes/open', **fields).status, 400)
        self.assertEqual(self.sql("SELECT COUNT(*) FROM classes WHERE owner = 'Анна'"), [['0']])


class ClassesPostgres(Classes):
    def database(self):
        self.name = 'classes_%s' % re.sub(r'\W', '', self.id().split('.')[-1])[:40]
        return postgres.create(self.name)

if __name__ == '__main__':
    serving.main()
