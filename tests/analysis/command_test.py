"""qz_analysis as an examiner runs it: the command line and its errors, a norm table built,
exported and used, the reports (HTML, CSV, PDF), and what a record's text cannot do to
them.

    command_test.py QZ_ANALYSIS SIMULATED_RECORDS
"""
import json
import os
import subprocess
import sys
import tempfile
import unittest

LIMIT = 60
analysis, simulated = sys.argv[1], sys.argv[2]


def qz(*args, cwd=None):
    return subprocess.run([analysis] + list(args), capture_output=True, text=True, timeout=LIMIT,
                          cwd=cwd, stdin=subprocess.DEVNULL)


class Command(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory(prefix='qz_analysis_')
        cls.path = cls.dir.name
        records = json.loads(subprocess.run([simulated, '400', '3'], capture_output=True,
                                            check=True, timeout=LIMIT).stdout)
        # Text that would be markup in a page or a formula in a spreadsheet.
        records[0]['examinee']['name'] = '<img src=x onerror=alert(1)>'
        records[1]['examinee']['name'] = '=HYPERLINK("http://x","y")'
        cls.first, cls.second = records[0]['id'], records[1]['id']
        cls.records = os.path.join(cls.path, 'records.json')
        with open(cls.records, 'w') as f:
            json.dump(records, f, ensure_ascii=False)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def test_wrong_command_lines(self):
        for args in ([], ['summary'], ['nonsense', self.records],
                     ['summary', '--from', '2026-13-01', self.records], ['norms', self.records],
                     ['dif', '--ref', '7А', self.records],
                     ['norms', '--version', 'v', '--bands', '7-6', self.records],
                     ['summary', '--age-min', 'ten', self.records], ['report', 'items',
                     self.records], ['summary', '--bogus', self.records]):
            with self.subTest(args=args):
                self.assertEqual(qz(*args).returncode, 2)

    def test_bad_records_write_nothing(self):
        bad = os.path.join(self.path, 'bad.json')
        with open(bad, 'w') as f:
            f.write('[{"schema_version": 1}]')
        out = os.path.join(self.path, 'never.csv')
        done = qz('items', '-o', out, self.records, bad)
        self.assertEqual(done.returncode, 1)
        self.assertIn('bad.json', done.stderr)
        self.assertFalse(os.path.exists(out))
        self.assertEqual(qz('items', os.path.join(self.path, 'missing.json')).returncode, 1)

    def test_summary_names_its_n(self):
        done = qz('summary', self.records)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn('в выборке: 400', done.stdout)
        self.assertIn('(N = 400)', done.stdout)
        few = qz('summary', '--group', '7А', '--age-max', '11', self.records)
        self.assertIn('модель Раша оценивается от 150', few.stdout)

    def test_tables(self):
        items = qz('items', self.records).stdout.splitlines()
        self.assertEqual(len(items), 61)
        self.assertTrue(items[0].lstrip('\ufeff').startswith('item,n,p,'))
        dif = qz('dif', '--ref', '7А', '--focal', '7Б', self.records)
        self.assertEqual(dif.returncode, 0, dif.stderr)
        self.assertEqual(len(dif.stdout.splitlines()), 61)
        few = qz('dif', '--ref', '7А', '--focal', 'нет такой', self.records)
        self.assertEqual(few.returncode, 1)
        self.assertIn('N = 200 and 0', few.stderr)

    def test_norm_table_to_an_examinees_report(self):
        norms = os.path.join(self.path, 'norms.csv')
        built = qz('norms', '--version', 'школа 5, весна', '--bands', '9-13,13-20',
                   '-o', norms, self.records)
        self.assertEqual(built.returncode, 0, built.stderr)
        out = os.path.join(self.path, 'examinee')
        done = qz('report', 'examinee', '--id', self.first, '--norms', norms, '--out', out,
                  '--pdf', self.records)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(os.path.join(out, 'report.html'), encoding='utf-8') as f:
            page = f.read()
        self.assertIn('«школа 5, весна»', page)
        self.assertIn('Процентильный ранг', page)
        self.assertIn('&lt;img src=x onerror=alert(1)&gt;', page)
        self.assertNotIn('<img', page)
        with open(os.path.join(out, 'report.pdf'), 'rb') as f:
            self.assertEqual(f.read(5), b'%PDF-')
        for name in ('times.csv', 'profile.csv'):
            self.assertTrue(os.path.getsize(os.path.join(out, name)) > 0)

        # A table of another key is not applied, and an edited one is not read.
        with open(norms, encoding='utf-8-sig') as f:
            text = f.read()
        for name, changed in (('other_key.csv', text.replace('key,5', 'key,6', 1)),
                              ('edited.csv', text.replace(',50.0,', ',60.0,', 1))):
            path = os.path.join(self.path, name)
            with open(path, 'w', encoding='utf-8') as f:
                f.write(changed)
            self.assertNotEqual(changed, text)
            done = qz('report', 'examinee', '--id', self.first, '--norms', path, '--out',
                      os.path.join(self.path, 'x'), self.records)
            self.assertEqual(done.returncode, 1, name)

    def test_group_and_item_reports(self):
        out = os.path.join(self.path, 'group')
        self.assertEqual(qz('report', 'group', '--of', '7Б', '--out', out,
                            self.records).returncode, 0)
        with open(os.path.join(out, 'group.csv'), encoding='utf-8-sig') as f:
            table = f.read()
        self.assertIn('"\'=HYPERLINK(""http://x"",""y"")"', table)
        out = os.path.join(self.path, 'items')
        self.assertEqual(qz('report', 'items', '--out', out, self.records).returncode, 0)
        names = set(os.listdir(out))
        self.assertLessEqual({'report.html', 'items.csv', 'distractors.csv', 'reliability.csv',
                              'scores.csv', 'logit_map.csv', 'data.csv', 'reproduce.R'}, names)
        with open(os.path.join(out, 'data.csv'), encoding='utf-8-sig') as f:
            data = f.read()
        self.assertNotIn('HYPERLINK', data)      # the data set names no one
        # The R script reproduces the item table from the data set.
        done = subprocess.run(['Rscript', 'reproduce.R'], cwd=out, capture_output=True,
                              text=True, timeout=LIMIT * 3)
        self.assertEqual(done.returncode, 0, done.stderr)
        ours = {}
        with open(os.path.join(out, 'items.csv'), encoding='utf-8-sig') as f:
            head = f.readline().strip().split(',')
            for line in f:
                cells = line.strip().split(',')
                ours[cells[0]] = dict(zip(head, cells))
        with open(os.path.join(out, 'reproduced_items.csv')) as f:
            f.readline()
            for line in f:
                cells = line.strip().split(',')
                item = cells[0].strip('"')
                for column, value in zip(('p', 'r_rest', 'alpha_drop', 'b', 'se'), cells[1:6]):
                    self.assertAlmostEqual(float(ours[item][column]), float(value), places=3,
                                           msg=f'{item} {column}')
        self.assertIn('N = 400', done.stdout)


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1])
