// The records of the class mode's sittings, kept in the browser's own database (IndexedDB),
// and what the record's code (src/sitting, in the WebAssembly module qz_records) says of them.
//
//   const store = await qz_records_store()
//
// gives the store's functions, below. A record is the JSON document of docs/sitting.md, kept
// as an object, with the time it was last saved and the bytes of the result file when the
// sitting wrote one. Nothing here logs: a record holds personal data.
'use strict';

async function qz_records_store() {
  const module = await qz_records();

  // Calls a function of the module with string arguments (in the module's heap, which grows
  // for a large list of records) and numbers; gives its text (its bytes when asked), or
  // throws its error.
  function call(name, ...args) {
    return new TextDecoder().decode(call_bytes(name, ...args));
  }

  function call_bytes(name, ...args) {
    const held = [];
    const values = args.map(a => {
      if (typeof a !== 'string')
        return a;
      const size = module.lengthBytesUTF8(a) + 1;
      const at = module._malloc(size);
      module.stringToUTF8(a, at, size);
      held.push(at);
      return at;
    });
    try {
      const at = module['_' + name](...values);
      if (!at)
        throw new Error(module.UTF8ToString(module._records_error()));
      return module.HEAPU8.slice(at, module.HEAPU8.indexOf(0, at));
    } finally {
      held.forEach(at => module._free(at));
    }
  }

  const db = await new Promise((resolve, reject) => {
    const open = indexedDB.open('qz', 1);
    open.onupgradeneeded = () => {
      open.result.createObjectStore('sittings', {keyPath: 'id'});
      open.result.createObjectStore('settings', {keyPath: 'name'});
    };
    open.onsuccess = () => resolve(open.result);
    open.onerror = () => reject(open.error);
  });

  // One request in a transaction of its own, done when the transaction is: a record is on the
  // disk (durability "strict") before the promise is kept.
  function request(store, mode, make) {
    return new Promise((resolve, reject) => {
      const t = db.transaction(store, mode, {durability: 'strict'});
      const r = make(t.objectStore(store));
      t.oncomplete = () => resolve(r.result);
      t.onerror = () => reject(t.error);
      t.onabort = () => reject(t.error);
    });
  }

  function save(record, result = null) {
    return request('sittings', 'readwrite',
                   s => s.put({id: record.id, saved: Date.now(), record, result}));
  }

  // Every kept sitting, newest first.
  async function all() {
    const kept = await request('sittings', 'readonly', s => s.getAll());
    return kept.sort((a, b) => (a.record.start < b.record.start ? 1 : -1));
  }

  // A sitting belongs to the tab that runs it: the tab holds it from its first record to its
  // end (hold gives the function that lets it go), and another tab asks whether a sitting is
  // held (held). With the Web Locks API, a lock a sitting; where the browser gives a page no
  // locks (one given by plain HTTP), the tabs ask each other on a broadcast channel.
  const owners = 'BroadcastChannel' in window ? new BroadcastChannel('qz-sittings') : null;
  const answer_ms = 300;
  const ours = new Set();
  if (owners)
    owners.onmessage = e => {
      if (ours.has(e.data.whose))
        owners.postMessage({mine: e.data.whose});
    };

  function hold(id) {
    ours.add(id);
    if (!navigator.locks)
      return Promise.resolve(() => ours.delete(id));
    return new Promise(held => navigator.locks.request('qz-sitting:' + id, () =>
      new Promise(free => held(() => {
        ours.delete(id);
        free();
      }))));
  }

  async function held(id) {
    if (navigator.locks)
      return navigator.locks.request('qz-sitting:' + id, {ifAvailable: true}, l => l === null);
    if (!owners)
      return false;
    return new Promise(answered => {
      const listen = e => {
        if (e.data.mine === id)
          answered(true);
      };
      owners.addEventListener('message', listen);
      owners.postMessage({whose: id});
      setTimeout(() => {
        owners.removeEventListener('message', listen);
        answered(false);
      }, answer_ms);
    });
  }

  // A sitting still running in the database that no tab holds is one whose tab went while it
  // ran: it is kept as interrupted, ended when it was last saved.
  async function end_the_interrupted() {
    for (const kept of await all())
      if (kept.record.outcome === 'running' && !(await held(kept.id))) {
        const ended = JSON.parse(call('records_interrupted', JSON.stringify(kept.record),
                                      kept.saved));
        await request('sittings', 'readwrite',
                      s => s.put({id: kept.id, saved: kept.saved, record: ended,
                                  result: kept.result}));
      }
  }

  // The PIN of the examiner's section: only a salted PBKDF2-HMAC-SHA-256 hash of it is kept,
  // computed by the module, since browsers give their own (crypto.subtle) only to pages served
  // securely, and a class's server may give the page by plain HTTP. Its random salt comes from
  // crypto.getRandomValues, which every page has.
  const pin_rounds = 200000;

  function pin_hash(pin, salt) {
    const text = new TextEncoder().encode(pin);
    const at = module._malloc(text.length + salt.length + 32);
    try {
      module.HEAPU8.set(text, at);
      module.HEAPU8.set(salt, at + text.length);
      const hash = at + text.length + salt.length;
      module._records_pin_hash(at, text.length, at + text.length, salt.length, pin_rounds, hash);
      return module.HEAPU8.slice(hash, hash + 32);
    } finally {
      module._free(at);
    }
  }

  async function pin_chosen() {
    return (await request('settings', 'readonly', s => s.get('pin'))) !== undefined;
  }

  async function choose_pin(pin) {
    const salt = crypto.getRandomValues(new Uint8Array(16));
    const hash = pin_hash(pin, salt);
    await request('settings', 'readwrite', s => s.put({name: 'pin', salt, hash}));
  }

  // Wrong PINs in a row: after free_tries, each waits twice as long as the one before for
  // the next try, from two seconds up to an hour. The count and the time of the last are kept
  // in the database, so that a reload does not start them again.
  const free_tries = 5, most_wait_ms = 3600000;

  function wait_after(failures) {
    return failures <= free_tries ? 0 : Math.min(1000 * 2 ** (failures - free_tries),
                                                 most_wait_ms);
  }

  // Milliseconds before the PIN may be tried again; 0 now.
  async function pin_wait() {
    const f = await request('settings', 'readonly', s => s.get('pin-failures'));
    return f ? Math.max(0, f.last + wait_after(f.count) - Date.now()) : 0;
  }

  // Whether the PIN is right; null, without looking, while a wait after wrong ones lasts.
  async function pin_right(pin) {
    if (await pin_wait() > 0)
      return null;
    const kept = await request('settings', 'readonly', s => s.get('pin'));
    const hash = pin_hash(pin, kept.salt);
    const right = hash.length === kept.hash.length && hash.every((b, i) => b === kept.hash[i]);
    const f = await request('settings', 'readonly', s => s.get('pin-failures'));
    await request('settings', 'readwrite', s => right
      ? s.delete('pin-failures')
      : s.put({name: 'pin-failures', count: (f ? f.count : 0) + 1, last: Date.now()}));
    return right;
  }

  return {
    problem: (name, group, birth) => call('records_problem', name, group, birth, Date.now()),
    outcome: record => call('records_outcome', JSON.stringify(record)),
    // The part of a record that a server is sent: its header and its answers from `from` on,
    // with its page's time limit (0 none).
    part: (record, from, limit_ms) => call('records_part', JSON.stringify(record), from,
                                           limit_ms),
    // As bytes: a text decoder would drop the table's byte order mark.
    csv: records => call_bytes('records_csv', JSON.stringify(records)),
    // The analysis of the records given (src/analysis): a report's page, and a norm table
    // (as bytes, for its byte order mark), of the sample of the groups named.
    report: (records, groups, kind, who, version, bands) =>
      call('analysis_report', JSON.stringify(records), groups, kind, who, version, bands),
    norms: (records, groups, version, bands) =>
      call_bytes('analysis_norms', JSON.stringify(records), groups, version, bands),
    save,
    all,
    get: id => request('sittings', 'readonly', s => s.get(id)),
    remove: id => request('sittings', 'readwrite', s => s.delete(id)),
    end_the_interrupted,
    hold,
    pin_chosen,
    choose_pin,
    pin_right,
    pin_wait,
  };
}
