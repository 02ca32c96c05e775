// The live list of sittings: a page of them at a time, newest first, grouped by date and
// group; asks the server every second for the sittings of its page that changed since it
// last asked. Names go on the page as text, never as markup.
"use strict";

const poll_ms = 1000;
const page_size = 100;
// How far before the server's last answer the next question reaches back: a transaction
// that began before that answer may have committed after it.
const overlap_ms = 10000;
const day = document.getElementById("day");
const all = document.getElementById("all");
const list = document.getElementById("list");
const state = document.getElementById("state");

function two(n) {
  return String(n).padStart(2, "0");
}

function local_date(d) {
  return d.getFullYear() + "-" + two(d.getMonth() + 1) + "-" + two(d.getDate());
}

function shown_date(d) {
  return two(d.getDate()) + "." + two(d.getMonth() + 1) + "." + d.getFullYear();
}

// The start times asked for: the chosen day in this computer's time, or all.
function range() {
  if (all.checked || !day.value)
    return "";
  const from = new Date(day.value + "T00:00:00");
  const to = new Date(from);
  to.setDate(to.getDate() + 1);
  return "?from=" + from.getTime() + "&to=" + to.getTime();
}

// Newest first: by start, then by id, as the server pages them.
function newer(a, b) {
  return b.start.localeCompare(a.start) || (a.id < b.id ? 1 : a.id > b.id ? -1 : 0);
}

// The page shown: its sittings by id, for the range and page they were asked for; where it
// begins (null: the newest; else the last sitting of the page before, whose start and id it
// comes after), the beginnings of the pages before it, its last sitting when more follow
// (what changed past it belongs to a later page), and the server's time of its last answer
// (0: ask for the whole page). The class sessions' rows, kept from one showing to the next
// so that what is typed in them stays.
const known = {range: null, sittings: new Map(), since: 0, after: null, pages: [], last: null,
               classes: new Map()};

function take(answer, whole) {
  if (whole) {
    known.range = range();
    known.sittings.clear();
  }
  for (const s of answer.sittings)
    if (whole || !known.last || newer(s, known.last) <= 0) {
      s.until = s.time_left_ms === null ? null : Date.now() + s.time_left_ms;
      known.sittings.set(s.id, s);
    }
  // More changed at once than one answer holds: the page is asked for whole again.
  known.since = !whole && answer.more ? 0 : answer.now - overlap_ms;
  const shown = [...known.sittings.values()].sort(newer);
  if (whole)
    known.last = answer.more ? shown[shown.length - 1] : null;
  return shown;
}

function cell(row, text, cls) {
  const td = document.createElement("td");
  td.textContent = text;
  if (cls)
    td.className = cls;
  row.appendChild(td);
  return td;
}

function table() {
  const t = document.createElement("table");
  const head = t.createTHead().insertRow();
  for (const h of ["Испытуемый", "Начало", "Ход", "Итог", "Баллы", ...qz_facts.series_letters]) {
    const th = document.createElement("th");
    th.textContent = h;
    head.appendChild(th);
  }
  t.appendChild(document.createElement("tbody"));
  return t;
}

function row(body, s) {
  const r = body.insertRow();
  r.className = s.running ? "running" : "";
  r.dataset.id = s.id;
  const a = document.createElement("a");
  a.href = "/examiner/sitting?id=" + encodeURIComponent(s.id);
  a.textContent = s.name;
  cell(r, "").appendChild(a);
  const start = new Date(s.start);
  cell(r, two(start.getHours()) + ":" + two(start.getMinutes()));
  const progress = cell(r, "");
  const bar = document.createElement("progress");
  bar.max = qz_facts.item_count;
  bar.value = s.answered;
  progress.appendChild(bar);
  progress.appendChild(document.createTextNode(" " + s.answered + " из " + qz_facts.item_count));
  const outcome = cell(r, s.outcome);
  if (s.resumable)
    outcome.appendChild(resume_button(s));
  if (s.time_left_ms !== null) {
    const left = document.createElement("span");
    left.className = "extra left";
    left.dataset.until = String(s.until);
    outcome.appendChild(left);
  }
  cell(r, String(s.total), "n");
  for (const score of s.scores)
    cell(r, String(score), "n");
}

// A sitting cut off goes on at its page once the examiner lets it: the page asks the server
// every few seconds while it holds one, and then offers it on its start screen.
// A form of the examiner's, posted by a script with the session's token; gives the server's
// answer when it took it, or null, saying why not on `said`.
async function post_form(path, fields, said) {
  const form = new URLSearchParams(
      Object.assign({csrf: document.querySelector("[name=csrf]").value}, fields));
  try {
    const r = await fetch(path, {method: "POST", body: form, cache: "no-store"});
    const answer = await r.json().catch(() => ({}));
    if (!r.ok)
      said.textContent = "не удалось: " + (answer.error || r.status);
    return r.ok ? answer : null;
  } catch (e) {
    said.textContent = "нет связи с сервером";
    return null;
  }
}

