// One sitting: who, when, how it ended, the scores, and each answer with its time. While the
// sitting runs the page asks again every two seconds.
"use strict";

const poll_ms = 2000;
const id = new URLSearchParams(location.search).get("id") || "";
const state = document.getElementById("state");

function two(n) {
  return String(n).padStart(2, "0");
}

function when(iso) {
  if (!iso)
    return "—";
  const d = new Date(iso);
  return two(d.getDate()) + "." + two(d.getMonth() + 1) + "." + d.getFullYear() + " " +
         two(d.getHours()) + ":" + two(d.getMinutes()) + ":" + two(d.getSeconds());
}

function fact(table, name, value) {
  const r = table.insertRow();
  const th = document.createElement("th");
  th.textContent = name;
  r.appendChild(th);
  r.insertCell().textContent = value;
}

function show(s) {
  const rec = s.record;
  document.getElementById("who").textContent = rec.examinee.name;
  document.title = "qz: " + rec.examinee.name;
  const facts = document.getElementById("facts");
  facts.replaceChildren();
  fact(facts, "Испытуемый", rec.examinee.name);
  fact(facts, "Группа", rec.examinee.group || "—");
  fact(facts, "Дата рождения", rec.examinee.birth || "—");
  fact(facts, "Начало", when(rec.start));
  fact(facts, "Конец", when(rec.end));
  fact(facts, "Итог", s.outcome);
  const scores = [...qz_facts.series_letters].map(s => s + " " + rec.scores[s]);
  fact(facts, "Баллы", rec.total + " (" + scores.join(", ") + ")");
  const body = document.getElementById("answers").tBodies[0];
  body.replaceChildren();
  for (const a of rec.answers) {
    const r = body.insertRow();
    r.insertCell().textContent = a.item;
    r.insertCell().textContent = String(a.option);
    const k = r.insertCell();
    k.textContent = a.keyed ? "да" : "нет";
    if (!a.keyed)
      k.className = "wrong";
    const t = r.insertCell();
    t.textContent = String(a.ms);
    t.className = "n";
  }
  return rec.outcome === "running";
}

async function poll() {
  let again = true;
  try {
    const r = await fetch("/examiner/sitting.json?id=" + encodeURIComponent(id),
                          {cache: "no-store"});
    if (r.status === 401) {
      location.assign("/examiner/login");
      return;
    }
    if (r.status === 404) {
      state.textContent = "Такого сеанса нет.";
      return;
    }
    if (!r.ok)
      throw new Error(String(r.status));
    again = show(await r.json());
    state.textContent = again ? "сеанс идёт" : "";
  } catch (e) {
    state.textContent = "нет связи с сервером";
  }
  if (again)
    setTimeout(poll, poll_ms);
}

poll();
