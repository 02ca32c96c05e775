// The audit log, newest first, a page at a time; or the rows of one sitting. Every cell goes
// on the page as text, isolated from the direction of the text around it.
"use strict";

const rows = document.querySelector("#rows tbody");
const more = document.getElementById("more");
const state = document.getElementById("state");
const filter = document.getElementById("filter");

const actions = {
  "sign-in": "вход",
  "sign-in-failed": "неудачный вход",
  "sign-out": "выход",
  "view": "просмотр записи",
  "list-view": "просмотр списка",
  "analysis-view": "просмотр анализа",
  "export": "скачивание записей",
  "deletion": "удаление",
  "account-added": "учётная запись добавлена",
  "account-disabled": "учётная запись отключена",
  "account-enabled": "учётная запись включена",
  "password-reset": "новый пароль",
  "password-changed": "свой пароль изменён",
  "password-change-failed": "неверный текущий пароль",
  "audit-export": "скачивание журнала",
  "resume": "продолжение тестирования",
};

// Why a sign-in failed, in the log's words and the page's.
const failures = {
  "wrong password": "неверный пароль",
  "no such account": "нет такой учётной записи",
  "disabled": "учётная запись отключена",
};

let next = null;

function cell(row, text) {
  const td = document.createElement("td");
  td.textContent = text;
  td.dir = "auto";
  row.appendChild(td);
}

async function show(from_start) {
  const q = new URLSearchParams();
  const sitting = filter.elements.sitting.value.trim();
  if (sitting)
    q.set("sitting", sitting);
  if (!from_start && next) {
    q.set("before_at", next.before_at);
    q.set("before_id", next.before_id);
  }
  const r = await fetch("/examiner/audit.json?" + q, {credentials: "same-origin"});
  if (r.status === 401) {
    location.href = "/examiner/login";
    return;
  }
  if (!r.ok) {
    state.textContent = "Журнал не получен: обновите страницу.";
    return;
  }
  const answer = await r.json();
  if (from_start)
    rows.replaceChildren();
  for (const a of answer.rows) {
    const row = document.createElement("tr");
    cell(row, new Date(a.at).toLocaleString("ru-RU"));
    cell(row, a.account);
    cell(row, a.address);
    cell(row, actions[a.action] || a.action);
    cell(row, a.sittings.join(" "));
    cell(row, a.action.endsWith("-failed") ? failures[a.detail] || a.detail : a.detail);
    rows.appendChild(row);
  }
  next = answer.next || null;
  more.hidden = !next;
  state.textContent = "";
}

filter.addEventListener("submit", (e) => {
  e.preventDefault();
  show(true);
});
more.addEventListener("click", () => show(false));
show(true);
