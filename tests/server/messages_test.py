"""The examinees' side of qz-server on SQLite and on PostgreSQL: a sitting's messages stored
once however often they come, and every malformed, oversized, out-of-range or forged message
turned away with a clear 4xx, nothing stored and the server still serving. The examinees'
side gives out nothing of any sitting."""
import json
import os
import sqlite3
import tempfile
import time
import unittest

import serving
from accounts_test import PASSWORD, Visitor
from serving import answer, closing, keyless, new_id, opening, part

postgres = None
JSON = {'Content-Type': 'application/json'}


setUpModule, tearDownModule = serving.module_cluster(globals())


class Messages:
    """The cases, for either database."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix='qz_messages_')
        self.url = self.database_url()
        self.server = serving.Server(self.folder, self.url).start()

    def tearDown(self):
        self.assertEqual(self.server.stop(), 0)
        self.assert_rows_are_a_recount()

    def assert_rows_are_a_recount(self):
        """What each sitting's row keeps of its answers (kept up to date answer by answer) is
        what counting its answers again gives: after every case, whatever parts it sent."""
        answers = {}
        for sid, item, choice, ms, keyed, via in self.db.sql(
                'SELECT sitting, item, choice, ms, keyed, via FROM answers'):
            answers.setdefault(sid, []).append((int(item), choice, ms, int(keyed), via))
        for row in self.db.sql('SELECT id, answered, score_a, score_b, score_c, score_d,'
                               ' score_e, answer_list FROM sittings'):
            given = answers.get(row[0], [])
            recount = [len(given)] + [sum(a[3] for a in given if a[0] // 12 == k)
                                      for k in range(5)]
            listed = sorted(':'.join(map(str, (a[0],) + a[1:3] + a[4:])) for a in given)
            self.assertEqual(([int(n) for n in row[1:7]],
                              sorted(row[7].split(',')) if row[7] else []),
                             (recount, listed), row[0])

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
            # The opening gives the secret that the later parts carry.
            said = r.json()
            self.assertEqual((r.status, said.pop('secret', None) is not None),
                             (200, m is messages[0]), m)
            self.assertEqual(said, {'ok': True})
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
        items = serving.page_item_set(self.server.get('/s/' + serving.CODE).text())
        r = self.server.send(opening(new_id(), item_set=items))
        self.assertEqual((r.status, r.json()['ok']), (200, True))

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

    def test_a_resumed_sitting_counts_each_answer_once(self):
        # Cut off at A11, let go on by the examiner and resumed with an answer in the same
        # part; then parts again, late and refused.
        sid = new_id()
        t0 = time.time() - 600
        options = [i % serving.option_count(i) + 1 for i in range(60)]

        def with_pauses(m, pauses):
            for a in m['answers']:
                a['via'] = 'mouse'
            return dict(m, schema_version=2, practice=[], time_limit_ms=None,
                        pauses=[{'at': at, 'from': serving.iso(t0 + f),
                                 'to': None if to is None else serving.iso(t0 + to)}
                                for at, f, to in pauses])
        self.assertEqual(self.server.send(opening(sid, start=serving.iso(t0))).status, 200)
        for i in range(10):
            self.assertEqual(self.server.send(with_pauses(answer(sid, i, options[i], 900 + i),
                                                          [])).status, 200)
        cut = with_pauses(part(sid, 10, [], 'interrupted', serving.iso(t0 + 100)),
                          [('A11', 100, 100)])
        self.assertEqual(self.server.send(cut).status, 200)
        self.allow_resume(sid)
        resumed = with_pauses(part(sid, 10, [(10, options[10], 1010), (11, options[11], 1011)]),
                              [('A11', 100, 200)])
        for what, m, status in [('resumed with answers', resumed, 200),
                                ('the same again', resumed, 200),
                                ('the cut again', cut, 200),
                                ('an answer changed', with_pauses(
                                    part(sid, 11, [(11, options[11] % 6 + 1, 1011)]),
                                    [('A11', 100, 200)]), 409),
                                ('past a gap', answer(sid, 20, 1), 409)]:
            with self.subTest(what):
                self.assertEqual(self.server.send(m).status, status)
        self.assertEqual(self.db.sql("SELECT outcome, answered FROM sittings WHERE id = '%s'"
                                     % sid), [['running', '12']])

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
            ('a name turned right to left', opening(new_id(), name='Анна\u202eвонави'), 400),
            ('a group with a zero-width space', opening(new_id(), group='7\u200bБ'), 400),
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

    def test_a_forged_sitting_is_turned_away_and_nothing_of_it_stored(self):
        key = serving.answer_key()
        now = time.time()
        all_keyed = [(i, int(key[i]), 1) for i in range(60)]
        in_time = [(i, int(key[i]), 20000) for i in range(60)]
        cases = [
            ('sixty keyed answers at 1 ms each', None, part, (0, all_keyed, 'done',
                                                               serving.iso(now)), 409),
            ('one answer at 1 ms', 'opened', answer, (0, 1, 1), 409),
            ('answers after the end', None, part,
             (0, in_time, 'done', serving.iso(now - 3600 + 10)), 409),
            ('answers after the time now', 'begun now', part, (0, in_time), 409),
            ('a done with no answers', None, part, (0, [], 'done', serving.iso(now)), 400),
            ('a done with no answers after an opening', 'opened', part,
             (60, [], 'done', serving.iso(now)), 409),
            ('a start in 9999', None, opening, (), 409),
            ('a start a week ago', None, opening, (), 409),
            ('an end tomorrow', 'opened', closing, ('abandoned', serving.iso(now + 86400)), 409),
        ]
        starts = {'a start in 9999': '9999-01-01T00:00:00.000Z',
                  'a start a week ago': serving.iso(now - 7 * 86400),
                  'begun now': serving.iso(now)}
        for what, before, make, args, status in cases:
            with self.subTest(what):
                sid = new_id()
                start = starts.get(what) or starts.get(before)
                if before:
                    self.assertEqual(self.server.send(opening(sid, start=start)).status, 200)
                    m = make(sid, *args)
                else:
                    m = make(sid, *args) if make is not opening else opening(sid, start=start)
                    m['start'] = start or m['start']
                r = self.server.send(m)
                self.assertEqual(r.status, status, r.body)
        self.assertEqual(self.counts()[1], 0)
        self.assertEqual(self.db.sql("SELECT DISTINCT outcome FROM sittings"), [['running']])

    def test_only_the_page_that_opened_a_sitting_writes_to_it(self):
        sid, other = new_id(), new_id()
        opened = self.server.send(opening(sid)).json()['secret']
        self.server.send(opening(other))
        self.assertEqual(self.server.send(answer(sid, 0, 1)).status, 200)
        for what, secret in [('no secret', ''), ('a made-up one', 'ab' * 32),
                             ("another sitting's", serving.secrets[other]),
                             ('one far too long', 'x' * 5000)]:
            with self.subTest(what):
                for m in (answer(sid, 1, 1), closing(sid, 'abandoned'), part(sid, 0)):
                    r = self.server.send(m, secret=secret)
                    self.assertEqual((r.status, 'secret' in r.json()), (403, False), r.body)
        r = self.server.send(answer(sid, 1, 2), secret=opened)
        self.assertEqual(r.status, 200, r.body)
        self.assertEqual(self.db.sql("SELECT item, choice FROM answers WHERE sitting = '%s'"
                                     " ORDER BY item" % sid), [['0', '1'], ['1', '2']])

        # An opening sent again without its secret, its reply lost, is given a new one while
        # the sitting holds nothing else; the first no longer writes.
        young = new_id()
        first = self.server.send(opening(young)).json()['secret']
        again = self.server.send(part(young, 0), secret='')
        self.assertEqual(again.status, 200)
        self.assertNotEqual(again.json()['secret'], first)
        r = self.server.send(answer(young, 0, 1))
        self.assertEqual((r.status, r.json()), (200, {'ok': True}))
        self.assertEqual(self.server.send(answer(young, 1, 1), secret=first).status, 403)
        self.assertEqual(self.server.send(part(young, 0), secret='').status, 403)

        # A sitting stored before there were secrets is written by no page.
        self.assertEqual(self.server.send(answer(other, 0, 1)).status, 200)
        self.db.write("UPDATE sittings SET secret = '' WHERE id = '%s'" % other)
        self.assertEqual(self.server.send(answer(other, 1, 1)).status, 403)

    def test_a_sitting_let_go_on_gets_a_new_secret_for_the_first_page_that_asks(self):
        serving.add_user(self.folder, 'admin', PASSWORD, database=self.url)
        admin = Visitor.signed_in(self.server, 'admin')
        sid = new_id()
        old = self.server.send(opening(sid)).json()['secret']
        self.assertEqual(self.server.send(answer(sid, 0, 1)).status, 200)

        def ask(*secrets):
            r = self.server.post('/api/resumable', json.dumps(
                {'ids': [sid], 'secrets': list(secrets)}).encode(), JSON)
            return r.status, r.json().get('resumable'), r.json().get('secrets')
        nothing = (200, [], {})
        self.assertEqual(ask(old), nothing)
        # Let go on, the sitting takes no part with its old secret, and the first page to ask
        # is given a new one; after that, only a page that holds the new one hears of it.
        self.assertEqual(admin.post('/examiner/resume', id=sid).status, 200)
        self.assertEqual(self.server.send(answer(sid, 1, 1), secret=old).status, 403)
        status, resumable, given = ask('')
        self.assertEqual((status, resumable, list(given)), (200, [sid], [sid]))
        new = given[sid]
        self.assertNotEqual(new, old)
        for secret in ('', old):
            self.assertEqual(ask(secret), nothing)
        self.assertEqual(ask(new), (200, [sid], {}))
        self.assertEqual(self.server.send(answer(sid, 1, 1), secret=new).status, 200)
        self.assertEqual(self.server.send(answer(sid, 2, 1), secret=old).status, 403)
        for body in ({'ids': [sid], 'secrets': []}, {'ids': [sid], 'secrets': [1]},
                     {'ids': [sid], 'secrets': ['x' * 65]}, {'ids': [sid], 'other': []}):
            with self.subTest(body=body):
                r = self.server.post('/api/resumable', json.dumps(body).encode(), JSON)
                self.assertEqual(r.status, 400)

    def test_one_address_sending_too_fast_is_told_to_wait(self):
        self.server.stop()
        self.server = serving.Server(self.folder, self.server.database,
                                     args=['--message-rate', '5']).start()
        # A burst of ten seconds' worth is taken, then about five a second.
        began = time.monotonic()
        statuses = [self.server.send(opening(new_id())).status for _ in range(80)]
        taken = statuses.count(200)
        self.assertLessEqual(taken, 50 + 5 * (time.monotonic() - began) + 1)
        self.assertGreaterEqual(taken, 50)
        self.assertEqual(set(statuses), {200, 429})
        r = self.server.send(opening(new_id()))
        self.assertEqual((r.status, r.header('Retry-After'), r.json()['ok']), (429, '1', False))
        self.assertEqual(self.counts()[0], taken)
        # Asking which sittings may go on counts against the same rate.
        asked = {self.server.post('/api/resumable', json.dumps({'ids': [new_id()]}).encode(),
                                  JSON).status for _ in range(10)}
        self.assertIn(429, asked)
        time.sleep(0.5)
        self.assertEqual(self.server.send(opening(new_id())).status, 200)
        # Said in the log once, not once a message.
        self.assertEqual(self.server.log().count('come faster than 5 a second'), 1)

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
        # A name typed as letters and accents apart is stored composed, whatever the page did.
        sid = new_id()
        m = opening(sid, name='Семе\u0308нов И\u0306', group='7\u0411')
        self.assertEqual(self.server.send(m).status, 200)
        self.assertEqual(self.db.sql("SELECT name, group_name FROM sittings WHERE id = '%s'" %
                                     sid), [['Сем\u0451нов \u0419', '7Б']])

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

    def test_the_server_scores_with_its_own_key_whatever_a_part_says(self):
        # A sitting of the served page, whose parts carry no key, and one of a page that
        # carried the key (as a class that began before may still send): both are scored with
        # the server's key. Parts that claim another key, keyed flags the key does not give,
        # or scores are turned away and change nothing stored.
        key = serving.answer_key()
        options = [(i * 5) % serving.option_count(i) + 1 for i in range(13)]
        served, old = new_id(), new_id()
        sent = [keyless(opening(served))] + [keyless(answer(served, i, options[i]))
                                             for i in range(12)]
        sent += [opening(old)] + [answer(old, i, options[i]) for i in range(12)]
        for m in sent:
            self.assertEqual(self.server.send(m).status, 200, m)
        other_key = ''.join(str(int(d) % serving.option_count(i) + 1) for i, d in enumerate(key))
        next_one = [(12, options[12], 1500)]

        def flagged(m, keyed):
            return dict(m, answers=[dict(a, keyed=keyed) for a in m['answers']])
        cases = [
            ('another key, flagged as it says', part(served, 12, next_one, key=other_key), 409),
            ('the key, a keyed flag it does not give',
             flagged(part(old, 12, next_one), options[12] != int(key[12])), 400),
            ('no key, a keyed flag', flagged(keyless(part(served, 12, next_one)), True), 400),
            ('no key, scores', dict(keyless(part(served, 12, next_one)),
                                    scores={s: 12 for s in 'ABCDE'}, total=60), 400),
        ]
        for what, m, status in cases:
            with self.subTest(what):
                self.assertEqual(self.server.send(m).status, status, m)
        # The page's own next part is still taken.
        self.assertEqual(self.server.send(keyless(part(served, 12, next_one))).status, 200)
        for sid, count in ((served, 13), (old, 12)):
            stored = self.db.sql("SELECT item, choice, keyed FROM answers WHERE sitting = '%s'"
                                 " ORDER BY item" % sid)
            self.assertEqual([[int(x) for x in row] for row in stored],
                             [[i, options[i], int(key[i] == str(options[i]))]
                              for i in range(count)])
            self.assertEqual(self.db.sql("SELECT answer_key FROM sittings WHERE id = '%s'" % sid),
                             [[key]])

class OnSqlite(Messages, unittest.TestCase):
    def database_url(self):
        self.db = serving.SqliteFile(os.path.join(self.folder, 'qz.sqlite'))
        return None

    def allow_resume(self, sid):
        c = sqlite3.connect(self.db.path)
        with c:
            c.execute('UPDATE sittings SET resume = 1 WHERE id = ?', (sid,))
        c.close()


class OnPostgres(Messages, unittest.TestCase):
    def database_url(self):
        name = 'm' + new_id().replace('-', '')[:12]
        url = postgres.create(name)
        sql = staticmethod(lambda q: postgres.sql(q, name))
        self.db = type('db', (), {'sql': sql, 'write': sql})
        return url

    def allow_resume(self, sid):
        self.db.sql("UPDATE sittings SET resume = 1 WHERE id = '%s'" % sid)


if __name__ == '__main__':
    serving.main()
