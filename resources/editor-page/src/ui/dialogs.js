// Dialogs and toasts drawn by the page: an alert dialog with a heading, a body and a row of
// answers (the web view's own prompts are not used), a floating dialog for larger content,
// and toasts at the bottom of the window.

import { h, icon } from "./dom.js";

function layer() {
  return document.getElementById("zun-workspace");
}

// A modal dialog; answers the value of the chosen button, or `cancel` for Escape or a click
// on the dimmed window.
export function alertDialog({ heading, body = null, buttons, cancel = "cancel" }) {
  return new Promise((resolve) => {
    const previous = document.activeElement;
    const id = `dialog-${Math.random().toString(36).slice(2)}`;
    let done = false;
    const finish = (value) => {
      if (done) return;
      done = true;
      backdrop.classList.add("closing");
      setTimeout(() => backdrop.remove(), 120);
      if (previous && previous.isConnected) previous.focus();
      resolve(value);
    };
    const row = h(
      "div.dialog-buttons",
      {},
      buttons.map((b) => h(`button.pill${b.style ? "." + b.style : ""}`, { onclick: () => finish(b.value), "data-value": b.value }, b.label)),
    );
    const card = h(
      "div.dialog.alert",
      { role: "alertdialog", "aria-modal": "true", "aria-labelledby": `${id}-h`, "aria-describedby": body ? `${id}-b` : null },
      h("div.dialog-text", {}, h("h2.dialog-heading", { id: `${id}-h` }, heading), body ? h("div.dialog-body", { id: `${id}-b` }, body) : null),
      row,
    );
    const backdrop = h("div.backdrop", { onpointerdown: (e) => e.target === backdrop && finish(cancel) }, card);
    backdrop.addEventListener("keydown", (e) => {
      if (e.key === "Escape") {
        e.preventDefault();
        e.stopPropagation();
        finish(cancel);
      } else if (e.key === "Tab") trapFocus(card, e);
    });
    layer().append(backdrop);
    const suggested = row.querySelector(".suggested") || row.querySelector("button");
    suggested.focus();
  });
}

function trapFocus(container, e) {
  const items = [...container.querySelectorAll("button:not([disabled]), input:not([disabled]), select, [tabindex='0']")];
  if (!items.length) return;
  const first = items[0];
  const last = items[items.length - 1];
  if (e.shiftKey && document.activeElement === first) {
    e.preventDefault();
    last.focus();
  } else if (!e.shiftKey && document.activeElement === last) {
    e.preventDefault();
    first.focus();
  }
}

// A dialog with a header bar and scrolled content (the settings); answers a function that
// closes it.
export function floatingDialog({ title, content, onClose = () => {}, closeLabel, className = "" }) {
  const previous = document.activeElement;
  const close = () => {
    backdrop.remove();
    window.removeEventListener("keydown", onKey, true);
    if (previous && previous.isConnected) previous.focus();
    onClose();
  };
  const onKey = (e) => {
    if (e.key === "Escape" && !document.querySelector(".popover")) {
      e.preventDefault();
      e.stopPropagation();
      close();
    } else if (e.key === "Tab" && backdrop.isConnected) trapFocus(card, e);
  };
  const card = h(
    `div.dialog.floating${className ? "." + className : ""}`,
    { role: "dialog", "aria-modal": "true", "aria-label": title, tabindex: "-1" },
    h("header.dialog-header", {}, h("span.dialog-spacer"), h("h2.dialog-title", {}, title), h("button.icon-button.flat.circular", { "aria-label": closeLabel, title: closeLabel, onclick: close }, icon("window-close"))),
    h("div.dialog-scroll", {}, content),
  );
  const backdrop = h("div.backdrop", { onpointerdown: (e) => e.target === backdrop && close() }, card);
  window.addEventListener("keydown", onKey, true);
  layer().append(backdrop);
  card.focus();
  return close;
}

let toastArea = null;

// A short notice at the bottom of the window; a newer one replaces it.
export function toast(text, { timeout = 4500 } = {}) {
  if (!toastArea) {
    toastArea = h("div.toasts", { role: "status", "aria-live": "polite" });
    layer().append(toastArea);
  }
  toastArea.replaceChildren();
  const el = h("div.toast", { onclick: () => dismiss() }, h("span.toast-title", {}, text));
  const dismiss = () => {
    el.classList.add("closing");
    setTimeout(() => el.remove(), 150);
  };
  toastArea.append(el);
  setTimeout(dismiss, timeout);
}
