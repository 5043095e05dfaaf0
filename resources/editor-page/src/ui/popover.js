// Popovers and menus drawn by the page, in the manner of GTK's: a floating card under the
// button that opened it, closed by Escape, a click outside or a choice; menus with sections,
// shortcut hints, and submenus that slide in with a back row.

import { h, icon, shortcutText, clear } from "./dom.js";

let open = null;

export function closePopover({ restoreFocus = true } = {}) {
  if (!open) return;
  const { el, anchor, onClose, cleanup } = open;
  open = null;
  cleanup();
  el.remove();
  anchor.setAttribute("aria-expanded", "false");
  anchor.classList.remove("active");
  if (restoreFocus && anchor.isConnected) anchor.focus();
  if (onClose) onClose();
}

export function popoverOpen() {
  return open !== null;
}

// Shows `content` in a popover under `anchor` (or above it, with `above`).
export function showPopover(anchor, content, { align = "start", above = false, onClose = null, className = "" } = {}) {
  const same = open && open.anchor === anchor;
  closePopover({ restoreFocus: false });
  if (same) return null;
  const el = h(`div.popover${className ? "." + className : ""}`, { role: "dialog" }, content);
  document.getElementById("zun-workspace").append(el);
  const place = () => {
    const r = anchor.getBoundingClientRect();
    const w = el.offsetWidth;
    const hgt = el.offsetHeight;
    let left = align === "end" ? r.right - w : align === "center" ? r.left + r.width / 2 - w / 2 : r.left;
    left = Math.max(6, Math.min(left, window.innerWidth - w - 6));
    let top = above ? r.top - hgt - 6 : r.bottom + 6;
    if (!above && top + hgt > window.innerHeight - 6) top = Math.max(6, r.top - hgt - 6);
    el.style.left = `${Math.round(left)}px`;
    el.style.top = `${Math.round(Math.max(6, top))}px`;
  };
  place();
  const onPointer = (e) => {
    if (!el.contains(e.target) && !anchor.contains(e.target)) closePopover({ restoreFocus: false });
  };
  const onKey = (e) => {
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      closePopover();
    }
  };
  document.addEventListener("pointerdown", onPointer, true);
  el.addEventListener("keydown", onKey);
  window.addEventListener("resize", place);
  open = {
    el,
    anchor,
    onClose,
    place,
    cleanup: () => {
      document.removeEventListener("pointerdown", onPointer, true);
      window.removeEventListener("resize", place);
    },
  };
  anchor.setAttribute("aria-expanded", "true");
  anchor.classList.add("active");
  const first = el.querySelector("[autofocus], button:not([disabled]), input");
  if (first) first.focus();
  return el;
}

export function repositionPopover() {
  if (open) open.place();
}

// A menu: a list of sections, each a list of items {label, action, shortcut, disabled,
// submenu: {label, sections}, checked}. Arrow keys move between items.
// `groups` names the sections for assistive technology, in order.
export function menuContent(sections, { title = null, groups = [] } = {}) {
  const stack = [];
  const root = h("div.menu", { role: "menu" });
  const render = (current, back) => {
    clear(root);
    if (back) {
      root.append(
        h("button.menu-item.menu-back", { role: "menuitem", onclick: () => { stack.pop(); render(stack.length ? stack[stack.length - 1] : { sections }, stack.length > 0); } }, icon("go-previous"), h("span.menu-label", {}, current.label)),
        h("div.menu-separator", { role: "separator" }),
      );
    } else if (title) {
      root.append(h("div.menu-title", {}, title));
    }
    current.sections.forEach((section, i) => {
      if (i > 0) root.append(h("div.menu-separator", { role: "separator" }));
      const name = back ? null : groups[i];
      const group = h("div.menu-section", { role: "group", "aria-label": name || null });
      for (const item of section) group.append(menuItem(item));
      root.append(group);
    });
    const first = root.querySelector("button:not([disabled])");
    if (first) first.focus();
    repositionPopover();
  };
  const menuItem = (item) => {
    if (item.submenu) {
      return h(
        "button.menu-item",
        { role: "menuitem", "aria-haspopup": "menu", disabled: item.disabled, onclick: () => { stack.push(item.submenu); render(item.submenu, true); } },
        h("span.menu-label", {}, item.label),
        icon("go-next"),
      );
    }
    return h(
      "button.menu-item",
      {
        role: item.checked === undefined ? "menuitem" : "menuitemcheckbox",
        "aria-checked": item.checked === undefined ? null : String(!!item.checked),
        disabled: item.disabled,
        title: item.hint || null,
        onclick: () => {
          closePopover();
          item.action();
        },
      },
      item.checked === undefined ? null : h("span.menu-check", {}, item.checked ? icon("check") : null),
      h("span.menu-label", {}, item.label, item.detail ? h("span.menu-detail", {}, item.detail) : null),
      item.shortcut ? h("span.menu-shortcut", {}, shortcutText(item.shortcut)) : null,
    );
  };
  root.addEventListener("keydown", (e) => {
    const items = [...root.querySelectorAll("button:not([disabled])")];
    const at = items.indexOf(document.activeElement);
    let next = null;
    if (e.key === "ArrowDown") next = items[(at + 1) % items.length];
    else if (e.key === "ArrowUp") next = items[(at - 1 + items.length) % items.length];
    else if (e.key === "Home") next = items[0];
    else if (e.key === "End") next = items[items.length - 1];
    else if (e.key === "ArrowLeft" && stack.length) {
      root.querySelector(".menu-back").click();
      e.preventDefault();
    } else if (e.key === "ArrowRight" && document.activeElement.getAttribute("aria-haspopup")) {
      document.activeElement.click();
      e.preventDefault();
    }
    if (next) {
      e.preventDefault();
      next.focus();
    }
  });
  render({ sections }, false);
  return root;
}
