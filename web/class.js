// The page in its class mode, for an examiner giving the test to a class: a start screen for
// the examinee's name or code, group and date of birth; a short instruction; a demonstration
// and two practice items with feedback on the same machine; the test, answered by keys,
// clicks or taps, "25 из 60" under it, a quick double Enter taken once, and where
// Esc first asks and only a second Esc abandons; an end screen that shows no scores; then the
// start screen again. Every sitting is kept in the browser's database after every answer
// (records.js), and an examiner's section behind a PIN lists them. Given by qz-server, the
// page also sends each sitting there as it goes (outbox.js).
'use strict';

(async () => {
  const $ = id => document.getElementById(id);

  // The page's states, the panel each shows and the states it may go to. go() is the one place
  // that changes the state; what a state holds (the examinee about to sit, the sitting that
  // runs, whether the PIN is being chosen, the record shown) comes with it, in `at`.
  const states = {
    'no-store': {panel: 'no-store', to: []},
    // From the start screen, a sitting that the server's examiner lets go on (testing).
    start: {panel: 'start', to: ['instructions', 'lock', 'testing']},
    instructions: {panel: 'instructions', to: ['demonstration']},
    // The page answers the first practice item; without the practice's pictures the practice
    // is over before it shows anything.
    demonstration: {panel: 'screen', to: ['practice', 'practised', 'asking', 'ending']},
    practice: {panel: 'screen', to: ['practised', 'asking', 'ending']},   // with feedback
    practised: {panel: 'screen', to: ['testing', 'asking', 'ending']},    // Enter starts the test
    // A resumed sitting starts here, from the record shown or the start screen, and goes back
    // there if refused.
    testing: {panel: 'screen', to: ['asking', 'ending', 'one', 'start']},
    // A first Esc asks; the sitting goes back to where it was (at.back), or on to where the
    // machine went meanwhile.
    asking: {panel: 'screen',
             to: ['demonstration', 'practice', 'practised', 'testing', 'ending']},
    ending: {panel: 'screen', to: ['finished']},            // its last record being kept
    finished: {panel: 'finished', to: ['start']},
    lock: {panel: 'lock', to: ['start', 'examiner']},
    examiner: {panel: 'examiner', to: ['start', 'one']},
    one: {panel: 'one', to: ['examiner', 'testing']},
  };
  const panels = [...new Set(Object.values(states).map(s => s.panel))];
  let state = null, at = {};

  function go(next, holds = {}) {
    if (state !== null && !states[state].to.includes(next))
      throw new Error('the class page goes from ' + state + ' to ' + next);
    state = next;
    at = holds;
    for (const p of panels)
      $(p).hidden = p !== states[next].panel;
    $('esc-ask').hidden = next !== 'asking';
    $('bar').hidden = states[next].panel !== 'screen';
    document.body.dataset.screen = states[next].panel;
  }

  const runs = ['demonstration', 'practice', 'practised', 'testing', 'asking'];
  const sitting_runs = () => runs.includes(state);
  // The state a running sitting is in, asking or not.
  const sitting_state = () => state === 'asking' ? at.back : state;

  // Where the machine takes a running sitting: while Esc asks, where the question goes back to.
  function advance(next) {
    if (state === 'asking')
      at.back = next;
    else
      go(next, at);
  }

  const pictures = qz_sitting.page_pictures();
  // The bar under the picture: 3.5rem.
  const bar_height = 3.5 * parseFloat(getComputedStyle(document.documentElement).fontSize);
  qz_fit_screen($('screen'), bar_height);
  // An Enter or a confirming tap this soon after an item's first showing is not taken.
  const guard_ms = qz_facts.least_answer_ms;
  // A picture shown narrower than this (CSS pixels) is too small to answer on: a phone.
  const least_width = 480;

  // Time limits by group, set by the examiner: none unless set. Kept in the browser, beside
  // its records; a limit runs from the start of a sitting, the practice included.
  const limits_name = 'qz_time_limits';
  function limits() {
    try {
      return JSON.parse(localStorage.getItem(limits_name)) || {};
    } catch (e) {
      return {};
    }
  }
  let records;
  try {
    records = await qz_records_store();
    await records.end_the_interrupted();
  } catch (e) {
    // Without its database the page could not keep what it is for: it gives no test.
    $('no-store-why').textContent = String(e);
    go('no-store');
    return;
  }
  // Without a database of its own the outbox sends nothing; the page still keeps the records.
  const outbox = await qz_outbox(records, show_refused, paced).catch(
    () => ({wake() {}, refused: async () => [], served: true}));
  // Given by qz-server, the page has no examiner's section of its own: the way there leads to
  // the server's pages (below), and the page's records hold no key and no scores to show.
  if (outbox.served) {
    for (const s of ['lock', 'examiner', 'one'])
      delete states[s];
    states.start.to = states.start.to.filter(s => s in states);
  }

  // Text as typed, isolated from its neighbours' direction (a right-to-left name stays whole).
  function bidi(text) {
    const b = document.createElement('bdi');
    b.textContent = text;
    return b;
  }

  function local_time(iso) {
    return iso ? new Date(iso).toLocaleString('ru-RU', {dateStyle: 'short', timeStyle: 'short'})
               : '';
  }

  function download(name, type, data) {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob([data], {type}));
    a.download = name;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 60000);
  }

  // A date of birth as typed, ДД.ММ.ГГГГ whatever the browser's language: the record's
  // YYYY-MM-DD, '' for none, or null for text that is no such date.
  function birth_of(typed) {
    const t = typed.trim();
    if (!t)
      return '';
    const m = /^(\d{1,2})\.(\d{1,2})\.(\d{4})$/.exec(t);
    return m ? `${m[3]}-${m[2].padStart(2, '0')}-${m[1].padStart(2, '0')}` : null;
  }

  // A name or a group as typed, in one normal form (NFC), so that a letter typed as one
  // character or as a letter and an accent is the same name in every list.
  const typed_text = id => $(id).value.normalize('NFC');

  // What is wrong with the start screen as it stands, or ''.
  function start_problem() {
    const birth = birth_of($('birth').value);
    const bad_date = 'Дата рождения: ДД.ММ.ГГГГ, например 01.09.2010.';
    if (birth === null)
      return bad_date;
    const problem = records.problem(typed_text('name'), typed_text('group'), birth);
    // The format is right by now: a date the calendar lacks (31.02) is said in the same words.
    return problem.startsWith('Дата рождения: ГГГГ') ? bad_date : problem;
  }

  // An age on a day, in whole years and months: "12 лет 4 мес.".
  function age_text(birth, iso) {
    const [y, m, d] = birth.split('-').map(Number);
    const on = new Date(iso);
    let months = (on.getUTCFullYear() - y) * 12 + on.getUTCMonth() + 1 - m;
    if (on.getUTCDate() < d)
      months--;
    const years = Math.floor(months / 12);
    const n = years % 100, last = years % 10;
    const word = n >= 11 && n <= 14 ? 'лет' : last === 1 ? 'год' : last >= 2 && last <= 4
                                    ? 'года' : 'лет';
    return `${years} ${word} ${months % 12} мес.`;
  }

  // The sittings the server turned away, on the start screen for the examiner: when each
  // began and its id, with the server's reason; no name, which the next examinee would see.
  async function show_refused() {
    const list = $('refused-list');
    list.replaceChildren();
    for (const r of await outbox.refused()) {
      const li = document.createElement('li');
      li.dataset.sitting = r.id;
      li.textContent = local_time(r.start) + ', сеанс ' + r.id.slice(0, 8) + ': ' + r.why;
      list.append(li);
    }
    $('refused').hidden = list.children.length === 0;
  }

  // Given by qz-server, the start screen asks the server every few seconds whether the
  // examiner lets one of the sittings cut off in this browser go on, and offers those.
  const resumable_ms = 3000, resumable_asked = 20;
  let asking_resumable = null, resumable_round = 0;

  async function show_resumable(round) {
    const cut = (await records.all()).filter(
      k => k.record.outcome === 'interrupted' && k.record.answers.length < 60)
      .slice(0, resumable_asked);
    const allowed = new Set(await outbox.resumable(cut.map(k => k.id)));
    if (state !== 'start' || round !== resumable_round)
      return;
    const list = $('resumable-list');
    list.replaceChildren(...cut.filter(k => allowed.has(k.id)).map(k => {
      const li = document.createElement('li');
      const b = document.createElement('button');
      b.type = 'button';
      b.dataset.sitting = k.id;
      b.append(bidi(k.record.examinee.name), ', с задания ' +
               (k.record.stopped_at || ''));
      b.addEventListener('click', () => resume(k, problem => {
        to_start();
        $('start-problem').textContent = problem;
      }));
      li.append(b);
      return li;
    }));
    $('resumable').hidden = list.children.length === 0;
    if (cut.length > 0)
      asking_resumable = setTimeout(show_resumable, resumable_ms, round);
  }

  // Opened from a file, the page lets no examinee begin before the examiner has chosen the
  // PIN: else the first pupil could choose it, and read every record.
  async function pin_missing() {
    const missing = !outbox.served && !(await records.pin_chosen());
    $('no-pin').hidden = !missing;
    return missing;
  }

  // Given for a class session (/s/CODE), the page's sittings are of the session's group,
  // which the examinee neither types nor changes.
  const session_group = document.querySelector('meta[name="qz-group"]');
  if (session_group) {
    $('group').readOnly = true;
    document.querySelector('label[for="group"] .optional').hidden = true;
  }

  // The start screen.
  function to_start() {
    for (const id of ['name', 'group', 'birth'])
      $(id).value = '';
    if (session_group)
      $('group').value = session_group.content;
    $('start-problem').textContent = '';
    pin_missing();
    go('start');
    show_refused();
    clearTimeout(asking_resumable);
    $('resumable').hidden = true;
    if (outbox.served)
      show_resumable(++resumable_round);
    $('name').focus();
  }

  $('start').addEventListener('submit', async e => {
    e.preventDefault();
    if (await pin_missing())
      return;
    const problem = start_problem();
    $('start-problem').textContent = problem;
    if (problem)
      return;
    const given = {name: typed_text('name'), group: typed_text('group'),
                   birth: birth_of($('birth').value)};
    $('too-small').hidden = Math.min(innerWidth, (innerHeight - bar_height) * 4 / 3) >= least_width;
    go('instructions', {examinee: given});
    $('go').focus();
  });

  // A problem said goes once it is mended.
  $('start').addEventListener('input', () => {
    if ($('start-problem').textContent && !start_problem())
      $('start-problem').textContent = '';
  });

  // The test. While it runs, leaving the page asks the browser's question, and Esc asks ours.
  // A sitting holds its chain of saves, its last record, the function that lets its tab's
  // hold of it go, and whether a save failed.
  function new_sitting() {
    return {saving: Promise.resolve(), last: null, release: null, unsaved: false, limit_ms: 0};
  }

  // Saves are made one after another, in the order the records came; one that fails (a full
  // disk) is said on the end screen. The tab holds the sitting from before its first record
  // is saved, so that another tab never takes it for one whose tab went.
  function keep(sitting, record, result) {
    const first = sitting.last === null;
    sitting.last = record;
    sitting.saving = sitting.saving.then(async () => {
      if (first)
        sitting.release = await records.hold(record.id);
      await records.save(record, result);
    }).then(() => {
      outbox.wake(record, sitting.limit_ms);
    }, () => {
      sitting.unsaved = true;
    });
    return sitting.saving;
  }

  window.addEventListener('beforeunload', e => {
    if (sitting_runs()) {
      e.preventDefault();
      e.returnValue = '';
    }
  });

  // Before the sitting's own listener and the practice's: a first Esc only asks; while
  // asking, Esc goes on to the test and any other key is taken back.
  window.addEventListener('keydown', e => {
    if (!sitting_runs())
      return;
    if (state === 'asking') {
      go(at.back, at);
      if (e.key === 'Escape')
        return;
    } else if (e.key !== 'Escape') {
      return;
    } else {
      at.back = state;
      go('asking', at);
    }
    e.preventDefault();
    e.stopImmediatePropagation();
  }, true);

  let machine = null;               // the running sitting's machine
  // Where the practice takes a running sitting.
  const practice = qz_practice($('screen'), advance);

  function note(text) {
    $('note').textContent = text;
  }

  // The button under the picture confirms the marked option, as a second tap on it does.
  qz_presses($('answer'), (x, y, via) => machine && machine.confirm(via));

  function recorded(sitting, json) {
    const record = JSON.parse(json);
    if (sitting_state() === 'testing' && record.outcome === 'running')
      $('progress').textContent = `${Math.min(record.answers.length + 1, 60)} из 60`;
    keep(sitting, record, null);
  }

  // The time left, under the picture, and the end of the sitting when there is none.
  let deadline = 0;
  let ticking = null;

  function pace() {
    const left = Math.ceil((deadline - performance.now()) / 1000);
    if (left <= 0) {
      clearInterval(ticking);
      ticking = null;
      machine.time_up();
      return;
    }
    const seconds = String(left % 60).padStart(2, '0');
    $('time-left').textContent = `осталось ${Math.floor(left / 60)}:${seconds}`;
  }

  function count_down(ms) {
    deadline = performance.now() + ms;
    $('time-left').hidden = false;
    if (!ticking)
      ticking = setInterval(pace, 250);
    pace();
  }

  // A resumed sitting has the time its earlier part left: the limit less the time from its
  // start to its cut, less its pauses. Given by qz-server, the page sends the limit with the
  // sitting's parts, and goes by the time left that the server's replies say: by the
  // server's clock, with the group's limit where the page has none, and the examiner's
  // extensions and ends.
  function start_pacing(sitting, examinee, resumed) {
    const minutes = limits()[examinee.group || ''];
    $('time-left').hidden = true;
    if (!minutes)
      return;
    sitting.limit_ms = Math.round(minutes * 60000);
    let used = 0;
    if (resumed) {
      used = Date.parse(resumed.end) - Date.parse(resumed.start);
      for (const p of resumed.pauses)
        used -= Date.parse(p.to) - Date.parse(p.from);
    }
    count_down(sitting.limit_ms - used);
  }

  function paced(id, left_ms) {
    if (sitting_runs() && machine && at.last && at.last.id === id)
      count_down(left_ms);
  }

  $('go').addEventListener('click', () => {
    const {examinee} = at;
    const sitting = new_sitting();
    go('demonstration', sitting);
    machine = qz_sitting.start({
      canvas: $('screen'),
      pictures,
      examinee,
      on_record: json => recorded(sitting, json),
      on_end: ({status, result}) => ended(sitting, status, result),
      practice: true,
      on_practice: practice.practised,
      guard_ms,
    });
    start_pacing(sitting, examinee);
    practice.begin(machine, sitting_runs);
  });

  // The sitting's last record came before its end: it is kept again with the result file.
  async function ended(sitting, status, result) {
    machine = null;
    clearInterval(ticking);
    ticking = null;
    $('finished-title').textContent = status === qz_sitting.time_up ? 'Время вышло. Спасибо!'
                                                                   : 'Тест окончен. Спасибо!';
    go('ending');
    await keep(sitting, sitting.last, result);
    if (sitting.release)
      sitting.release();
    $('unsaved').hidden = !sitting.unsaved;
    go('finished');
  }

  $('next').addEventListener('click', to_start);

  // The examiner's section.
  $('to-examiner').addEventListener('click', async () => {
    // Given by qz-server, the examiner's pages are the server's: they hold every computer's
    // sittings, behind the server's password.
    if (outbox.served) {
      location.assign('/examiner/');
      return;
    }
    const first_pin = !(await records.pin_chosen());
    $('pin-first').hidden = !first_pin;
    $('pin-again-row').hidden = !first_pin;
    $('pin-enter').textContent = first_pin ? 'Запомнить PIN' : 'Войти';
    $('pin').value = $('pin-again').value = '';
    $('pin-problem').textContent = '';
    go('lock', {first_pin});
    $('pin').focus();
  });

  $('pin-back').addEventListener('click', to_start);

  $('pin-form').addEventListener('submit', async e => {
    e.preventDefault();
    const pin = $('pin').value;
    let problem = '';
    if (at.first_pin) {
      if (!/^[0-9]{4,12}$/.test(pin))
        problem = 'PIN — от 4 до 12 цифр.';
      else if ($('pin-again').value !== pin)
        problem = 'PIN не совпадает с повторённым.';
      else
        await records.choose_pin(pin);
    } else {
      const right = await records.pin_right(pin);
      const wait = await records.pin_wait();
      if (right === null || (!right && wait > 0))
        problem = (right === null ? '' : 'Неверный PIN. ') + 'Следующая попытка — через ' +
                  Math.ceil(wait / 1000) + ' с.';
      else if (!right)
        problem = 'Неверный PIN.';
    }
    $('pin-problem').textContent = problem;
    $('pin').value = $('pin-again').value = '';
    if (!problem)
      await to_list();
  });

  // The list has a column a series, after the columns of class.html.
  $('list').tHead.rows[0].append(...[...qz_facts.series_letters].map(letter => {
    const th = document.createElement('th');
    th.textContent = letter;
    return th;
  }));

  async function to_list() {
    const kept = await records.all();
    const body = $('list').tBodies[0];
    body.replaceChildren();
    for (const {record} of kept) {
      const row = body.insertRow();
      row.tabIndex = 0;
      row.dataset.id = record.id;
      const cells = [bidi(record.examinee.name), bidi(record.examinee.group || ''),
                     local_time(record.start), records.outcome(record), String(record.total),
                     ...[...qz_facts.series_letters].map(s => String(record.scores[s]))];
      for (const c of cells)
        row.insertCell().append(c);
      row.addEventListener('click', () => to_one(record.id));
      row.addEventListener('keydown', e => {
        if (e.key === 'Enter')
          to_one(record.id);
      });
    }
    show_limits();
    $('none').hidden = kept.length > 0;
    $('list').hidden = kept.length === 0;
    go('examiner');
  }

  function show_limits() {
    const set = Object.entries(limits());
    $('limits').textContent = set.length === 0 ? 'Время на тест не ограничено.'
      : 'Время на тест: ' + set.map(([g, m]) => `${g || 'без группы'} — ${m} мин`).join('; ') +
        '.';
  }

  // A group's limit in minutes (a tenth at most); an empty one takes the limit away.
  $('limit-form').addEventListener('submit', e => {
    e.preventDefault();
    const typed = $('limit-minutes').value.trim().replace(',', '.');
    const set = limits();
    let problem = '';
    if (!typed)
      delete set[$('limit-group').value];
    else if (!/^[0-9]{1,3}(\.[0-9])?$/.test(typed) || Number(typed) <= 0)
      problem = 'Время: число минут, например 40 (пусто — без ограничения).';
    else
      set[$('limit-group').value] = Number(typed);
    $('limit-problem').textContent = problem;
    if (problem)
      return;
    try {
      localStorage.setItem(limits_name, JSON.stringify(set));
    } catch (e) {
      $('limit-problem').textContent = 'Браузер не сохранил время: ' + e;
    }
    show_limits();
  });

  $('csv').addEventListener('click', async () => {
    const all = (await records.all()).map(k => k.record);
    download('qz_sittings.csv', 'text/csv;charset=utf-8', records.csv(all));
  });

  $('json').addEventListener('click', async () => {
    const all = (await records.all()).map(k => k.record);
    download('qz_sittings.json', 'application/json', JSON.stringify(all, null, 2) + '\n');
  });

  // The analysis, in the page's own module: a report opens in a tab of its own.
  function analysis_fields() {
    return [$('analysis-groups').value, $('analysis-version').value, $('analysis-bands').value];
  }

  async function analysed(make) {
    $('analysis-problem').textContent = '';
    try {
      make((await records.all()).map(k => k.record));
    } catch (e) {
      $('analysis-problem').textContent = e.message;
    }
  }

  $('analysis').addEventListener('submit', e => {
    e.preventDefault();
    // The tab is opened at the click, before the records are read, so that no blocker of
    // pop-ups takes it for one.
    const tab = window.open('', '_blank');
    analysed(all => {
      const [groups, version, bands] = analysis_fields();
      const page = records.report(all, groups, $('analysis-kind').value,
                                $('analysis-who').value, version, bands);
      tab.location = URL.createObjectURL(new Blob([page], {type: 'text/html;charset=utf-8'}));
    }).then(() => {
      if ($('analysis-problem').textContent)
        tab.close();
    });
  });

  $('analysis-norms').addEventListener('click', () => analysed(all => {
    const [groups, version, bands] = analysis_fields();
    download('qz_norms.csv', 'text/csv;charset=utf-8', records.norms(all, groups, version,
                                                                     bands));
  }));

  $('leave').addEventListener('click', to_start);

  // One sitting: its facts and its answers.
  async function to_one(id) {
    const one = (await records.all()).find(k => k.id === id);
    const r = one.record;
    $('one-name').replaceChildren(bidi(r.examinee.name));
    const facts = [
      ['Группа', r.examinee.group || '—'],
      ['Дата рождения', r.examinee.birth ? r.examinee.birth.split('-').reverse().join('.')
                                         : '—'],
      ['Возраст', r.examinee.birth ? age_text(r.examinee.birth, r.start) : '—'],
      ['Начало', local_time(r.start)],
      ['Конец', local_time(r.end) || '—'],
      ['Исход', records.outcome(r)],
      ['Сумма', String(r.total)],
      [[...qz_facts.series_letters].join(' '),
       [...qz_facts.series_letters].map(s => r.scores[s]).join(' ')],
    ];
    // Each cut and resumption: a sitting cut off may be resumed.
    for (const p of r.pauses || [])
      facts.push(['Перерыв', `на ${p.at}: ${local_time(p.from)} — ${local_time(p.to)}`]);
    $('one-facts').replaceChildren(...facts.flatMap(([term, value]) => {
      const dt = document.createElement('dt');
      const dd = document.createElement('dd');
      dt.textContent = term;
      dd.append(bidi(value));
      return [dt, dd];
    }));
    const ways = {keys: 'клавиши', mouse: 'мышь', touch: 'касание'};
    const body = $('answers').tBodies[0];
    body.replaceChildren();
    for (const a of [...(r.practice || []), ...r.answers]) {
      const row = body.insertRow();
      const tried = 'try' in a ? ` (пример, попытка ${a.try})` : '';
      for (const c of [a.item + tried, String(a.option),
                       'right' in a ? (a.right ? 'да' : 'нет') : a.keyed ? 'да' : 'нет',
                       String(a.ms), ways[a.via || 'keys']])
        row.insertCell().textContent = c;
    }
    $('one-resume').hidden = !(r.outcome === 'interrupted' && r.answers.length < 60);
    $('one-problem').textContent = '';
    const link = $('one-result');
    if (link.href)
      URL.revokeObjectURL(link.href);
    link.hidden = !one.result;
    if (one.result)
      link.href = URL.createObjectURL(new Blob([one.result], {type: 'application/octet-stream'}));
    else
      link.removeAttribute('href');
    go('one', {one});
  }

  $('one-back').addEventListener('click', to_list);

  // A sitting cut off goes on where it stopped, in its own record, for the same examinee;
  // refused, `back` is told why.
  function resume(one, back) {
    const r = one.record;
    const examinee = {name: r.examinee.name, group: r.examinee.group || '',
                      birth: r.examinee.birth};
    const sitting = new_sitting();
    go('testing', sitting);
    $('progress').textContent = `${r.answers.length + 1} из 60`;
    $('answer').hidden = false;
    $('start-test').hidden = true;
    note('');
    machine = qz_sitting.start({
      canvas: $('screen'),
      pictures,
      resume: JSON.stringify(r),
      on_record: json => recorded(sitting, json),
      on_end: ({status, result}) => ended(sitting, status, result),
      on_refused: problem => {
        machine = null;
        back(problem);
      },
      guard_ms,
    });
    start_pacing(sitting, examinee, r);
  }

  $('one-resume').addEventListener('click', () => {
    const {one} = at;
    resume(one, problem => {
      go('one', {one});
      $('one-problem').textContent = problem;
    });
  });

  $('one-delete').addEventListener('click', async () => {
    if (!confirm('Удалить эту запись? Её нельзя будет вернуть.'))
      return;
    await records.remove(at.one.id);
    await to_list();
  });

  to_start();
})();
