// The status line of the window: what is going on, how far long work has come, and every
// refusal of the native side with its message.
import { failureText } from "../native/shared.js";
import { h } from "./dom.js";

const line = h("div", { class: "status-line", role: "status", "aria-live": "polite" });
const errorBox = h("div", { class: "error", role: "alert", hidden: true });
const progressBar = h("progress", { class: "progress", max: "1", value: "0", hidden: true });

export const noticeElements = () => [errorBox];
export const statusElements = () => [line, progressBar];

export const showStatus = (text) => {
  line.textContent = text;
};
// `actions` ([{ label, run }]) are offered beside the message, such as applying a refused input again.
export const showError = (failure, context, actions = []) => {
  const text = failureText(failure);
  errorBox.replaceChildren(h("span", {}, context ? `${context}: ${text}` : text),
    ...actions.map(({ label, run }) => h("button", { type: "button", class: "quiet error-action", onclick: () => { clearError(); run(); } }, label)),
    h("button", { type: "button", class: "quiet", onclick: clearError, "aria-label": "閉じる" }, "×"));
  errorBox.hidden = false;
  return text;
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
export const guarded = async (action, context) => {
  if (context) clearError();
  try {
    return { ok: true, value: await action() };
  } catch (failure) {
    return { ok: false, message: showError(failure, context) };
  }
};
