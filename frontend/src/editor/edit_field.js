// A control that edits one value of the draft. What the person types stays in it until it is
// applied or given up: a new answer of the native side changes the control only when nothing
// unapplied is in it; a change of this very value made elsewhere meanwhile is shown beside
// what was typed, for the person to choose; a refused edit keeps the input for another try.
import { h } from "../ui/dom.js";

// How a control shows a value as text, and takes it back.
const readControl = (control) => (control.type === "checkbox" ? String(control.checked) : control.value);
const writeControl = (control, text) => {
  if (control.type === "checkbox") control.checked = text === "true";
  else control.value = text;
};

export class EditField {
  // `stored`: the stored value as the control's text. `apply(text, again)` sends the edit of
  // that text, built from the draft as it stands then, and resolves true when the native side
  // took it; `again` applies the input anew, for a refusal to offer.
  // `describe(text)` names a value for the person (a choice's label, "オン" for a flag). A
  // control whose input is applied by a button of its own leaves `applyOnChange` off.
  constructor({ control, wrap, stored, apply, describe = (text) => text, applyOnChange = true }) {
    this.control = control;
    this.wrap = wrap;
    this.stored = stored;
    this.outside = null;
    this.sending = null;
    this.applyText = apply;
    this.describe = describe;
    this.note = null;
    this.answered = null;
    writeControl(control, stored);
    if (applyOnChange) control.addEventListener("change", () => this.commit());
    control.addEventListener("keydown", (event) => {
      // Enter applies again what a refusal left; Escape gives the input up.
      if (event.key === "Enter" && applyOnChange && control.tagName !== "TEXTAREA") this.commit();
      else if (event.key === "Escape" && this.unapplied()) {
        event.preventDefault();
        this.take(this.outside ?? this.stored);
      }
    });
  }

  text() {
    return readControl(this.control);
  }
  unapplied() {
    return this.text() !== this.stored;
  }

  // The stored value of a new answer. A control without unapplied input shows it; one with
  // input keeps it, and offers the new value beside it when it differs from both. The answer
  // that follows this control's own edit is taken when that edit is done.
  follow(stored) {
    if (this.sending !== null) {
      this.answered = stored;
      return;
    }
    if (stored === this.stored) {
      if (this.outside !== null) this.showOutside(null);
      return;
    }
    if (!this.unapplied() || this.text() === stored) {
      this.take(stored);
      return;
    }
    this.showOutside(stored);
  }

  // Sends what the control holds (one edit at a time); a refusal leaves it in the control.
  async commit() {
    const text = this.text();
    if (this.sending !== null || (text === this.stored && this.outside === null)) return;
    this.sending = text;
    this.answered = null;
    this.control.setAttribute("aria-busy", "true");
    let taken = false;
    try {
      taken = await this.applyText(text, () => this.commit());
    } finally {
      this.sending = null;
      this.control.removeAttribute("aria-busy");
    }
    const answered = this.answered;
    this.answered = null;
    if (taken && this.text() === text) this.take(answered ?? text);
    else if (taken) this.stored = answered ?? text;
    else {
      if (answered !== null) this.follow(answered);
      this.control.classList.toggle("refused", this.unapplied());
    }
  }

  // Gives the input up for a stored value.
  take(stored) {
    this.stored = stored;
    if (this.text() !== stored) writeControl(this.control, stored);
    this.control.classList.remove("refused");
    this.showOutside(null);
  }

  showOutside(stored) {
    this.outside = stored;
    this.note?.remove();
    this.note = null;
    if (stored === null) return;
    // The buttons keep the focus in the control, so that choosing does not apply by leaving it.
    const keepFocus = (event) => event.preventDefault();
    const choice = (label, act, answer) => h("button", { type: "button", class: "quiet", dataset: { answer }, onmousedown: keepFocus, onclick: act }, label);
    this.note = h("div", { class: "outside-change", role: "alert" },
      h("span", {}, `ほかの場所で「${this.describe(stored)}」に変更されました。`),
      h("span", { class: "choices" },
        choice("入力した値を適用", () => this.commit(), "typed"),
        choice("変更後の値にする", () => this.take(stored), "outside")));
    this.wrap.append(this.note);
  }
}
