// A field that finds an object of the draft by what its name or id holds, for the choices that
// name an object (a new parent): typing lists the first matches below it, the arrow keys walk
// them, Enter or a click takes one. The field then holds the object's label and a "change"
// event tells whoever listens. The list is part of the page, like every popup of the window.
import { h } from "../ui/dom.js";
import { objectsMatching } from "./tree.js";

const shownMatches = 20;

// How a field names an object: its name and its id, which tells apart objects of one name.
export const objectLabel = (objects, id) => `${objects[id]?.name || id} (${id})`;

// The object a field's text names: by its label, else the only object of that name; null when
// the text names none (or more than one).
export const objectNamed = (objects, text) => {
  const label = /\(([^()]*)\)$/.exec(text.trim());
  if (label && objects[label[1]] && objectLabel(objects, label[1]) === text.trim()) return label[1];
  const named = Object.keys(objects).filter((id) => objects[id]?.name === text.trim());
  return named.length === 1 ? named[0] : null;
};

export class ObjectPicker {
  // objects(): the draft's objects; allowed(id): whether the object may be chosen.
  constructor({ objects, allowed = () => true, label, id }) {
    this.objects = objects;
    this.allowed = allowed;
    this.active = -1;
    this.input = h("input", { type: "text", id, "aria-label": label, autocomplete: "off", role: "combobox", "aria-expanded": "false", "aria-autocomplete": "list" });
    this.list = h("ul", { class: "picker-list", role: "listbox", hidden: true });
    this.element = h("div", { class: "object-picker" }, this.input, this.list);
    // These come before any listener the field's owner adds: a key that walks or takes a match
    // is the list's alone.
    this.input.addEventListener("keydown", (event) => {
      if (this.list.hidden) {
        if (event.key === "ArrowDown") {
          event.preventDefault();
          this.open();
        }
        return;
      }
      const options = [...this.list.children];
      if (event.key === "ArrowDown" || event.key === "ArrowUp") {
        this.mark(Math.max(0, Math.min(options.length - 1, this.active + (event.key === "ArrowDown" ? 1 : -1))));
      } else if (event.key === "Enter" && this.active >= 0 && options[this.active]) {
        this.choose(options[this.active].dataset.objectId);
      } else if (event.key === "Escape") {
        this.close();
      } else {
        return;
      }
      event.preventDefault();
      event.stopImmediatePropagation();
    });
    this.input.addEventListener("input", () => this.open());
    this.input.addEventListener("blur", () => this.close());
  }

  open() {
    const objects = this.objects();
    const query = objectNamed(objects, this.input.value) ? "" : this.input.value;
    const found = objectsMatching(objects, query, 400).filter((id) => this.allowed(id)).slice(0, shownMatches);
    this.list.replaceChildren(...found.map((id) => h("li", { role: "option", class: "picker-option", dataset: { objectId: id },
      // Pressing an option keeps the focus in the field, so that choosing does not end it first.
      onmousedown: (event) => event.preventDefault(),
      onclick: () => this.choose(id) }, objectLabel(objects, id))));
    if (!found.length) this.list.append(h("li", { class: "picker-none" }, "見つかりません"));
    this.list.hidden = false;
    this.input.setAttribute("aria-expanded", "true");
    this.mark(found.length ? 0 : -1);
  }
  close() {
    this.list.hidden = true;
    this.active = -1;
    this.input.setAttribute("aria-expanded", "false");
  }
  mark(at) {
    this.active = at;
    [...this.list.children].forEach((option, index) => option.classList.toggle("active", index === at));
  }
  choose(id) {
    if (!id) return;
    this.input.value = objectLabel(this.objects(), id);
    this.close();
    this.input.dispatchEvent(new Event("change", { bubbles: true }));
  }
}

// Asks inside the page for an object; resolves its id, or null when cancelled.
export const pickObjectInPage = (message, { objects, allowed }) =>
  new Promise((resolve) => {
    const picker = new ObjectPicker({ objects, allowed, label: message });
    const close = (answer) => {
      overlay.remove();
      resolve(answer);
    };
    const take = () => {
      const id = objectNamed(objects(), picker.input.value);
      if (id && allowed(id)) close(id);
      else picker.input.classList.add("refused");
    };
    picker.input.addEventListener("change", take);
    picker.input.addEventListener("keydown", (event) => {
      if (event.key === "Escape") close(null);
    });
    const overlay = h("div", { class: "overlay", role: "dialog", "aria-modal": "true", "aria-label": message },
      h("form", { class: "dialog", onsubmit: (event) => { event.preventDefault(); take(); } }, h("p", {}, message), picker.element,
        h("div", { class: "dialog-actions" },
          h("button", { type: "button", class: "quiet", "data-answer": "cancel", onclick: () => close(null) }, "キャンセル"),
          h("button", { type: "submit", class: "primary", "data-answer": "confirm" }, "変更する"))));
    document.body.append(overlay);
    picker.input.focus();
    picker.open();
  });
