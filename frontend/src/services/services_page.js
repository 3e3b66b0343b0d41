// The services of the window: world ZIP, updates, diagnostics, AI-application settings, the
// web account and the web sync of the open project.
import { h } from "../ui/dom.js";
import { aiSettingsService } from "./ai_settings.js";
import { diagnosticsService } from "./diagnostics.js";
import { updateService } from "./updates.js";
import { webAccountService } from "./web_account.js";
import { webSyncService } from "./web_sync.js";
import { zipService } from "./zip.js";

export const servicesPage = (status, options) => {
  const sync = webSyncService(status, options);
  return h("div", { class: "page services-page" },
    h("div", { class: "services-column" }, webAccountService({ onChange: (view) => { if (view.kind === "account") sync.refresh(); } }), sync),
    h("div", { class: "services-column" }, aiSettingsService(status), zipService(status, options)),
    h("div", { class: "services-column" }, updateService(), diagnosticsService()));
};
