#!/usr/bin/python3
"""Remakes the README's pictures of the page's class mode: the start screen as an examinee
fills it in, and the examiner's list after three sittings of made-up examinees, in headless
Chromium (Debian's /usr/bin/python3 has selenium).

    tools/class_screens.py build/web/qz_class.html docs
"""
import os
import sys
import time

tests = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests')
sys.path[:0] = [os.path.join(tests, 'web'), os.path.join(tests, 'support')]
import browser  # noqa: E402
import support  # noqa: E402

SITTINGS = [  # name, group, date of birth, answers before Esc (60: the whole test), how apt
    ('Иванова Мария', '7Б', '2011-04-02', 60, 8),
    ('Петров Сергей', '7Б', '', 30, 6),
    ('Сидорова Анна', '7А', '2011-09-15', 60, 7),
]
KEY_SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'src', 'driver',
                          'answer_key.cpp')


def main():
    page, out = sys.argv[1:3]
    key = support.answer_key(KEY_SOURCE)
    b = browser.Browser(1024, 800)

    def wait(test):
        deadline = time.monotonic() + browser.LIMIT
        while not test():
            if time.monotonic() > deadline:
                raise SystemExit('class_screens.py: the page does not go on')
            time.sleep(0.01)

    def screen():
        return b.script('return document.body.dataset.screen')

    def reads():
        return b.script('''const c = document.getElementById('screen');
                           return 'waiting' in c.dataset ? Number(c.dataset.reads) : 0''')

    def fill(name, group, birth):
        b.driver.find_element('id', 'name').send_keys(name)
        b.driver.find_element('id', 'group').send_keys(group)
        b.script('document.getElementById("birth").value = arguments[0]', birth)

    try:
        b.open('file://' + os.path.abspath(page))
        wait(lambda: screen() == 'start')
        fill(*SITTINGS[0][:3])
        b.driver.save_screenshot(os.path.join(out, 'class_start.png'))
        b.script('location.reload()')
        wait(lambda: screen() == 'start')
        for name, group, birth, answers, apt in SITTINGS:
            fill(name, group, birth)
            b.click('begin')
            wait(lambda: screen() == 'instructions')
            b.click('go')
            for i in range(answers):
                # The keyed option mostly, less often as the items get harder; Right moves
                # along the options.
                option = key[i] if (i * 7) % 10 < apt - i // 15 else key[i] % 6 + 1
                wait(lambda: reads() > 0)
                before = reads()
                for _ in range(option - 1):
                    b.press('Right')
                b.press('Enter')
                if i + 1 < 60:
                    wait(lambda: reads() > before + 2 * (option - 1))
            if answers < 60:
                wait(lambda: reads() > 0)
                b.press('Escape')
                b.press('Escape')
            wait(lambda: screen() == 'finished')
            b.click('next')
            wait(lambda: screen() == 'start')
        b.click('to-examiner')
        wait(lambda: screen() == 'lock')
        for field in ('pin', 'pin-again'):
            b.driver.find_element('id', field).send_keys('2468')
        b.click('pin-enter')
        wait(lambda: screen() == 'examiner')
        b.driver.save_screenshot(os.path.join(out, 'class_list.png'))
    finally:
        b.close()


main()
