#!/usr/bin/python3
"""Remakes the pictures of the analysis in docs/: qz-server's analysis form, its item report
and an examinee's report naming the norm table built from the sample, in headless Chromium
(Debian's /usr/bin/python3 has selenium), over 400 simulated sittings sent as a page sends
them; the class page's examiner section with the same records in its database, and the
group report it opens; and the first page of the same examinee's PDF from qz_analysis,
through pdftoppm.

    tools/analysis_screens.py BUILD docs
"""
import json
import os
import subprocess
import sys
import tempfile
import urllib.parse

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
sys.path[:0] = [os.path.join(root, 'tests', d) for d in ('web', 'server', 'support')]
import browser  # noqa: E402
import support  # noqa: E402
import serving  # noqa: E402
import analysis_test  # noqa: E402

PASSWORD = 'карта логитов 7'
NORMS = {'norms_version': 'школа 3, весна 2026', 'bands': '8-11,11-14,14-20'}


def page_screens(build, out, records):
    b = browser.Browser(1100, 1300)
    try:
        b.open('file://' + os.path.join(build, 'web', 'qz_class.html'))
        while b.script('return document.body.dataset.screen') != 'start':
            pass
        b.driver.set_script_timeout(60)
        support.keep_records(b.driver, records)
        b.click('to-examiner')
        for field in ('pin', 'pin-again'):
            b.driver.find_element('id', field).send_keys('2468')
        b.click('pin-enter')
        b.driver.find_element('id', 'analysis-groups').send_keys('7Б')
        b.driver.find_element('css selector', '#analysis-kind option[value=group]').click()
        b.driver.find_element('id', 'analysis-who').send_keys('7Б')
        b.driver.find_element('id', 'analysis-version').send_keys(NORMS['norms_version'])
        b.driver.find_element('id', 'analysis-bands').send_keys(NORMS['bands'])
        b.driver.save_screenshot(os.path.join(out, 'class_analysis.png'))
        main = b.driver.current_window_handle
        b.click('analysis-show')
        while len(b.driver.window_handles) < 2:
            pass
        b.driver.switch_to.window([h for h in b.driver.window_handles if h != main][0])
        while 'Отчёт по группе' not in b.driver.page_source:
            pass
        b.driver.save_screenshot(os.path.join(out, 'class_analysis_group.png'))
    finally:
        b.close()


def main():
    build, out = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    serving.paths.build, serving.paths.source = build, os.path.abspath(root)
    serving.paths.server = os.path.join(build, 'src', 'server', 'qz-server')
    work = tempfile.mkdtemp(prefix='qz_analysis_screens_')
    records_file = os.path.join(work, 'records.json')
    with open(records_file, 'wb') as f:
        f.write(subprocess.run([os.path.join(build, 'tests', 'analysis', 'simulated_records'),
                                '400', '8'], capture_output=True, check=True).stdout)
    with open(records_file) as f:
        records = json.load(f)
    records[0]['examinee'].update(name='Иванова Мария', group='7Б')
    serving.add_user(work, 'admin', PASSWORD)
    server = serving.Server(work).start()
    b = browser.Browser(1100, 1500)
    try:
        analysis_test.sittings_as_messages(server.port, records)
        base = 'http://127.0.0.1:%d' % server.port
        b.open(base + '/examiner/login')
        b.driver.find_element('id', 'name').send_keys('admin')
        b.driver.find_element('id', 'password').send_keys(PASSWORD + '\n')
        b.open(base + '/examiner/analysis')
        b.driver.find_element('name', 'groups').send_keys('7А, 7Б')
        b.driver.find_element('name', 'norms_version').send_keys(NORMS['norms_version'])
        b.driver.find_element('name', 'bands').send_keys(NORMS['bands'])
        b.driver.set_window_size(1100, 900)
        b.driver.save_screenshot(os.path.join(out, 'analysis_form.png'))
        b.driver.set_window_size(1100, 1500)
        b.open(base + '/examiner/analysis/report?kind=items')
        b.driver.save_screenshot(os.path.join(out, 'analysis_items.png'))
        query = dict(NORMS, kind='examinee', who='Иванова Мария')
        b.open(base + '/examiner/analysis/report?' + urllib.parse.urlencode(query))
        b.driver.save_screenshot(os.path.join(out, 'analysis_examinee.png'))
    finally:
        b.close()
        server.stop()
    page_screens(build, out, records)
    with open(records_file, 'w') as f:
        json.dump(records, f, ensure_ascii=False)
    tool = os.path.join(build, 'tools', 'qz_analysis')
    norms = os.path.join(work, 'norms.csv')
    subprocess.run([tool, 'norms', '--version', NORMS['norms_version'], '--bands',
                    NORMS['bands'], '-o', norms, records_file], check=True)
    report = os.path.join(work, 'report')
    subprocess.run([tool, 'report', 'examinee', '--id', records[0]['id'], '--norms', norms,
                    '--out', report, '--pdf', records_file], check=True)
    subprocess.run(['pdftoppm', '-r', '80', '-f', '1', '-l', '1', '-png', '-singlefile',
                    os.path.join(report, 'report.pdf'), os.path.join(out, 'analysis_pdf')],
                   check=True)
    subprocess.run(['rm', '-rf', work], check=True)


main()
