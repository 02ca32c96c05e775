// The page in its plain mode: the test as qz gives it. A sitting starts when the page opens;
// at its end the page says how it ended, offers the result file, and starts another sitting
// only when asked. Until the first key or press, the page offers the demonstration and the
// practice items first (practice.js), as the class mode gives them, in a sitting of its own
// that takes the place of the one waiting at A1; the practice may be skipped at any time.
'use strict';

(() => {
  const $ = id => document.getElementById(id);
  const canvas = $('screen');
  const end = $('end');
  const status = $('status');
  const output = $('output');
  const result = $('result');
  const full = $('full');
  const practise = $('practise');
  const pictures = qz_sitting.page_pictures();
  const keep_below = qz_fit_screen(canvas);
  // The bar under the picture while the practice shows: 3.5rem.
  const bar_height = 3.5 * parseFloat(getComputedStyle(document.documentElement).fontSize);
  let sitting = null, practising = false;
  const practice = qz_practice(canvas, stage => {
    if (stage === 'testing')
      show_bar(false);
  });

  function show_bar(shown) {
    practising = shown;
    $('bar').hidden = !shown;
    keep_below(shown ? bar_height : 0);
  }

  // What each exit status of the program means.
  const endings = {
    [qz_facts.status.done]: 'Тест пройден: все шестьдесят ответов даны, результат записан.',
    [qz_facts.status.abandoned]: 'Тест прерван клавишей Esc. Результат не записан.',
    [qz_facts.status.no_picture]:
      'Тест остановлен: нет файла с картинкой задания. Результат не записан.',
    [qz_facts.status.no_result]: 'Тест пройден, но результат записать не удалось.',
  };

  function sit(with_practice = false) {
    if (sitting)
      sitting.drop();
    end.hidden = true;
    canvas.hidden = false;
    if (result.href)
      URL.revokeObjectURL(result.href);
    result.removeAttribute('href');
    result.hidden = true;
    delete status.dataset.status;
    practise.hidden = with_practice;
    show_bar(with_practice);
    sitting = qz_sitting.start({canvas, pictures, on_end: show_end, practice: with_practice,
                                on_practice: practice.practised});
    if (with_practice)
      practice.begin(sitting, () => practising);
  }

  // The offer goes at the test's first key or press.
  window.addEventListener('keydown', () => { practise.hidden = true; });
  canvas.addEventListener('pointerdown', () => { practise.hidden = true; });
  practise.addEventListener('click', () => sit(true));
  $('skip').addEventListener('click', () => {
    sit();
    practise.hidden = true;
  });
  qz_presses($('answer'), (x, y, via) => sitting && sitting.confirm(via));

  function show_end(ending) {
    sitting = null;
    show_bar(false);
    practise.hidden = true;
    status.textContent = endings[ending.status] ||
                         `Программа завершилась с кодом ${ending.status}.`;
    status.dataset.status = ending.status;
    output.textContent = ending.output;
    if (ending.status === qz_facts.status.done && ending.result) {
      result.href = URL.createObjectURL(new Blob([ending.result],
                                                 {type: 'application/octet-stream'}));
      result.hidden = false;
    }
    canvas.hidden = true;
    end.hidden = false;
  }

  function show_full_screen() {
    full.textContent = document.fullscreenElement ? 'Выйти из полноэкранного режима'
                                                  : 'Во весь экран';
  }

  full.addEventListener('click', () => {
    if (document.fullscreenElement)
      document.exitFullscreen();
    else
      document.documentElement.requestFullscreen();
    // The keys are the test's, not the button's.
    full.blur();
  });
  document.addEventListener('fullscreenchange', show_full_screen);
  full.hidden = !document.fullscreenEnabled;
  $('again').addEventListener('click', () => sit());
  sit();
})();
