// What every service screen shares: a progress line of its own (a fraction, or a moving bar
// while the native side gives no count), the refusal of the last action shown in the screen,
// and a report in the diagnostics log for every refusal.
import * as native from "../native/adapter.js";
import { failureParts } from "../native/shared.js";
import { h } from "../ui/dom.js";
import { detailsOf } from "../ui/notices.js";

const kindOf = (failure) => {
  const { code, message } = failureParts(failure);
  const word = code ?? "";
  if (/^(conflict|pending_sync|version_conflict)$/.test(word) || /変更されました/.test(message)) return "conflict";
  if (word === "not_found" || /見つかりません/.test(message)) return "not_found";
  if (/^(login_required|account_mismatch|update_not_allowed|permission)/.test(word)) return "permission_denied";
  if (word === "timeout") return "timeout";
  if (/^(network|unavailable|update_check_failed|update_download_failed)$/.test(word)) return "unavailable";
  if (/^(invalid|update_signature_failed)/.test(word)) return "invalid_data";
  return "other";
};

// A report never stands in the way of the work it describes.
export const report = (operation, failure) =>
  native.recordDiagnostic(failure === undefined ? { level: "INFO", operation } : { level: "ERROR", operation, kind: kindOf(failure) })
    .catch(() => {});

export const bytesText = (bytes) => (bytes >= 1048576 ? `${(bytes / 1048576).toFixed(1)} MB` : bytes >= 1024 ? `${Math.round(bytes / 1024)} KB` : `${bytes} B`);

// One screen's progress and message lines. A refusal takes the place of the progress and of
// the last success, so that the screen says only what is current.
export const workLine = (name) => {
  const bar = h("progress", { class: "progress", max: "1", hidden: true, id: `${name}-progress` });
  const text = h("p", { class: "meta work-text", role: "status", "aria-live": "polite", id: `${name}-status` });
  const error = h("p", { class: "service-error", role: "alert", hidden: true, id: `${name}-error` });
  const details = h("p", { class: "meta error-details", hidden: true, id: `${name}-error-details` });
  const line = {
    element: h("div", { class: "work-line" }, bar, text, error, details),
    // fraction: 0 to 1; undefined for work of unknown length; null when it is over.
    progress(fraction, message) {
      if (fraction === null) bar.hidden = true;
      else {
        bar.hidden = false;
        if (fraction === undefined) bar.removeAttribute("value");
        else bar.value = Math.max(0, Math.min(1, fraction));
      }
      if (message !== undefined) text.textContent = message;
      bar.dataset.value = fraction === null || fraction === undefined ? "" : String(fraction);
    },
    say(message) {
      text.textContent = message;
    },
    fail(failure, context) {
      const { message } = failureParts(failure);
      error.textContent = context ? `${context}: ${message}` : message;
      error.hidden = false;
      const shown = detailsOf(failure);
      details.textContent = shown ? `詳細: ${shown}` : "";
      details.hidden = !shown;
      line.progress(null, "");
      return message;
    },
    clear() {
      error.hidden = true;
      error.textContent = "";
      details.hidden = true;
      details.textContent = "";
    },
    // Runs one action of the screen: clears the last refusal, shows and reports a new one.
    // A read that follows an action (`keep`) leaves the action's refusal on screen.
    async run(operation, context, action, { keep = false } = {}) {
      if (!keep) line.clear();
      try {
        return { ok: true, value: await action() };
      } catch (failure) {
        line.progress(null);
        report(operation, failure);
        return { ok: false, message: line.fail(failure, context) };
      }
    },
  };
  return line;
};

export const section = (id, title, ...children) => h("section", { class: "service", id }, h("h2", {}, title), ...children);

// Replaces a node's children, leaving out the parts a screen does not show (null, false).
export const fill = (node, ...children) =>
  node.replaceChildren(...children.flat().filter((child) => child !== null && child !== undefined && child !== false));
