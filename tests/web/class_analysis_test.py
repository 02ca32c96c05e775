#!/usr/bin/env python3
"""The analysis in the class page's examiner section, offline in headless Chromium: a
thousand simulated records put into the page's database, the item report opened from the
section's form and compared with qz_analysis on the same records, a norm table downloaded,
and a report that cannot be made said so; the time the page's module takes for the thousand.

    class_analysis_test.py PAGE QZ_ANALYSIS SIMULATED_RECORDS

Run it with Debian's /usr/bin/python3, which has selenium.
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402
import support  # noqa: E402

PAGE, ANALYSIS, SIMULATED = sys.argv[1:4]
PIN = '1357'
COUNT = 1000


class class_analysis_test(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix='qz_page_analysis_')
        cls.records_file = os.path.join(cls.folder.name, 'records.json')
        with open(cls.records_file, 'wb') as f:
            f.write(subprocess.run([SIMULATED, str(COUNT), '21'], capture_output=True,
                                   check=True, timeout=60).stdout)
        with open(cls.records_file) as f:
            cls.records = json.load(f)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def setUp(self):
        self.page = browser.Browser()
        self.addCleanup(self.page.close)
        self.page.open('file://' + os.path.abspath(PAGE))
        self.wait('the start screen', lambda: self.screen() == 'start')
        self.page.driver.set_script_timeout(60)
        support.keep_records(self.page.driver, self.records)
        self.page.click('to-examiner')
        self.wait('the PIN', lambda: self.screen() == 'lock')
        for field in ('pin', 'pin-again'):
            self.page.driver.find_element('id', field).send_keys(PIN)
        self.page.click('pin-enter')
        self.wait('the list', lambda: self.screen() == 'examiner')

    def screen(self):
        return self.page.script('return document.body.dataset.screen')

    def wait(self, what, test):
        deadline = time.monotonic() + browser.LIMIT
        while not test():
            if time.monotonic() > deadline:
                raise AssertionError('no ' + what)
            time.sleep(0.02)

    def field(self, name, value):
        e = self.page.driver.find_element('id', 'analysis-' + name)
        e.clear()
        e.send_keys(value)

    def test_item_report_as_the_command_line_gives_it(self):
        main = self.page.driver.current_window_handle
        self.page.click('analysis-show')
        self.wait('a report tab', lambda: len(self.page.driver.window_handles) == 2)
        self.page.driver.switch_to.window([h for h in self.page.driver.window_handles
                                           if h != main][0])
        self.wait('the report', lambda: 'Анализ заданий' in self.page.driver.page_source)
        report = self.page.driver.page_source
        summary = subprocess.run([ANALYSIS, 'summary', self.records_file], capture_output=True,
                                 text=True, check=True, timeout=60).stdout
        kr20 = re.search(r'KR-20 = (\S+) \(95 % ДИ (\S+)–(\S+)\)', summary).groups()
        self.assertIn('%s (%s–%s)' % kr20, report)
        self.assertIn('(N = %d)' % COUNT, report)
        separation = re.search(r'надёжность разделения (\S+),', summary).group(1)
        self.assertIn('испытуемых: %s' % separation, report)

    def test_norm_table_and_a_report_it_cannot_make(self):
        self.field('version', 'класс 2026')
        table = self.page.download('analysis-norms', 'qz_norms.csv')
        self.assertTrue(table.startswith('\ufeffformat,qz-norms-1\r\n'.encode()))
        self.assertIn('"класс 2026"'.encode(), table)
        self.page.driver.find_element('css selector',
                                      '#analysis-kind option[value=examinee]').click()
        self.field('who', 'никто')
        self.page.click('analysis-show')
        self.wait('the reason', lambda: self.page.text('analysis-problem'))
        self.assertIn('нет в выборке', self.page.text('analysis-problem'))

    def test_time_for_a_thousand(self):
        ms = self.page.driver.execute_async_script('''
            const [records, done] = arguments;
            qz_records().then(m => {
              const json = JSON.stringify(records), size = m.lengthBytesUTF8(json) + 1;
              const args = [json, '', 'items', '', 'v', ''].map(t => {
                const s = m.lengthBytesUTF8(t) + 1, at = m._malloc(s);
                m.stringToUTF8(t, at, s);
                return at;
              });
              const start = performance.now();
              const page = m._analysis_report(...args);
              done([performance.now() - start, page !== 0, size]);
            });''', self.records)
        self.assertTrue(ms[1])
        print('\n%d sittings in the page: the analysis and its report took %.0f ms' % (
            COUNT, ms[0]), file=sys.stderr)


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1] + sys.argv[4:])
