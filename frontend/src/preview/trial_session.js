// The running local trial as the page sees it: the last view the native side answered, and
// one road for every request to it. Requests go one after another, never two at once: the
// native side serves each under the project's lock and refuses a second one meanwhile.
import { request } from "../native/shared.js";
import { newOperationId } from "../ui/dom.js";

const base = "/api/local-preview";

export class TrialSession {
  constructor(worldId, draftId) {
    this.worldId = worldId;
    this.draftId = draftId;
    this.view = null;
    this.listeners = [];
    this.queue = Promise.resolve();
    this.open = false;
  }

  onView(listener) {
    this.listeners.push(listener);
  }

  // Runs `action` after every request sent before it; its reply's `state` becomes the view.
  send(action) {
    const run = this.queue.then(async () => {
      const reply = await action();
      if (reply && typeof reply === "object" && reply.state && typeof reply.state === "object") this.take(reply.state);
      return reply;
    });
    this.queue = run.catch(() => {});
    return run;
  }

  take(view) {
    this.view = view;
    for (const listener of this.listeners) listener(view);
  }

  async start(draftRevision) {
    const path = `/api/worlds/${encodeURIComponent(this.worldId)}/drafts/${encodeURIComponent(this.draftId)}/preview-session`;
    const started = await this.send(() => request("POST", path, { draft_revision: draftRevision }));
    this.open = true;
    this.take(started.projection);
    return started;
  }

  // Ends the trial on the native side; the project's files are never touched by it.
  async stop() {
    this.open = false;
    await this.send(() => request("DELETE", base));
  }

  // One session command; chat operations carry the time they were sent in their id, as the
  // session's replay receipts expect.
  command(type, payload = {}) {
    return this.send(() => {
      const chat = type.startsWith("chat.") || type.startsWith("dice.");
      const operationId = chat ? `chat.${newOperationId()}.${Date.now()}` : newOperationId();
      return request("POST", `${base}/commands`, {
        operation_id: operationId, type, payload, expected_epoch: this.view?.state_epoch ?? 1,
      });
    });
  }

  // The view as it stands now.
  async reread() {
    const view = await this.send(() => request("GET", base));
    this.take(view);
    return view;
  }

  tick() {
    return this.send(() => request("POST", `${base}/tick`));
  }
  presence(report) {
    return this.send(() => request("POST", `${base}/presence`, { ...report, state_epoch: this.view?.state_epoch, presence_generation: this.own()?.presence_generation }));
  }
  physics(kind, report) {
    return this.send(() => request("POST", `${base}/${kind}`, report));
  }

  own() {
    const view = this.view;
    return view?.participants?.[view.participant_id] ?? null;
  }
  isGm() {
    return this.view?.role === "gm";
  }
}
