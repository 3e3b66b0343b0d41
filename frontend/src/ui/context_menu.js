// A context menu inside the page, at a point: its items are buttons, walked with the arrow keys
// and taken with Enter or a click; Escape, a press elsewhere or a choice closes it. Being part of
// the page, it needs no window of the window system.
import { h } from "./dom.js";

let open = null;

// items: [{ label, run, disabled }]. Gives the function that closes it.
export const openMenu = ({ x, y, items, label, onClose }) => {
  open?.();
  const buttons = items.map((item) => h("button", { type: "button", role: "menuitem", class: "menu-item", disabled: item.disabled ? true : null,
    onclick: () => {
      close(false);
      item.run();
    } }, item.label));
  const menu = h("div", { class: "context-menu", role: "menu", "aria-label": label }, ...buttons);
  const usable = () => buttons.filter((b) => !b.disabled);
  const away = (event) => {
    if (!menu.contains(event.target)) close(true);
  };
  const close = (refocus) => {
    if (open !== close) return;
    open = null;
    menu.remove();
    document.removeEventListener("pointerdown", away, true);
    if (refocus) onClose?.();
  };
  menu.addEventListener("keydown", (event) => {
    const list = usable();
    const at = list.indexOf(document.activeElement);
    if (event.key === "Escape") close(true);
    else if (event.key === "ArrowDown") list[(at + 1) % list.length]?.focus();
    else if (event.key === "ArrowUp") list[(at - 1 + list.length) % list.length]?.focus();
    else if (event.key === "Home") list[0]?.focus();
    else if (event.key === "End") list[list.length - 1]?.focus();
    else {
      // Enter and Space take the item with the focus; Tab leaves the menu.
      if (event.key === "Tab") close(false);
      return;
    }
    event.preventDefault();
    event.stopPropagation();
  });
  document.body.append(menu);
  // Within the window, whatever the point.
  const rect = menu.getBoundingClientRect();
  menu.style.left = `${Math.max(0, Math.min(x, window.innerWidth - rect.width - 2))}px`;
  menu.style.top = `${Math.max(0, Math.min(y, window.innerHeight - rect.height - 2))}px`;
  document.addEventListener("pointerdown", away, true);
  open = close;
  usable()[0]?.focus();
  return () => close(false);
};