// The time a running sitting has left, by the server's clock as last heard: ticks here.
function show_time_left() {
  for (const left of document.querySelectorAll("#list .left")) {
    const s = Math.max(0, Math.ceil((Number(left.dataset.until) - Date.now()) / 1000));
    left.textContent = " осталось " + Math.floor(s / 60) + ":" + two(s % 60);
  }
}

function minutes_text(ms) {
  return String(Math.round(ms / 6000) / 10).replace(".", ",") + " мин";
}

const classes_ms = 5000;
const class_rows = document.querySelector("#classes tbody");

// A class session's row: its code and link to give the class, its time limit for the
// sittings that open from now on, its running sittings given more time or ended now (each
// page hears of it with the reply to its next answer), and its end, after which no sitting
// opens in it.
function class_row(k) {
  const link = location.origin + k.link;
  let r = known.classes.get(k.code);
  if (!r) {
    r = class_rows.insertRow();
    r.dataset.code = k.code;
    for (let i = 0; i < 6; i++)
      r.insertCell();
    r.cells[0].dir = r.cells[3].dir = "auto";
    // Its buttons on a row of their own under it, so that the table fits a narrow screen.
    const under = class_rows.insertRow();
    under.className = "acts";
    under.dataset.code = k.code;
    const acts_cell = under.insertCell();
    acts_cell.colSpan = 6;
    const a = document.createElement("a");
    a.href = link;
    a.textContent = k.code;
    r.cells[2].append(a, " ", link);
    const minutes = document.createElement("input");
    minutes.type = "text";
    minutes.inputMode = "decimal";
    minutes.size = 4;
    minutes.value = "5";
    minutes.setAttribute("aria-label", "минуты");
    const said = document.createElement("span");
    said.className = "said";
    const acts = [["limit", "Задать время"], ["extend", "Продлить идущие"],
                  ["end", "Закончить идущие"], ["close", "Закрыть класс"]];
    const buttons = acts.map(([action, text]) => {
      const b = document.createElement("button");
      b.type = "button";
      b.dataset.action = action;
      b.textContent = text;
      b.addEventListener("click", async () => {
        if (action === "end" && !confirm("Закончить тест у всех в этом классе сейчас?"))
          return;
        if (action === "close" && !confirm("Закрыть класс? Новые тесты в нём не начнутся."))
          return;
        const m = minutes.value.trim().replace(",", ".");
        const done = action === "close"
          ? await post_form("/examiner/classes/end", {code: k.code}, said)
          : await post_form("/examiner/pace", {session: k.code, action, minutes: m}, said);
        if (done)
          said.textContent = {limit: "задано", extend: "продлено на " + m + " мин",
                              end: "закончено", close: "закрыт"}[action];
        poll_classes();
      });
      return b;
    });
    acts_cell.append("Время: ", minutes, " мин ", ...buttons, " ", said);
    known.classes.set(k.code, r);
  }
  r.cells[0].textContent = k.group;
  r.cells[1].textContent = shown_date(new Date(k.day + "T00:00:00")) +
                           (k.open ? "" : k.ended ? " (закрыт)" : " (не сегодня)");
  r.cells[3].textContent = k.owner || "—";
  r.cells[4].textContent = String(k.sittings);
  r.cells[5].textContent = k.limit_ms ? minutes_text(k.limit_ms) : "без ограничения";
  r.classList.toggle("closed", !k.open);
  r.nextElementSibling.querySelector("button[data-action=close]").disabled = k.ended;
}

async function poll_classes() {
  try {
    const r = await fetch("/examiner/classes.json", {cache: "no-store"});
    if (!r.ok)
      return;
    const answer = await r.json();
    document.getElementById("class-day").min = answer.today;
    for (const k of answer.classes)
      class_row(k);
  } catch (e) {
    // The list's own poll says when the server cannot be reached.
  }
}

document.getElementById("open-class").addEventListener("submit", async e => {
  e.preventDefault();
  const said = document.getElementById("class-said");
  const r = await post_form("/examiner/classes/open", {
    group: document.getElementById("class-group").value,
    day: document.getElementById("class-day").value,
    minutes: document.getElementById("class-minutes").value.trim().replace(",", ".")}, said);
  if (r)
    said.textContent = "открыт: " + location.origin + r.link;
  poll_classes();
});

