// The page in its plain mode: the test as qz gives it. A sitting starts when the page opens;
// at its end the page says how it ended, offers the result file, and starts another sitting
// only when asked.
'use strict';

(() => {
  const $ = id => document.getElementById(id);
  const canvas = $('screen');
  const end = $('end');
  const status = $('status');
  const output = $('output');
  const result = $('result');
  const full = $('full');
  const pictures = qz_sitting.page_pictures();
  qz_fit_screen(canvas);

  // What each exit status of the program means.
  const endings = {
    [qz_facts.status.done]: 'Тест пройден: все шестьдесят ответов даны, результат записан.',
    [qz_facts.status.abandoned]: 'Тест прерван клавишей Esc. Результат не записан.',
    [qz_facts.status.no_picture]:
      'Тест остановлен: нет файла с картинкой задания. Результат не записан.',
    [qz_facts.status.no_result]: 'Тест пройден, но результат записать не удалось.',
  };

  function sit() {
    end.hidden = true;
    canvas.hidden = false;
    if (result.href)
      URL.revokeObjectURL(result.href);
    result.removeAttribute('href');
    result.hidden = true;
    delete status.dataset.status;
    qz_sitting.start({canvas, pictures, on_end: show_end});
  }

  function show_end(ending) {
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
  $('again').addEventListener('click', sit);
  sit();
})();
