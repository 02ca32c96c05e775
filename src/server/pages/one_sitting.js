// One sitting: who, when, how it ended, the scores, and each answer with its time. While the
// sitting runs the page asks again every two seconds. Below, the examinee's data: every
// sitting of theirs downloaded, or this one or all of them deleted after a confirmation.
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
  of_examinee = s.of_examinee;
  document.getElementById("delete-all").textContent =
      "Удалить все сеансы испытуемого (" + s.of_examinee + ")";
  document.getElementById("lifecycle").hidden = false;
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

let of_examinee = 0, deleted = false;

async function delete_sittings(all) {
  const who = document.getElementById("who").textContent;
  const asked = all ? "Удалить все сеансы испытуемого «" + who + "» (" + of_examinee +
                      ")? Их нельзя будет вернуть."
                    : "Удалить этот сеанс испытуемого «" + who + "»? Его нельзя будет вернуть.";
  if (!confirm(asked))
    return;
  const said = document.getElementById("deleted");
  const form = new URLSearchParams({csrf: document.querySelector("[name=csrf]").value, id,
                                    examinee: all ? "1" : "0"});
  try {
    const r = await fetch("/examiner/delete", {method: "POST", body: form, cache: "no-store"});
    const answer = await r.json().catch(() => ({}));
    if (!r.ok) {
      said.textContent = "не удалось: " + (answer.error || r.status);
      return;
    }
    deleted = true;
    for (const part of ["facts", "answers", "lifecycle"])
      document.getElementById(part).hidden = true;
    state.textContent = "Удалено сеансов: " + answer.deleted + ".";
  } catch (e) {
    said.textContent = "нет связи с сервером";
  }
}

document.getElementById("examinee-export").href =
    "/examiner/examinee.json?id=" + encodeURIComponent(id);
document.getElementById("delete-one").addEventListener("click", () => delete_sittings(false));
document.getElementById("delete-all").addEventListener("click", () => delete_sittings(true));

async function poll() {
  if (deleted)
    return;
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
