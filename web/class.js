// The page in its class mode, for an examiner giving the test to a class: a start screen for
// the examinee's name or code, group and date of birth; a short instruction; the test, where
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
    start: {panel: 'start', to: ['instructions', 'lock']},
    instructions: {panel: 'instructions', to: ['testing']},
    testing: {panel: 'screen', to: ['asking', 'ending']},
    asking: {panel: 'screen', to: ['testing', 'ending']},   // a first Esc asks
    ending: {panel: 'screen', to: ['finished']},            // its last record being kept
    finished: {panel: 'finished', to: ['start']},
    lock: {panel: 'lock', to: ['start', 'examiner']},
    examiner: {panel: 'examiner', to: ['start', 'one']},
    one: {panel: 'one', to: ['examiner']},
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
    document.body.dataset.screen = states[next].panel;
  }

  const sitting_runs = () => state === 'testing' || state === 'asking';

  const pictures = qz_sitting.page_pictures();
  qz_fit_screen($('screen'));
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
  const outbox = await qz_outbox(records, show_refused).catch(
    () => ({wake() {}, refused: async () => [], served: true}));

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

  // The start screen.
  function to_start() {
    for (const id of ['name', 'group', 'birth'])
      $(id).value = '';
    $('start-problem').textContent = '';
    go('start');
    show_refused();
    $('name').focus();
  }

  $('start').addEventListener('submit', e => {
    e.preventDefault();
    const birth = $('birth');
    const given = {name: $('name').value, group: $('group').value, birth: birth.value};
    // A date typed only in part leaves the field empty: it is no date, not "none given".
    const problem = birth.validity.badInput
      ? 'Дата рождения: ГГГГ-ММ-ДД, например 2010-09-01.'
      : records.problem(given.name, given.group, given.birth);
    $('start-problem').textContent = problem;
    if (problem)
      return;
    go('instructions', {examinee: given});
    $('go').focus();
  });

  // The test. While it runs, leaving the page asks the browser's question, and Esc asks ours.
  // A sitting holds its chain of saves, its last record, the function that lets its tab's
  // hold of it go, and whether a save failed.
  function new_sitting() {
    return {saving: Promise.resolve(), last: null, release: null, unsaved: false};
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
      outbox.wake(record);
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

  // Before the sitting's own listener: a first Esc only asks; while asking, Esc goes on to
  // the test and any other key is taken back.
  window.addEventListener('keydown', e => {
    if (state === 'asking') {
      go('testing', at);
      if (e.key === 'Escape')
        return;
    } else if (state !== 'testing' || e.key !== 'Escape') {
      return;
    } else {
      go('asking', at);
    }
    e.preventDefault();
    e.stopImmediatePropagation();
  }, true);

  $('go').addEventListener('click', () => {
    const {examinee} = at;
    const sitting = new_sitting();
    go('testing', sitting);
    qz_sitting.start({
      canvas: $('screen'),
      pictures,
      examinee,
      on_record: json => keep(sitting, JSON.parse(json), null),
      on_end: ({result}) => ended(sitting, result),
    });
  });

  // The sitting's last record came before its end: it is kept again with the result file.
  async function ended(sitting, result) {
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
    } else if (!(await records.pin_right(pin))) {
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
    $('none').hidden = kept.length > 0;
    $('list').hidden = kept.length === 0;
    go('examiner');
  }

  $('csv').addEventListener('click', async () => {
    const all = (await records.all()).map(k => k.record);
    download('qz_sittings.csv', 'text/csv;charset=utf-8', records.csv(all));
  });

  $('json').addEventListener('click', async () => {
    const all = (await records.all()).map(k => k.record);
    download('qz_sittings.json', 'application/json', JSON.stringify(all, null, 2) + '\n');
  });

  $('leave').addEventListener('click', to_start);

  // One sitting: its facts and its answers.
  async function to_one(id) {
    const one = (await records.all()).find(k => k.id === id);
    const r = one.record;
    $('one-name').replaceChildren(bidi(r.examinee.name));
    const facts = [
      ['Группа', r.examinee.group || '—'],
      ['Дата рождения', r.examinee.birth || '—'],
      ['Начало', local_time(r.start)],
      ['Конец', local_time(r.end) || '—'],
      ['Исход', records.outcome(r)],
      ['Сумма', String(r.total)],
      [[...qz_facts.series_letters].join(' '),
       [...qz_facts.series_letters].map(s => r.scores[s]).join(' ')],
    ];
    $('one-facts').replaceChildren(...facts.flatMap(([term, value]) => {
      const dt = document.createElement('dt');
      const dd = document.createElement('dd');
      dt.textContent = term;
      dd.append(bidi(value));
      return [dt, dd];
    }));
    const body = $('answers').tBodies[0];
    body.replaceChildren();
    for (const a of r.answers) {
      const row = body.insertRow();
      for (const c of [a.item, String(a.option), a.keyed ? 'да' : 'нет', String(a.ms)])
        row.insertCell().textContent = c;
    }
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

  $('one-delete').addEventListener('click', async () => {
    if (!confirm('Удалить эту запись? Её нельзя будет вернуть.'))
      return;
    await records.remove(at.one.id);
    await to_list();
  });

  to_start();
})();
