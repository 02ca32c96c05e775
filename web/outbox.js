// The class page's sittings sent to qz-server, when qz-server gave the page (it then names the
// place they go in <meta name="qz-server">). What is sent is the record in its own words: a
// part of it, its header and its answers from the first the server has not acknowledged on
// (records.js makes it with the record's own code). The outbox is a queue of the sittings
// the server is behind on, kept in a database of its own, so that its work does not grow with
// the records the browser keeps. Nothing waits for it: the test goes on while a part waits,
// and one that cannot be sent now (no network, the server away or busy, a reply that is not
// the server's own) is sent again later, after a reload too. Only qz-server's own reply
// acknowledges, and every request has a time limit. A sitting the server turns away for good
// stays in the queue with the server's reason, for the page to show, and its record stays in
// the page's database. A record the server has acknowledged whole (its end and every answer)
// is deleted from the browser: the server keeps it, and a pupil's computer keeps nothing it
// need not.
//
// Only the page that opened a sitting writes to it: the server's reply to the opening gives a
// secret that every later part carries. The page keeps it in the tab's own storage
// (sessionStorage), which a reload keeps and another tab never sees, and forgets it once the
// server has the sitting's end or interruption, so that a later examinee in the same tab finds
// none; a sitting the examiner lets go on is given a new one. A sitting another tab opened is
// that tab's to send.
//
//   const outbox = await qz_outbox(records, on_refused, on_pace);
//   outbox.wake(record, limit_ms)   // a record was saved: send what is new; its sitting's
//                                   // time limit (0 none) goes with its parts
//   on_pace(id, ms)       // the server's word on the time a sitting has left, with each reply
//   outbox.refused()      // the sittings turned away: [{id, start, why}]
//   outbox.served         // whether qz-server gave the page
//   outbox.resumable(ids) // which of these sittings cut off the examiner lets go on: [id]
'use strict';

