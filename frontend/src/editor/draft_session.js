// The draft the editor works on, as the native side last answered it. Every user action is
// one draft command carrying the revisions this copy holds, so the native side refuses an
// edit made against a state it no longer has; after every answer (and every refusal) the
// draft is read again, and a poll notices changes made outside the window.
import { request } from "../native/shared.js";
import { newOperationId } from "../ui/dom.js";

const encode = encodeURIComponent;

export class DraftSession {
  constructor(worldId, draftId) {
    this.worldId = worldId;
    this.draftId = draftId;
    this.draft = null;
    this.worldStamp = null;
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

  set(draft, cause) {
    const before = this.draft;
    this.draft = draft;
    for (const listener of this.listeners) listener({ draft, before, cause });
  }

  // Sends one command; the draft is read again whatever the answer, so that the view never
  // shows a state the native side does not have. A read that fails then is told to the
  // listeners; the command's own answer stands.
  async command(type, payload = {}, preconditions = []) {
    this.busy += 1;
    try {
      const body = { operation_id: newOperationId(), type, payload };
      if (preconditions.length) body.preconditions = preconditions;
      return await request("POST", `${this.path}/commands`, body);
    } finally {
      try {
        await this.reread("command");
      } catch (failure) {
        this.failed(failure);
      } finally {
        this.busy -= 1;
      }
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

  // Reads the world's change stamp, then the draft, so that the poll does not read again what
  // this window itself just changed (a change in between moves the stamp past the one kept).
  async reread(cause) {
    const worlds = await request("GET", "/api/worlds");
    const draft = await request("GET", this.path);
    this.worldStamp = Array.isArray(worlds) ? worlds[0]?.updated_at ?? null : null;
    this.set(draft, cause);
    return draft;
  }

  // Watches the world's change stamp (a cheap read) and reads the draft only when it moved.
  startFollowing(interval = 500) {
    this.stopFollowing();
    const tick = async () => {
      if (this.busy === 0) {
        try {
          const worlds = await request("GET", "/api/worlds");
          const stamp = Array.isArray(worlds) ? worlds[0]?.updated_at ?? null : null;
          if (stamp !== this.worldStamp && this.busy === 0) {
            this.worldStamp = stamp;
            const draft = await request("GET", this.path);
            if (draft.draft_revision !== this.revision || JSON.stringify(draft.document) !== JSON.stringify(this.document)) this.set(draft, "outside");
          }
        } catch (failure) {
          this.failed(failure);
        }
      }
      this.timer = setTimeout(tick, interval);
    };
    this.timer = setTimeout(tick, interval);
  }
  stopFollowing() {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }
}
