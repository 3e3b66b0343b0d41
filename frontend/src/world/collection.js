// Edits of the world's collections as draft commands: one user action is one edit batch, made
// against the revisions this window last read of the entries it changes, so that the native
// side refuses a change made over someone else's.
import { newOperationId } from "../ui/dom.js";

// The entity type under which the draft counts the revisions of each collection's entries.
export const entityTypes = {
  scene_presets: "scene",
  automations: "automation",
  lua_scripts: "lua",
  handouts: "handout",
  cutins: "cutin",
  character_templates: "character_templates",
};

// A new entry id: the collection's word, a dot and twelve random letters and digits.
export const newEntryId = (word) => `${word}.${newOperationId().replaceAll("-", "").slice(0, 12)}`;

export class CollectionEdits {
  constructor(session) {
    this.session = session;
  }

  entries(collection) {
    const value = this.session.document?.[collection];
    return value && typeof value === "object" && !Array.isArray(value) ? value : {};
  }

  // Sends the operations as one batch; `touched` lists [collection, id] pairs whose stored
  // revision the change is made against. Resolves the answer, or rejects with the refusal.
  batch(operations, touched = []) {
    const seen = new Set();
    const preconditions = [];
    for (const [collection, id] of touched) {
      const type = entityTypes[collection] ?? collection;
      if (seen.has(`${type}:${id}`)) continue;
      seen.add(`${type}:${id}`);
      preconditions.push({ entity_type: type, entity_id: id, revision: this.session.entityRevision(type, id) });
    }
    return this.session.command("edit.batch", { operations }, preconditions);
  }

  upsert(collection, id, entity) {
    return this.batch([upsertOperation(collection, id, entity)], [[collection, id]]);
  }
  remove(collection, id) {
    return this.batch([{ type: "collection.delete", collection, id }], [[collection, id]]);
  }
}

export const upsertOperation = (collection, id, entity) => ({ type: "collection.upsert", collection, id, entity: { ...entity, id } });
