"""The examinees' side of qz-server on SQLite and on PostgreSQL: a sitting's messages stored
once however often they come, and every malformed, oversized, out-of-range or forged message
turned away with a clear 4xx, nothing stored and the server still serving. The examinees'
side gives out nothing of any sitting."""
import json
import os
import tempfile
import time
import unittest

import serving
from serving import answer, closing, new_id, opening, part

postgres = None


setUpModule, tearDownModule = serving.module_cluster(globals())


class Messages:
    """The cases, for either database."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix='qz_messages_')
        self.server = serving.Server(self.folder, self.database_url()).start()

    def tearDown(self):
        self.assertEqual(self.server.stop(), 0)

    def counts(self):
        return (int(self.db.sql('SELECT COUNT(*) FROM sittings')[0][0]),
                int(self.db.sql('SELECT COUNT(*) FROM answers')[0][0]))

    def test_a_sitting_is_stored_once_however_often_its_messages_come(self):
        sid = new_id()
        key = serving.answer_key()
        messages = [opening(sid, birth='2011-03-04')]
        messages += [answer(sid, i, (i % serving.option_count(i)) + 1, 1000 + i)
                     for i in range(60)]
        messages.append(closing(sid))
        for m in messages:
            r = self.server.send(m)
            self.assertEqual((r.status, r.json()), (200, {'ok': True}), m)
        for m in messages:
            r = self.server.send(m)
            self.assertEqual((r.status, r.json()), (200, {'ok': True, 'repeated': True}), m)
        self.assertEqual(self.counts(), (1, 60))
        row = self.db.sql("SELECT name, group_name, birth, outcome, items FROM sittings")[0]
        self.assertEqual(row, ['Иванов Пётр', '7Б', '2011-03-04', 'done', serving.item_set()])
        stored = self.db.sql('SELECT item, choice, ms, keyed FROM answers ORDER BY item')
        for i, (item, choice, ms, keyed) in enumerate(stored):
            option = i % serving.option_count(i) + 1
            self.assertEqual((int(item), int(choice), int(ms), int(keyed)),
                             (i, option, 1000 + i, int(key[i] == str(option))))

    def test_a_sitting_of_the_pictures_in_the_served_page_is_taken(self):
        # Whatever folder the page's pictures came from, the server checks sittings against
        # the pictures inside the page it gives out.
        items = serving.page_item_set(self.server.get('/').text())
        r = self.server.send(opening(new_id(), item_set=items))
        self.assertEqual((r.status, r.json()), (200, {'ok': True}))

    def test_answers_only_grow_and_an_end_stays(self):
        # A second tab said the sitting was interrupted at J; its own tab went on to the end.
        sid = new_id()
        options = [i % serving.option_count(i) + 1 for i in range(60)]
        sent = [opening(sid)] + [answer(sid, i, options[i], 1000 + i) for i in range(10)]
        sent.append(closing(sid, outcome='interrupted'))
        sent += [answer(sid, i, options[i], 1000 + i) for i in range(10, 60)]
        sent.append(closing(sid))
        for m in sent:
            self.assertEqual(self.server.send(m).status, 200, m['answers_from'])
        stale = [('the interruption again', part(sid, 10, [], 'interrupted',
                                                 sent[11]['end'])),
                 ('the first answers alone', part(sid, 0, [(i, options[i], 1000 + i)
                                                          for i in range(5)]))]
        for what, m in stale:
            with self.subTest(what):
                r = self.server.send(m)
                self.assertEqual((r.status, r.json()), (200, {'ok': True, 'repeated': True}))
        self.assertEqual(self.db.sql("SELECT outcome FROM sittings WHERE id = '%s'" % sid),
                         [['done']])
        self.assertEqual(self.counts(), (1, 60))

        # Answers past a gap are not taken, nor an end without the answers it says it has.
        gap = new_id()
        self.server.send(opening(gap))
        self.server.send(answer(gap, 0, 1))
        for what, m in [('answers past a gap', answer(gap, 5, 1)),
                        ('an end without its answers',
                         part(gap, 60, [], 'done', serving.iso(time.time())))]:
            with self.subTest(what):
                self.assertEqual(self.server.send(m).status, 409)
        self.assertEqual(self.db.sql("SELECT COUNT(*), MIN(s.outcome) FROM answers a JOIN"
                                     " sittings s ON s.id = a.sitting WHERE s.id = '%s'" % gap),
                         [['1', 'running']])

    def test_bad_messages_are_turned_away_and_nothing_of_them_is_stored(self):
        sid = new_id()
        self.assertEqual(self.server.send(opening(sid)).status, 200)
        self.assertEqual(self.server.send(answer(sid, 0, 2)).status, 200)
        other = new_id()
        self.assertEqual(self.server.send(opening(other, name='Сидорова Анна')).status, 200)
        self.assertEqual(self.server.send(part(other, 0, [(i, 1, 900) for i in range(60)])).status,
                         200)
        self.assertEqual(self.server.send(closing(other)).status, 200)
        before = self.counts()
        invalid_utf8 = json.dumps(opening(new_id(), name='XX')).encode().replace(b'XX', b'\xff\xfe')
        cases = [
            ('an answer to item 61', answer(sid, 61, 1), 400),
            ('an answer to item 60', answer(sid, 60, 1), 400),
            ('an answer to item -1', answer(sid, -1, 1), 400),
            ('an item as text', answer(sid, '3', 1), 400),
            ('an item as a fraction', answer(sid, 2.5, 1), 400),
            ('option 9', answer(sid, 30, 9), 400),
            ('option 7 of a six-option item', answer(sid, 5, 7), 400),
            ('option 0', answer(sid, 5, 0), 400),
            ('a negative time', answer(sid, 5, 1, -1), 400),
            ('an unknown sitting', answer(new_id(), 5, 1), 404),
            ('closing an unknown sitting', closing(new_id()), 404),
            ('a sitting of another item set', opening(new_id(), item_set='0' * 64), 409),
            ('a sitting scored with another key', opening(new_id(), key='1' * 60), 409),
            ('an answer of another item set', answer(sid, 5, 1, item_set='1' * 64), 409),
            ('a duplicate with another option', answer(sid, 0, 3), 409),
            ('a duplicate with another time', answer(sid, 0, 2, 999), 409),
            ('an opening again with another name', opening(sid, name='Петров Иван'), 409),
            ('closing again with another outcome', closing(other, outcome='no_result'), 409),
            ('invalid UTF-8', invalid_utf8, 400),
            ('not JSON', b'{"type": "answer",', 400),
            ('a JSON list', b'[1, 2]', 400),
            ('no type', {'sitting': sid}, 400),
            ('an unknown type', dict(answer(sid, 5, 1), type='delete'), 400),
            ('a field too many', dict(answer(sid, 5, 1), name='x'), 400),
            ('a field missing', {k: v for k, v in answer(sid, 5, 1).items() if k != 'program'},
             400),
            ('an id not a UUID', answer('1 OR 1=1', 5, 1), 400),
            ('an id in upper case', answer(sid.upper(), 5, 1), 400),
            ('a name of spaces', opening(new_id(), name='   '), 400),
            ('a name with a control character', opening(new_id(), name='Анна\nБ'), 400),
            ('a name of 10,000 characters', opening(new_id(), name='я' * 10000), 400),
            ('a birth date not a date', opening(new_id(), birth='вчера'), 400),
            ('a start not a UTC time', opening(new_id(), start='2024-13-01T00:00:00Z'), 400),
            ('an outcome of a running sitting', closing(sid, outcome='running'), 400),
            ('an unknown outcome', closing(sid, outcome='won'), 400),
        ]
        for what, message, status in cases:
            with self.subTest(what):
                r = self.server.send(message)
                self.assertEqual(r.status, status, r.body)
                body = r.json()
                self.assertEqual(body['ok'], False)
                self.assertTrue(body['error'])
        with self.subTest('plain text'):
            self.assertEqual(self.server.send(answer(sid, 5, 1), 'text/plain').status, 415)
        with self.subTest('a body over the limit'):
            r = self.server.send(b'{"type": "' + b'x' * (200 << 10) + b'"}')
            self.assertEqual(r.status, 413)
        self.assertEqual(self.counts(), before)
        self.assertEqual(self.db.sql("SELECT item, choice FROM answers WHERE sitting = '%s'" % sid),
                         [['0', '2']])
        self.assertEqual(self.db.sql("SELECT outcome FROM sittings WHERE id = '%s'" % other),
                         [['done']])
        # Still serving.
        self.assertEqual(self.server.send(answer(sid, 1, 1)).status, 200)
        log = self.server.log()
        for name in ('Иванов', 'Сидорова', 'Петров', 'DROP TABLE'):
            self.assertNotIn(name, log)
        self.assertIn('refused a message from 127.0.0.1', log)

    def test_text_is_stored_as_typed_and_never_read_as_sql(self):
        names = ["Robert'); DROP TABLE answers; --", "O'Brien \"Бобби\" $1 ?1 :a", 'אבי כהן']
        ids = [new_id() for _ in names]
        for sid, name in zip(ids, names):
            self.assertEqual(self.server.send(opening(sid, name=name, group="5' OR '1'='1")).status,
                             200)
            self.assertEqual(self.server.send(answer(sid, 0, 1)).status, 200)
        self.assertEqual(self.counts(), (3, 3))
        for sid, name in zip(ids, names):
            stored = self.db.sql("SELECT name, group_name FROM sittings WHERE id = '%s'" % sid)
            self.assertEqual(stored, [[name, "5' OR '1'='1"]])

    def test_the_examinees_side_gives_out_nothing_of_any_sitting(self):
        serving.add_user(self.folder, 'admin', 'пароль экзаменатора',
                         database=self.server.database)
        sid = new_id()
        self.server.send(opening(sid))
        self.server.send(answer(sid, 0, 1))
        for path in ('/examiner/sittings.json', '/examiner/sitting.json?id=' + sid,
                     '/examiner/export.csv', '/examiner/export.json'):
            with self.subTest(path):
                r = self.server.get(path)
                self.assertIn(r.status, (303, 401))
                self.assertNotIn(b'\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd\xd0\xbe\xd0\xb2', r.body)
        for path in ('/api/message', '/api/sittings', '/api/message?sitting=' + sid,
                     '/qz.sqlite', '/../qz.sqlite'):
            with self.subTest(path):
                r = self.server.get(path)
                self.assertEqual(r.status, 404, path)
                self.assertNotIn(sid.encode(), r.body)


class OnSqlite(Messages, unittest.TestCase):
    def database_url(self):
        self.db = serving.SqliteFile(os.path.join(self.folder, 'qz.sqlite'))
        return None


class OnPostgres(Messages, unittest.TestCase):
    def database_url(self):
        name = 'm' + new_id().replace('-', '')[:12]
        url = postgres.create(name)
        self.db = type('db', (), {'sql': staticmethod(lambda q: postgres.sql(q, name))})
        return url


if __name__ == '__main__':
    serving.main()
