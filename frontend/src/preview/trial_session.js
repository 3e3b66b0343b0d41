// The running local trial as the page sees it: the last view the native side answered, and
// one road for every request to it. Requests go one after another, never two at once: the
// native side serves each under the project's lock and refuses a second one meanwhile.
import { invoke, request } from "../native/shared.js";
import { newOperationId } from "../ui/dom.js";

const base = "/api/local-preview";

const envelope = (type, payload, view) => {
  const chat = type.startsWith("chat.") || type.startsWith("dice.");
  const operationId = chat ? `chat.${newOperationId()}.${Date.now()}` : newOperationId();
  return { operation_id: operationId, type, payload, expected_epoch: view?.state_epoch ?? 1 };
};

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

  // Runs `action` after every request sent before it; its reply's `state` goes to `take`
  // (the author's view unless another participant's).
  send(action, take = (view) => this.take(view)) {
    const run = this.queue.then(async () => {
      const reply = await action();
      if (reply && typeof reply === "object" && reply.state && typeof reply.state === "object") take(reply.state);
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
    return this.send(() => request("POST", `${base}/commands`, envelope(type, payload, this.view)));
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
  // Where the other participants in the viewer's scene stand and how they move.
  poses(viewer = "local-author") {
    return this.send(() => invoke("desktop_preview_poses", { viewer }));
  }

  own() {
    const view = this.view;
    return view?.participants?.[view.participant_id] ?? null;
  }
  isGm() {
    return this.view?.role === "gm";
  }
}

// Another participant of the running trial: a local guest (there are two, "local-guest" and
// "local-guest-2"), a player or a spectator, whose own view the page shows beside the author's.
// Its requests share the trial's queue.
export class GuestSession {
  constructor(trial, guest = "local-guest") {
    this.trial = trial;
    this.guest = guest;
    this.view = null;
    this.listeners = [];
    this.joined = false;
  }
  onView(listener) {
    this.listeners.push(listener);
  }
  take(view) {
    this.view = view;
    for (const listener of this.listeners) listener(view);
  }
  send(action) {
    return this.trial.send(action, (view) => this.take(view));
  }
  async join(role, displayName) {
    const reply = await this.send(() => invoke("desktop_preview_guest_join", { guest: this.guest, role, displayName }));
    this.joined = true;
    return reply;
  }
  // What the guest did shows in the author's view too, which no tick would bring.
  async command(type, payload = {}) {
    const reply = await this.send(() => invoke("desktop_preview_guest_command", { guest: this.guest, command: envelope(type, payload, this.view) }));
    this.trial.reread().catch(() => {});
    return reply;
  }
  presence(report) {
    const own = this.own();
    return this.send(() => invoke("desktop_preview_guest_presence",
      { guest: this.guest, report: { ...report, state_epoch: this.view?.state_epoch, presence_generation: own?.presence_generation } }));
  }
  reread() {
    return this.send(async () => ({ state: await invoke("desktop_preview_guest_state", { guest: this.guest }) }));
  }
  async leave() {
    this.joined = false;
    await this.send(() => invoke("desktop_preview_guest_leave", { guest: this.guest }));
  }
  own() {
    const view = this.view;
    return view?.participants?.[view.participant_id] ?? null;
  }
}