function resume_button(s) {
  const b = document.createElement("button");
  b.type = "button";
  b.className = "extra resume";
  b.textContent = "Продолжить";
  const allowed = () => {
    b.disabled = true;
    b.textContent = "можно продолжить на его компьютере";
  };
  if (s.resume)
    allowed();
  // A sitting still running here may have lost its page (a tab closed): it goes on at a new
  // one, and the page that had it can write to it no more.
  b.addEventListener("click", async () => {
    if (s.running && !confirm("Продолжить тест на другой странице? Если он ещё идёт, " +
                              "страница, где он идёт, больше не сможет его записывать."))
      return;
    if (await post_form("/examiner/resume", {id: s.id}, b))
      allowed();
  });
  return b;
}

function show(sittings) {
  const out = document.createDocumentFragment();
  const dates = new Map();
  for (const s of sittings) {
    const date = shown_date(new Date(s.start));
    if (!dates.has(date))
      dates.set(date, new Map());
    const groups = dates.get(date);
    const group = s.group || "";
    if (!groups.has(group))
      groups.set(group, []);
    groups.get(group).push(s);
  }
  for (const [date, groups] of dates) {
    const h = document.createElement("h2");
    h.textContent = date;
    out.appendChild(h);
    for (const group of [...groups.keys()].sort((a, b) => a.localeCompare(b, "ru"))) {
      const g = document.createElement("h3");
      const members = groups.get(group);
      const title = group === "" ? "Без группы" : "Группа " + group;
      g.textContent = title + " (" + members.length + ")";
      out.appendChild(g);
      const t = table();
      for (const s of members)
        row(t.tBodies[0], s);
      out.appendChild(t);
    }
  }
  if (sittings.length === 0) {
    const p = document.createElement("p");
    p.textContent = "Сеансов пока нет.";
    out.appendChild(p);
  }
  list.replaceChildren(out);
}

// The sittings the server turned away, with its reason, in the server's words.
function show_refusals(refusals) {
  const section = document.getElementById("refusals");
  const body = section.querySelector("tbody");
  body.replaceChildren();
  for (const f of refusals) {
    const r = body.insertRow();
    r.dataset.id = f.id;
    const start = new Date(f.start);
    for (const text of [f.name, f.group, shown_date(start) + " " + two(start.getHours()) + ":" +
                        two(start.getMinutes()), f.id, f.why])
      cell(r, text);
  }
  section.hidden = refusals.length === 0;
}

function links() {
  document.getElementById("csv").href = "/examiner/export.csv" + range();
  document.getElementById("json").href = "/examiner/export.json" + range();
}

// The buttons to the pages before and after, and which page this is.
function paging() {
  document.getElementById("newer").disabled = known.pages.length === 0;
  document.getElementById("older").disabled = !known.last;
  document.getElementById("page").textContent =
      known.pages.length === 0 && !known.last ? "" : "страница " + (known.pages.length + 1);
}

// Another page, or the first of another range, is asked for whole at the next poll.
function turn(after, pages) {
  known.after = after;
  known.pages = pages;
  known.last = null;
  known.range = null;
  paging();
  clearTimeout(known.timer);
  poll();
}

async function poll() {
  try {
    const asked = range();
    const after = known.after;
    const since = known.range === asked ? known.since : 0;
    const params = new URLSearchParams(asked.slice(1));
    params.set("limit", String(page_size));
    if (after) {
      params.set("before", String(new Date(after.start).getTime()));
      params.set("before_id", after.id);
    }
    if (since > 0)
      params.set("since", String(since));
    const r = await fetch("/examiner/sittings.json?" + params, {cache: "no-store"});
    if (r.status === 401) {
      location.assign("/examiner/login");
      return;
    }
    if (!r.ok)
      throw new Error(String(r.status));
    const answer = await r.json();
    // Shown again only when something changed, so that a button is not replaced under a
    // click; an answer for a page or range no longer shown is dropped.
    if (range() === asked && known.after === after &&
        (since === 0 || answer.sittings.length > 0)) {
      show(take(answer, since === 0));
      paging();
    }
    show_time_left();
    show_refusals(answer.refusals);
    const now = new Date();
    state.textContent = "обновлено в " + two(now.getHours()) + ":" + two(now.getMinutes()) + ":" +
                        two(now.getSeconds());
  } catch (e) {
    state.textContent = "нет связи с сервером: список не обновляется";
  }
  known.timer = setTimeout(poll, poll_ms);
}

day.value = local_date(new Date());
for (const choice of [day, all])
  choice.addEventListener("change", () => {
    links();
    turn(null, []);
  });
document.getElementById("older").addEventListener("click", () => {
  if (known.last)
    turn(known.last, [...known.pages, known.after]);
});
document.getElementById("newer").addEventListener("click", () => {
  if (known.pages.length > 0)
    turn(known.pages[known.pages.length - 1], known.pages.slice(0, -1));
});
links();
paging();
poll();
poll_classes();
setInterval(poll_classes, classes_ms);
setInterval(show_time_left, 1000);
