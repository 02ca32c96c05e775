// One sitting of the test: a machine (the system over the emulated PC, in WebAssembly, made by
// src/pc/host/web.cpp and the build's qz_machine) on a canvas, fed the page's keys, until the
// program ends. A mode of the page (plain.js) starts sittings and shows their ends:
//
//   const sitting = qz_sitting.start({canvas, pictures, on_end, examinee, on_record,
//                                     practice, on_practice, guard_ms, resume, on_refused})
//
// With `resume` (a record cut off, as JSON) instead of examinee, the sitting goes on in that
// record: its answers are given again unseen, and on_record gets the record from there; when
// it may not be resumed on this page, on_refused gets why (in Russian) and nothing runs.
//
// Clicks and taps on the canvas mark and confirm options (pointer.js). With `practice`, the
// practice items come before the test: on_practice(k, option, tries, right) is called after
// each answer (k = 0 is the demonstration's, whose keys the page types with sitting.type),
// and once more with k = -1 when they are done; the machine goes on when the promise it
// returns is settled. guard_ms (0 unless given) is the time after an item's first showing
// within which an Enter is not taken. The sitting returned has confirm(via), the button
// under the picture's Enter; type(code), a key typed by the page (KeyboardEvent.code), taken
// only while `typing` is set, when the examinee's keys (but Esc) and presses are not;
// practice_key(k), practice item k's right option; time_up(), which ends the sitting at
// the time limit (on_end then gets the status qz_sitting.time_up); and drop(), which leaves
// the sitting where it is, unended, and takes no more keys or presses for it (the plain page
// starting another in its place).
//
// pictures maps file names to their bytes (Uint8Array), as qz_sitting.page_pictures() reads
// them from the page; they are the files of the program's current folder. on_end is called
// once, when the program has ended, with {status, output, result}: its exit status, what it
// wrote to standard output as text, and the bytes of the result file when it wrote one.
// When examinee ({name, group, birth}, as typed) is given, the sitting is recorded: on_record
// gets the record (docs/sitting.md) as JSON text when the sitting begins, after every answer
// and, before on_end, at its end.
//
// For tests: while the program waits for a key, the canvas has the attribute data-waiting,
// and data-reads is the number of key codes it has read, this one included.
'use strict';

const qz_sitting = (() => {
  // The browser's names of keys (KeyboardEvent.code) and their USB HID usages, which the
  // machine's key table takes: the keys that DOS gives codes of their own. Other keys give
  // only their text.
  const usages = qz_facts.usages;
  // The modifier bits of src/pc/host/keys.h.
  const mods = qz_facts.mods;
  // What web_key says of a press.
  const key_queued = qz_facts.web_key.queued, key_answers = qz_facts.web_key.answers;
  // on_end's status for a sitting the time limit ended (web.h's).
  const time_up = qz_facts.web_time_up;

  function mods_of(e) {
    let held = 0;
    if (e.shiftKey)
      held |= mods.shift;
    // AltGr types text; the browser may report it as Ctrl and Alt both.
    const alt_gr = e.getModifierState('AltGraph');
    if (e.ctrlKey && !alt_gr)
      held |= mods.ctrl;
    if (e.altKey && !alt_gr)
      held |= mods.left_alt;
    // A keypad key types its digit when Num Lock is on: the browser says which it does.
    if (/^Numpad/.test(e.code) && /^[0-9.,]$/.test(e.key))
      held |= mods.num_lock;
    return held;
  }

  function character_of(e) {
    const chars = [...e.key];
    return chars.length === 1 ? chars[0].codePointAt(0) : 0;
  }

  function page_pictures() {
    const pictures = {};
    const carried = JSON.parse(document.getElementById('pictures').textContent);
    for (const [name, base64] of Object.entries(carried))
      pictures[name] = Uint8Array.from(atob(base64), c => c.charCodeAt(0));
    return pictures;
  }

  function start({canvas, pictures, on_end, examinee, on_record, practice, on_practice,
                  guard_ms, resume, on_refused}) {
    const context = canvas.getContext('2d');
    const output = [];
    let machine = null;
    let over = false;
    let wake = null;
    const sitting = {typing: false, confirm, type, time_up: stop, practice_key, drop};

    function resume_if(given) {
      if ((given & key_queued) && wake) {
        const resume = wake;
        wake = null;
        delete canvas.dataset.waiting;
        resume();
      }
    }

    function on_key(e) {
      if (!machine)
        return;
      // While the page types, the examinee's keys are not taken, but for Esc, which may
      // still abandon the sitting.
      if (sitting.typing && e.code !== 'Escape') {
        e.preventDefault();
        return;
      }
      const given = machine._web_key(usages[e.code] || 0, character_of(e), mods_of(e),
                                     e.repeat ? 1 : 0);
      if (given & key_answers)
        e.preventDefault();
      resume_if(given);
    }

    function confirm(via) {
      if (machine && !sitting.typing)
        resume_if(machine._web_confirm(via));
    }

    function type(code) {
      if (machine && sitting.typing)
        resume_if(machine._web_key(usages[code], 0, 0, 0));
    }

    function practice_key(k) {
      return machine ? machine._web_practice_key(k) : 0;
    }

    function stop() {
      if (!machine)
        return;
      machine._web_time_up();
      resume_if(key_queued);
    }

    qz_pointer(canvas, (x, y, via) => {
      if (machine && !sitting.typing)
        resume_if(machine._web_point(x, y, via));
    });

    function drop() {
      window.removeEventListener('keydown', on_key);
      over = true;
      machine = null;
    }

    function ended(status, result) {
      drop();
      on_end({status, output: new TextDecoder().decode(new Uint8Array(output)), result});
    }

    window.addEventListener('keydown', on_key);
    delete canvas.dataset.waiting;
    delete canvas.dataset.reads;
    const options = {
      preRun: [m => {
        m.FS.mkdir('/test');
        m.FS.chdir('/test');
        for (const [name, bytes] of Object.entries(pictures))
          m.FS.writeFile(name, bytes);
      }],
      stdout: byte => output.push(byte),
      qz_present: frame => context.putImageData(frame, 0, 0),
      qz_key_wait: reads => new Promise(resolve => {
        canvas.dataset.reads = reads;
        canvas.dataset.waiting = '';
        wake = resolve;
      }),
      qz_end: ended,
      qz_record: json => on_record(json),
      qz_practice: practice ? on_practice : null,
    };
    // Before the program starts: the record begins with the examinee, who was checked already.
    if (resume)
      options.onRuntimeInitialized = () => {
        const problem = options.ccall('web_resume', 'string', ['string'], [resume]);
        if (problem) {
          over = true;
          on_refused(problem);
        }
      };
    else if (examinee)
      options.onRuntimeInitialized = () => {
        const problem = options.ccall('web_record', 'string', ['string', 'string', 'string'],
                                      [examinee.name, examinee.group, examinee.birth]);
        if (problem)
          throw new Error(problem);
      };
    qz_machine(options).then(m => {
      if (over)
        return;
      machine = m;
      machine._web_guard(guard_ms || 0);
    });
    return sitting;
  }

  return {start, page_pictures, time_up};
})();