async function qz_outbox(records, on_refused, on_pace) {
  const endpoint = document.querySelector('meta[name="qz-server"]').content;
  // The class session the page was given for (/s/CODE): its sittings open in it, and each
  // remembers its own, for a record sent after the page was given for another.
  const code_meta = document.querySelector('meta[name="qz-class"]');
  const code = code_meta ? code_meta.content : '';
  if (!endpoint)
    return {wake() {}, refused: async () => [], resumable: async () => [], served: false};
  const first_delay_ms = 1000, most_delay_ms = 15000, request_ms = 10000;

  // A sitting the server is behind on: how many of its answers and which outcome it has
  // acknowledged (answers -1: not even its beginning), or why it turned the sitting away.
  let rebuild = false;
  const db = await new Promise((resolve, reject) => {
    const open = indexedDB.open('qz-outbox', 2);
    open.onupgradeneeded = e => {
      // The first outbox counted messages of every record; the queue starts from the records.
      if (e.oldVersion === 1)
        open.result.deleteObjectStore('sent');
      open.result.createObjectStore('due', {keyPath: 'id'});
      rebuild = e.oldVersion > 0;
    };
    open.onsuccess = () => resolve(open.result);
    open.onerror = () => reject(open.error);
  });

  function request(mode, make) {
    return new Promise((resolve, reject) => {
      const t = db.transaction('due', mode);
      const r = make(t.objectStore('due'));
      t.oncomplete = () => resolve(r.result);
      t.onerror = () => reject(t.error);
      t.onabort = () => reject(t.error);
    });
  }

  async function enqueue(record, limit_ms = 0) {
    const due = await request('readonly', s => s.get(record.id));
    if (!due)
      await request('readwrite', s => s.put({id: record.id, start: record.start, answers: -1,
                                             outcome: null, why: null, limit_ms, code}));
  }

  if (rebuild)
    for (const {record} of await records.all())
      await enqueue(record);

  // What qz-server says of a part, or null when the reply is not plainly its own: a captive
  // portal's redirect, a proxy's page, anything but its JSON of its shape.
  async function servers_word(r) {
    if (r.type !== 'basic' || r.redirected ||
        !(r.headers.get('Content-Type') || '').startsWith('application/json'))
      return null;
    const said = await r.json().catch(() => null);
    if (said === null || typeof said !== 'object' || said.ok !== (r.status === 200) ||
        (!said.ok && typeof said.error !== 'string'))
      return null;
    return said;
  }

  const secret_of = id => 'qz-sitting-secret:' + id;
  // The sittings this page was given a new secret for, to be resumed here.
  const handed = new Set();

  async function post(id, body, to = endpoint, class_code = '') {
    const abort = new AbortController();
    const timer = setTimeout(() => abort.abort(), request_ms);
    const headers = {'Content-Type': 'application/json'};
    const secret = sessionStorage.getItem(secret_of(id));
    if (secret)
      headers['X-Sitting-Secret'] = secret;
    if (class_code)
      headers['X-Class-Code'] = class_code;
    try {
      const r = await fetch(to, {method: 'POST', cache: 'no-store', redirect: 'manual',
                                       headers, body, signal: abort.signal});
      const said = await servers_word(r);
      if (said && said.ok && typeof said.secret === 'string')
        sessionStorage.setItem(secret_of(id), said.secret);
      return {status: r.status, said};
    } finally {
      clearTimeout(timer);
    }
  }

  // The server's refusals that no sending changes; 404 says the server has lost the sitting,
  // which is then sent again from its beginning.
  const for_good = [400, 403, 409, 410, 413, 415];

  async function send(due) {
    const kept = await records.get(due.id);
    if (!kept)
      return request('readwrite', s => s.delete(due.id));
    const record = kept.record;
    if (due.answers >= 0 && !sessionStorage.getItem(secret_of(due.id)))
      return;
    while (due.answers < record.answers.length || due.outcome !== record.outcome) {
      const upto = record.answers.length, outcome = record.outcome;
      const {status, said} = await post(due.id, records.part(record, Math.max(due.answers, 0),
                                                             due.limit_ms || 0),
                                        endpoint, due.code || code);
      if (said && said.ok && Number.isInteger(said.time_left_ms))
        on_pace(record.id, said.time_left_ms);
      if (said && said.ok) {
        due.answers = upto;
        due.outcome = outcome;
        // Its interruption taken, the sitting's secret is of no more use: one the examiner
        // lets go on is given a new one (resumable below), which stays for its resumption.
        if (outcome === 'interrupted' && !handed.has(due.id))
          sessionStorage.removeItem(secret_of(due.id));
      } else if (said && status === 404 && due.answers > 0) {
        due.answers = -1;
      } else if (said && for_good.includes(status)) {
        due.why = said.error;
        sessionStorage.removeItem(secret_of(due.id));
        await request('readwrite', s => s.put(due));
        on_refused();
        return;
      } else {
        throw new Error('not taken now: ' + status);
      }
      await request('readwrite', s => s.put(due));
    }
    // A sitting cut off before its end stays: the examiner may let it go on here.
    const may_resume = record.outcome === 'interrupted' && record.answers.length < qz_facts.item_count;
    if (record.outcome !== 'running' && !may_resume) {
      await records.remove(due.id);
      await request('readwrite', s => s.delete(due.id));
      sessionStorage.removeItem(secret_of(due.id));
    }
  }

  let busy = false, again = false, delay = first_delay_ms, timer = null;

  async function pump() {
    if (busy) {
      again = true;
      return;
    }
    busy = true;
    clearTimeout(timer);
    try {
      do {
        again = false;
        for (const due of await request('readonly', s => s.getAll()))
          if (due.why === null)
            await send(due);
      } while (again);
      delay = first_delay_ms;
    } catch (e) {
      // Later, ever less often while it fails; a new record tries at once.
      timer = setTimeout(pump, delay);
      delay = Math.min(delay * 2, most_delay_ms);
    } finally {
      busy = false;
    }
  }

  // Asked only of the sittings this browser holds; nothing but an empty answer when the
  // server cannot say.
  const resumable_at = new URL('resumable', new URL(endpoint, location.href)).href;

  // A sitting the examiner lets go on has a new secret, which the server gives the first
  // page to ask: this tab keeps it as it keeps the one of a sitting it opened, and sends
  // what the server lacks of the sitting.
  async function resumable(ids) {
    if (ids.length === 0)
      return [];
    const secrets = ids.map(id => sessionStorage.getItem(secret_of(id)) || '');
    const {said} = await post(null, JSON.stringify({ids, secrets}), resumable_at)
      .catch(() => ({said: null}));
    if (!(said && said.ok && Array.isArray(said.resumable)))
      return [];
    const given = said.secrets && typeof said.secrets === 'object' ? said.secrets : {};
    const new_ones = ids.filter(id => typeof given[id] === 'string');
    for (const id of new_ones) {
      sessionStorage.setItem(secret_of(id), given[id]);
      handed.add(id);
    }
    if (new_ones.length > 0)
      pump();
    return said.resumable;
  }

  window.addEventListener('online', pump);
  pump();
  return {
    wake: (record, limit_ms) => enqueue(record, limit_ms).then(pump),
    refused: async () => (await request('readonly', s => s.getAll())).filter(d => d.why !== null)
      .map(({id, start, why}) => ({id, start, why})),
    resumable,
    served: true,
  };
}
