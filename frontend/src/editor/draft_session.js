// The draft the editor works on, as the native side last answered it. Every user action is
// one draft command carrying the revisions this copy holds, so the native side refuses an
// edit made against a state it no longer has. A command is sent with the draft revision held,
// and its answer says what changed since then (this edit and any made elsewhere meanwhile),
// the revisions of those entities and the draft's validation verdict: one round trip. A poll
// asks the same of changes made outside the window; only what the native side cannot tell
// that way (a save, world.json edited by hand) has the draft read whole.
import { request } from "../native/shared.js";
import { newOperationId } from "../ui/dom.js";

const encode = encodeURIComponent;

export class DraftSession {
  constructor(worldId, draftId) {
    this.worldId = worldId;
    this.draftId = draftId;
    this.draft = null;
    this.listeners = new Set();
    this.busy = 0;
    this.timer = null;
  }

  get path() {
    return `/api/worlds/${encode(this.worldId)}/drafts/${encode(this.draftId)}`;
  }
  get document() {
    return this.draft?.document ?? null;
  }
  get revision() {
    return this.draft?.draft_revision ?? null;
  }
  objects() {
    return (this.document && this.document.objects) || {};
  }
  entityRevision(type, id) {
    const revisions = this.draft?.entity_revisions ?? {};
    const value = revisions[`${type}:${id}`];
    return typeof value === "number" ? value : 0;
  }

  // Listeners hear {draft, cause, changes, validation}: `changes` lists the entities an answer
  // changed ({collection, id}), or is null when the draft was read whole; `validation` is the
  // verdict an answer carried, if any.
  onChange(listener) {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  load() {
    return this.reread("load");
  }

  failed(failure) {
    for (const listener of this.listeners) listener({ failure, cause: "follow" });
  }

  set(draft, cause, changes = null, validation = undefined) {
    this.draft = draft;
    for (const listener of this.listeners) listener({ draft, cause, changes, validation });
  }

  // Takes in an answer of what changed since a revision this copy held. An answer older than
  // what this copy holds (a poll overtaken by a command) is past already.
  async follow(answer, cause) {
    if (!answer || !this.draft) return;
    if (answer.whole) {
      await this.reread(cause);
      return;
    }
    if (typeof answer.draft_revision !== "number" || answer.draft_revision < this.revision) return;
    const changes = answer.changes ?? [];
    if (answer.draft_revision === this.revision && !changes.length && !answer.validation) return;
    const document = this.draft.document ?? (this.draft.document = {});
    for (const change of changes) {
      if (change.collection === "document") {
        document[change.id] = change.value;
        continue;
      }
      const entries = document[change.collection] && typeof document[change.collection] === "object" ? document[change.collection] : (document[change.collection] = {});
      if (change.removed) delete entries[change.id];
      else entries[change.id] = change.value;
    }
    this.draft.entity_revisions = { ...(this.draft.entity_revisions ?? {}), ...(answer.entity_revisions ?? {}) };
    this.draft.draft_revision = answer.draft_revision;
    this.set(this.draft, cause, changes.map(({ collection, id }) => ({ collection, id })), answer.validation);
  }

  // What changed since the revision held, as the native side tells it; a read that fails then
  // is told to the listeners.
  async catchUp(cause) {
    try {
      await this.follow(await request("GET", `${this.path}/changes?since=${this.revision ?? 0}`), cause);
    } catch (failure) {
      this.failed(failure);
    }
  }

  // Sends one command; its answer brings this copy up to the draft as the command left it. A
  // refusal brings it up to the draft as it stands (another edit may have come first); the
  // command's own answer stands.
  async command(type, payload = {}, preconditions = []) {
    this.busy += 1;
    try {
      const body = { operation_id: newOperationId(), type, payload };
      if (preconditions.length) body.preconditions = preconditions;
      let ack;
      try {
        ack = await request("POST", `${this.path}/commands?since=${this.revision ?? 0}`, body);
      } catch (failure) {
        await this.catchUp("command");
        throw failure;
      }
      try {
        await this.follow(ack.follow, "command");
      } catch (failure) {
        this.failed(failure);
      }
      return ack;
    } finally {
      this.busy -= 1;
    }
  }

  // One edit batch: the operations apply together and undo as one step. `touched` names the
  // objects whose stored revision the edit is made against.
  edit(operations, touched = []) {
    const preconditions = [...new Set(touched)].map((id) => ({ entity_type: "object", entity_id: id, revision: this.entityRevision("object", id) }));
    return this.command("edit.batch", { operations }, preconditions);
  }
  undo() {
    return this.command("edit.undo");
  }
  redo() {
    return this.command("edit.redo");
  }

  // The native side's check of the stored draft; refuses with the first broken rule.
  validate() {
    return request("GET", `${this.path}/validation`);
  }

  async reread(cause) {
    const draft = await request("GET", this.path);
    this.set(draft, cause);
    return draft;
  }

  // Asks every half second what changed since the revision held; an answer with changes is
  // taken in as changes made outside the window.
  startFollowing(interval = 500) {
    this.stopFollowing();
    const tick = async () => {
      if (this.busy === 0 && this.draft) {
        try {
          const answer = await request("GET", `${this.path}/changes?since=${this.revision ?? 0}`);
          if (this.busy === 0 && (answer.whole || answer.changes?.length)) await this.follow(answer, "outside");
        } catch (failure) {
          this.failed(failure);
        }
      }
      if (this.timer !== null) this.timer = setTimeout(tick, interval);
    };
    this.timer = setTimeout(tick, interval);
  }
  stopFollowing() {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }
}
