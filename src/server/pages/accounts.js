// The administrator's accounts: the list, and forms that add an examiner, disable or enable
// one and give one a new password; and the keeping period of the sittings. Every form carries
// the page's form token; names go on the page as text, never as markup, each isolated from
// the direction of the text around it.
"use strict";

const csrf = document.querySelector("input[name=csrf]").value;
const rows = document.querySelector("#accounts tbody");
const state = document.getElementById("state");

// Posts a form to the server; the server's refusal, if any, is shown.
async function post(path, fields) {
  const body = new URLSearchParams(fields);
  body.set("csrf", csrf);
  const r = await fetch(path, {method: "POST", body, credentials: "same-origin"});
  if (r.status === 401) {
    location.href = "/examiner/login";
    return false;
  }
  let answer = {};
  try {
    answer = await r.json();
  } catch (e) {
    answer = {error: "Сервер не ответил: попробуйте ещё раз."};
  }
  state.textContent = r.ok ? "" : answer.error;
  return r.ok;
}

function cell(row, text) {
  const td = document.createElement("td");
  td.textContent = text;
  td.dir = "auto";
  row.appendChild(td);
  return td;
}

function button(td, text, work) {
  const b = document.createElement("button");
  b.type = "button";
  b.textContent = text;
  b.addEventListener("click", work);
  td.appendChild(b);
}

async function show() {
  const r = await fetch("/examiner/accounts.json", {credentials: "same-origin"});
  if (r.status === 401) {
    location.href = "/examiner/login";
    return;
  }
  if (!r.ok) {
    state.textContent = "Список не получен: обновите страницу.";
    return;
  }
  const {accounts} = await r.json();
  rows.replaceChildren();
  for (const a of accounts) {
    const row = document.createElement("tr");
    cell(row, a.name).className = "name";
    cell(row, a.role === "administrator" ? "администратор" : "экзаменатор");
    cell(row, a.disabled ? "отключена" : "действует");
    const actions = cell(row, "");
    if (a.role === "examiner") {
      button(actions, a.disabled ? "Включить" : "Отключить", async () => {
        if (await post("/examiner/accounts/disable",
                       {name: a.name, disabled: a.disabled ? "0" : "1"}))
          show();
      });
      const password = document.createElement("input");
      password.type = "password";
      password.autocomplete = "new-password";
      password.placeholder = "новый пароль";
      actions.appendChild(password);
      button(actions, "Задать пароль", async () => {
        if (password.value &&
            await post("/examiner/accounts/reset", {name: a.name, password: password.value})) {
          password.value = "";
          state.textContent = "Пароль изменён.";
        }
      });
    }
    rows.appendChild(row);
  }
}

document.getElementById("add").addEventListener("submit", async (e) => {
  e.preventDefault();
  const form = e.target;
  const fields = form.elements;
  if (await post("/examiner/accounts/add",
                 {name: fields.name.value, password: fields.password.value})) {
    form.reset();
    show();
  }
});

show();

// The keeping period as the server has it.
const keeping = document.getElementById("keeping");

async function show_keeping() {
  const r = await fetch("/examiner/keeping.json", {credentials: "same-origin"});
  if (!r.ok)
    return;
  const days = (await r.json()).days;
  document.getElementById("keeping-said").textContent =
      days ? "сейчас: " + days + " дн." : "сейчас: без срока";
}

keeping.addEventListener("submit", async (e) => {
  e.preventDefault();
  if (await post("/examiner/keeping", {days: keeping.elements.days.value.trim()}))
    keeping.reset();
  show_keeping();
});

show_keeping();
