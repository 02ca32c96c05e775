#!/usr/bin/python3
"""Remakes the README's pictures of the page's class mode in headless Chromium at 1280 x 720
(Debian's /usr/bin/python3 has selenium): the start screen as an examinee fills it in, the
instructions, the demonstration, a practice item's feedback, an item answered by a tap, the
examiner's list after four sittings of made-up examinees, and the examiner's view of a
sitting cut off by a reload and resumed.

    tools/class_screens.py build/web/qz_class.html docs
"""
import os
import sys
import time

tests = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests')
sys.path[:0] = [os.path.join(tests, 'web'), os.path.join(tests, 'support')]
import browser  # noqa: E402
import class_test  # noqa: E402
import support  # noqa: E402

SITTINGS = [  # name, group, date of birth, answers before Esc (60: the whole test), how apt
    ('Иванова Мария', '7Б', '02.04.2011', 60, 8),
    ('Петров Сергей', '7Б', '', 30, 6),
    ('Сидорова Анна', '7А', '15.09.2011', 60, 7),
]
RESUMED = ('Кузнецов Илья', '7А', '21.01.2012', 60, 7)   # cut off at A11 by a reload
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'src')


def main():
    page, out = sys.argv[1:3]
    key = support.answer_key(os.path.join(SOURCE, 'driver', 'answer_key.cpp'))
    practice = class_test.practice_key(os.path.join(SOURCE, 'pc', 'host', 'practice.h'))
    b = browser.Browser(1280, 720)

    def wait(test):
        class_test.wait_until('the page going on', test, b)

    def screen():
        return b.script('return document.body.dataset.screen')

    def shot(name):
        b.driver.save_screenshot(os.path.join(out, name))

    def fill(name, group, birth):
        for field, text in (('name', name), ('group', group), ('birth', birth)):
            b.driver.find_element('id', field).clear()
            b.driver.find_element('id', field).send_keys(text)

    def tap(item, option):
        r = b.script('return document.getElementById("screen").getBoundingClientRect().toJSON()')
        x, y = support.option_centre(item, option)
        at = {'x': r['left'] + (x + 0.5) * r['width'] / 320,
              'y': r['top'] + (y + 0.5) * r['height'] / 200}
        b.cdp('Input.dispatchTouchEvent', type='touchStart', touchPoints=[at])
        b.cdp('Input.dispatchTouchEvent', type='touchEnd', touchPoints=[])

    def sit(answers, apt, first=0):
        for i in range(first, answers):
            # The keyed option mostly, less often as the items get harder.
            option = key[i] if (i * 7) % 10 < apt - i // 15 else key[i] % 6 + 1
            wait(lambda: class_test.machine(b)[1])
            class_test.press_keys(b, class_test.keys_for(option, i), time.monotonic())
        if answers < 60:
            wait(lambda: class_test.machine(b)[1])

    try:
        # The page itself at 1280 x 720, as a laptop's screen shows it.
        b.cdp('Emulation.setDeviceMetricsOverride', width=1280, height=720, deviceScaleFactor=1,
              mobile=False)
        b.open('file://' + os.path.abspath(page))
        b.cdp('Emulation.setTouchEmulationEnabled', enabled=True, maxTouchPoints=1)
        wait(lambda: screen() == 'start')
        # The examiner chooses the PIN before the first examinee begins.
        b.click('to-examiner')
        wait(lambda: screen() == 'lock')
        for field in ('pin', 'pin-again'):
            b.driver.find_element('id', field).send_keys('2468')
        b.click('pin-enter')
        wait(lambda: screen() == 'examiner')
        b.click('leave')
        wait(lambda: screen() == 'start')
        fill(*SITTINGS[0][:3])
        shot('class_start.png')
        b.click('begin')
        wait(lambda: screen() == 'instructions')
        shot('class_instructions.png')
        for panel in ('start', 'instructions'):
            if b.script('return document.getElementById("stage").scrollHeight > innerHeight'):
                raise SystemExit('class_screens.py: the %s screen does not fit' % panel)
        # The first sitting's demonstration, a wrong first try by touch, then the test.
        b.click('go')
        wait(lambda: class_test.machine(b) == (3, True))
        shot('class_demo.png')
        wait(lambda: class_test.machine(b)[1] and b.text('note') == class_test.ASK)
        shown = time.monotonic()
        tap(0, 1)
        time.sleep(max(0.0, shown + class_test.GUARD_S - time.monotonic()))
        tap(0, 1)
        wait(lambda: b.text('note') == 'Посмотрите ещё раз…')
        shot('class_feedback.png')
        for option in practice[1:]:
            wait(lambda: class_test.machine(b)[1] and b.text('note') in (class_test.ASK, ''))
            class_test.press_keys(b, class_test.keys_for(option, 0), time.monotonic())
            wait(lambda: b.text('note') not in (class_test.ASK, ''))
        wait(lambda: b.shown('start-test'))
        b.click('start-test')
        wait(lambda: class_test.machine(b)[1] and b.text('progress') == '1 из 60')
        tap(0, key[0])
        wait(lambda: class_test.machine(b)[1] and class_test.machine(b)[0] > 1)
        shot('class_tap.png')
        b.press('Enter')
        sit(*SITTINGS[0][3:], first=1)
        for name, group, birth, answers, apt in SITTINGS[1:] + [RESUMED]:
            wait(lambda: screen() in ('finished', 'start'))
            if screen() == 'finished':
                b.click('next')
            wait(lambda: screen() == 'start')
            fill(name, group, birth)
            b.click('begin')
            wait(lambda: screen() == 'instructions')
            class_test.through_practice(b, practice)
            if name == RESUMED[0]:
                sit(10, apt)
                b.script('location.reload()')
                wait(lambda: screen() == 'start')
                break
            sit(answers, apt)
            if answers < 60:
                b.press('Escape')
                b.press('Escape')
        b.click('to-examiner')
        wait(lambda: screen() == 'lock')
        b.driver.find_element('id', 'pin').send_keys('2468')
        b.click('pin-enter')
        wait(lambda: screen() == 'examiner')
        b.driver.find_elements('css selector', '#list tbody tr')[0].click()
        wait(lambda: screen() == 'one')
        b.click('one-resume')
        wait(lambda: class_test.machine(b)[1] and b.text('progress') == '11 из 60')
        sit(RESUMED[3], RESUMED[4], first=10)
        wait(lambda: screen() == 'finished')
        b.click('next')
        b.click('to-examiner')
        wait(lambda: screen() == 'lock')
        b.driver.find_element('id', 'pin').send_keys('2468')
        b.click('pin-enter')
        wait(lambda: screen() == 'examiner')
        shot('class_list.png')
        b.driver.find_elements('css selector', '#list tbody tr')[0].click()
        wait(lambda: screen() == 'one')
        shot('class_resumed.png')
    finally:
        b.close()


main()
