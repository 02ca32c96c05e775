// The demonstration and the practice items before the test, in both modes of the page, told
// in the bar under the picture (#progress, #note, #answer, #start-test):
//
//   const practice = qz_practice(canvas, on_stage);
//   const sitting = qz_sitting.start({..., practice: true, on_practice: practice.practised});
//   practice.begin(sitting, runs);
//
// Once the first practice picture waits for a key, the page moves the marker to the right
// option and confirms it, a key at a time, while runs() holds; then the examinee answers the
// practice items, each with feedback and a second try; then "Начать тест" (or Enter) starts
// the test. on_stage(name) is told 'practice' when the demonstration is over, 'practised'
// when the items are done and "Начать тест" waits, and 'testing' once it is pressed. Without
// the practice's pictures (a folder of an examiner's own) the practice is done before it
// shows anything, and there is nothing to demonstrate.
'use strict';

function qz_practice(canvas, on_stage) {
  const $ = id => document.getElementById(id);
  // How long the feedback stays before the machine goes on, and the pace of the
  // demonstration's keys.
  const feedback_ms = 1800, demo_key_ms = 700;
  const per_row = 3;               // six options in two rows
  const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));
  let sitting = null, demonstrated = false, items = 0, left = null;

  function note(text) {
    $('note').textContent = text;
  }

  async function begin(started, runs) {
    sitting = started;
    demonstrated = false;
    left = null;
    $('progress').textContent = 'Показ';
    $('answer').hidden = true;
    $('start-test').hidden = true;
    note('Смотрите, как отвечают.');
    sitting.typing = true;
    while (!('waiting' in canvas.dataset) && runs() && !demonstrated)
      await sleep(50);
    if (demonstrated || !runs())
      return;
    const right = sitting.practice_key(0);
    const keys = right > per_row ? ['ArrowDown'] : [];
    for (let k = 1; k < (right - 1) % per_row + 1; k++)
      keys.push('ArrowRight');
    for (const code of [...keys, 'Enter']) {
      await sleep(demo_key_ms);
      sitting.type(code);
    }
  }

  // After each practice answer: what the examinee is told before the machine goes on.
  async function practised(k, option, tries, right) {
    demonstrated = true;
    sitting.typing = false;
    if (k === 0) {
      on_stage('practice');
      items = 0;
      while (sitting.practice_key(items + 1))
        items++;
      note('Вот так отвечают. Теперь попробуйте сами.');
      await sleep(feedback_ms);
      $('progress').textContent = `Пример 1 из ${items}`;
      $('answer').hidden = false;
      note('Какой вариант подходит на пустое место?');
      return;
    }
    if (k < 0) {
      $('progress').textContent = '';
      $('answer').hidden = true;
      note('Примеры закончились. Дальше — задания теста.');
      on_stage('practised');
      $('start-test').hidden = false;
      $('start-test').focus();
      await new Promise(resolve => { left = resolve; });
      return;
    }
    note(right ? 'Верно.' : tries === 1 ? 'Посмотрите ещё раз…'
                                       : 'Не совсем так. Дальше — следующий пример.');
    await sleep(feedback_ms);
    if ((right || tries > 1) && k < items)
      $('progress').textContent = `Пример ${k + 1} из ${items}`;
    note('');
  }

  $('start-test').addEventListener('click', () => {
    $('start-test').hidden = true;
    note('');
    on_stage('testing');
    $('progress').textContent = '1 из 60';
    $('answer').hidden = false;
    if (left)
      left();
    left = null;
  });

  // After the practice, Enter starts the test (while the button shows); the machine does not
  // read it.
  window.addEventListener('keydown', e => {
    if (!left || e.key !== 'Enter' || $('start-test').getClientRects().length === 0)
      return;
    e.preventDefault();
    e.stopImmediatePropagation();
    $('start-test').click();
  }, true);

  return {begin, practised};
}
