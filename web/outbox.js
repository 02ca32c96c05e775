// The class page's messages to qz-server, when qz-server gave the page (it then names the
// place they go in <meta name="qz-server">): each sitting's opening, each answer and its end,
// made from the records the page keeps (records.js) and sent in order until the server
// acknowledges each. Nothing waits for them: the test goes on while a message waits, and one
// that cannot be sent now (no network, the server away or busy) is sent again later, after a
// reload too. The records stay in the page's database whatever the server says.
//
//   const outbox = await qz_outbox(store);
//   outbox.wake();   // a record was saved: send what is new
//   outbox.served    // whether qz-server gave the page
'use strict';

async function qz_outbox(store) {
  const endpoint = document.querySelector('meta[name="qz-server"]').content;
  if (!endpoint)
    return {wake() {}, served: false};
  const first_delay_ms = 1000, most_delay_ms = 15000;

  // How many of each sitting's messages the server has acknowledged, by the sitting's id.
  const db = await new Promise((resolve, reject) => {
    const open = indexedDB.open('qz-outbox', 1);
    open.onupgradeneeded = () => open.result.createObjectStore('sent', {keyPath: 'id'});
    open.onsuccess = () => resolve(open.result);
    open.onerror = () => reject(open.error);
  });

  function request(mode, make) {
    return new Promise((resolve, reject) => {
      const t = db.transaction('sent', mode);
      const r = make(t.objectStore('sent'));
      t.oncomplete = () => resolve(r.result);
      t.onerror = () => reject(t.error);
      t.onabort = () => reject(t.error);
    });
  }

  // A record's messages, in the order they are sent: the opening, the answers, the end once
  // it has one. A record only grows at its end, so a count says which were sent.
  function messages(r) {
    const sitting = r.id, item_set = r.item_set.sha256;
    const list = [{type: 'open', sitting, item_set, key: r.item_set.key, examinee: r.examinee,
                   start: r.start, program: r.program}];
    r.answers.forEach((a, item) => list.push({type: 'answer', sitting, item_set, item,
                                              option: a.option, ms: a.ms}));
    if (r.outcome !== 'running')
      list.push({type: 'close', sitting, item_set, outcome: r.outcome, end: r.end});
    return list;
  }

  // A message is done with when the server took it (2xx) or will never take it (4xx but a
  // timeout or too many requests): sending it again would change nothing.
  function done_with(status) {
    return (status >= 200 && status < 300) ||
           (status >= 400 && status < 500 && status !== 408 && status !== 429);
  }

  let busy = false, again = false, delay = first_delay_ms, timer = null;

  async function send_all() {
    for (const {record} of (await store.all()).reverse()) {
      const sent = (await request('readonly', s => s.get(record.id))) || {id: record.id, count: 0};
      const list = messages(record);
      while (sent.count < list.length) {
        const r = await fetch(endpoint, {method: 'POST', cache: 'no-store',
                                         headers: {'Content-Type': 'application/json'},
                                         body: JSON.stringify(list[sent.count])});
        if (!done_with(r.status))
          throw new Error('not taken now: ' + r.status);
        sent.count++;
        await request('readwrite', s => s.put(sent));
      }
    }
  }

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
        await send_all();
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

  window.addEventListener('online', pump);
  pump();
  return {wake: pump, served: true};
}
