// A confirmation inside the page (the window never waits on a system dialog): resolves true
// when the user confirms.
import { h } from "./dom.js";

export const confirmInPage = (message, confirmLabel = "削除する") =>
  new Promise((resolve) => {
    const close = (answer) => {
      overlay.remove();
      resolve(answer);
    };
    const overlay = h("div", { class: "overlay", role: "dialog", "aria-modal": "true", "aria-label": "確認" },
      h("div", { class: "dialog" }, h("p", {}, message),
        h("div", { class: "dialog-actions" },
          h("button", { type: "button", class: "quiet", "data-answer": "cancel", onclick: () => close(false) }, "キャンセル"),
          h("button", { type: "button", class: "danger", "data-answer": "confirm", onclick: () => close(true) }, confirmLabel))));
    document.body.append(overlay);
  });

// Asks for a text inside the page; resolves the text, or null when cancelled.
export const askInPage = (message, initial = "", confirmLabel = "OK") =>
  new Promise((resolve) => {
    const input = h("input", { type: "text", value: initial, "aria-label": message, maxlength: "200" });
    const close = (answer) => {
      overlay.remove();
      resolve(answer);
    };
    const overlay = h("div", { class: "overlay", role: "dialog", "aria-modal": "true", "aria-label": message },
      h("form", { class: "dialog", onsubmit: (event) => { event.preventDefault(); close(input.value); } }, h("p", {}, message), input,
        h("div", { class: "dialog-actions" },
          h("button", { type: "button", class: "quiet", "data-answer": "cancel", onclick: () => close(null) }, "キャンセル"),
          h("button", { type: "submit", class: "primary", "data-answer": "confirm" }, confirmLabel))));
    document.body.append(overlay);
    input.focus();
  });
