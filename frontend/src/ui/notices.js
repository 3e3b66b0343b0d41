// The status line of the window: what is going on, how far long work has come, and every
// refusal of the native side with its message. The line shows only what is current: a refusal
// takes the place of the progress and of the last success of the work it ends.
import { failureParts } from "../native/shared.js";
import { h } from "./dom.js";

const line = h("div", { class: "status-line", role: "status", "aria-live": "polite" });
// The refusal floats over the page, so that showing it moves nothing under the pointer.
const errorBox = h("div", { class: "error", role: "alert", hidden: true });
const progressBar = h("progress", { class: "progress", max: "1", value: "0", hidden: true });

export const noticeElements = () => [errorBox];
export const statusElements = () => [line, progressBar];

export const showStatus = (text) => {
  line.textContent = text;
};

// The code of a refusal (and what the page adds, such as the id its message names), for the
// details line under a message.
export const detailsOf = (failure) => {
  const { code, detail } = failureParts(failure);
  return [code, detail].filter(Boolean).join(" · ");
};

// `actions` ([{ label, run }]) are offered beside the message, such as applying a refused
// input again; `note` follows the message.
export const showError = (failure, context, actions = [], note = "") => {
  const { message } = failureParts(failure);
  const text = [context ? `${context}: ${message}` : message, note].filter(Boolean).join(" ");
  const details = detailsOf(failure);
  errorBox.replaceChildren(h("span", { class: "error-text" }, text),
    details ? h("span", { class: "error-details" }, `詳細: ${details}`) : null,
    ...actions.map(({ label, run }) => h("button", { type: "button", class: "quiet error-action", onclick: () => { clearError(); run(); } }, label)),
    h("button", { type: "button", class: "quiet", onclick: clearError, "aria-label": "閉じる" }, "×"));
  errorBox.hidden = false;
  line.textContent = "";
  progressBar.hidden = true;
  return message;
};
export const clearError = () => {
  errorBox.hidden = true;
  errorBox.replaceChildren();
};
export const errorText = () => (errorBox.hidden ? "" : errorBox.firstChild?.textContent ?? "");

// Progress of long work: a fraction from 0 to 1, or null when the work is done.
export const showProgress = (fraction, text) => {
  if (fraction === null) {
    progressBar.hidden = true;
    if (text) showStatus(text);
    return;
  }
  progressBar.hidden = false;
  progressBar.value = Math.max(0, Math.min(1, fraction));
  if (text) showStatus(text);
};

// Runs an action and shows its refusal instead of letting it escape. A user's action (one
// with a context) first clears the last refusal; the reads that follow it keep it on screen.
// `offers(failure)` gives the actions offered beside a refusal.
export const guarded = async (action, context, offers = null) => {
  if (context) clearError();
  try {
    return { ok: true, value: await action() };
  } catch (failure) {
    const actions = offers?.(failure) ?? [];
    return { ok: false, failure, actions, message: showError(failure, context, actions) };
  }
};
