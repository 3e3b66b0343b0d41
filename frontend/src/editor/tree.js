// The object tree: the hierarchy of the draft's objects in their stored order. A row dragged
// onto the middle of another becomes its child; onto its upper or lower edge, its sibling
// before or after it.
import { h, icon } from "../ui/dom.js";

const kindIcons = { mesh: "Box", light: "Lightbulb", spawn: "MapPin", group: "Group" };

export const childrenByParent = (objects) => {
  const children = new Map();
  for (const [id, object] of Object.entries(objects)) {
    const parent = object?.parent_id ?? null;
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(id);
  }
  const orderOf = (id) => (typeof objects[id]?.order === "number" ? objects[id].order : 0);
  for (const list of children.values()) list.sort((a, b) => orderOf(a) - orderOf(b) || (a < b ? -1 : a > b ? 1 : 0));
  return children;
};

export class ObjectTree {
  constructor({ onSelect, onMove }) {
    this.onSelect = onSelect;
    this.onMove = onMove;
    this.element = h("div", { class: "object-tree", role: "tree", "aria-label": "オブジェクト" });
    this.dragged = null;
    this.selection = [];
    this.collapsed = new Set();
  }

  // The rows are built again only when the draft's objects or the scene change (a new answer
  // from the native side is a new document); a selection alone marks the rows in place.
  show(document, sceneId, selection) {
    if (document === this.document && sceneId === this.sceneId && this.rows) {
      this.select(selection);
      return;
    }
    this.document = document;
    this.sceneId = sceneId;
    this.selection = selection;
    this.build();
  }

  select(selection) {
    const before = new Set(this.selection);
    const now = new Set(selection);
    this.selection = selection;
    for (const id of new Set([...before, ...now])) {
      const item = this.rows?.get(id);
      if (!item || before.has(id) === now.has(id)) continue;
      item.classList.toggle("selected", now.has(id));
      item.setAttribute("aria-selected", now.has(id) ? "true" : "false");
    }
  }

  build() {
    const { document, sceneId, selection } = this;
    const objects = (document && document.objects) || {};
    const children = childrenByParent(objects);
    const rootId = document?.root_object_id;
    const chosen = new Set(selection);
    this.rows = new Map();
    const row = (id, depth) => {
      if (this.rows.has(id)) return []; // a loop in the hierarchy shows each object once
      const object = objects[id] ?? {};
      const kids = children.get(id) ?? [];
      const elsewhere = object.scene_id && sceneId && object.scene_id !== sceneId;
      const item = h("li", {
        role: "treeitem",
        class: ["tree-row", chosen.has(id) && "selected", elsewhere && "other-scene"].filter(Boolean).join(" "),
        dataset: { objectId: id },
        draggable: id !== rootId ? "true" : null,
        "aria-selected": chosen.has(id) ? "true" : "false",
        style: `padding-left:${8 + depth * 14}px`,
        onclick: (event) => {
          event.stopPropagation();
          this.onSelect(event.ctrlKey || event.metaKey ? toggle(this.selection, id) : [id]);
        },
        ondragstart: (event) => {
          this.dragged = id;
          event.dataTransfer?.setData("text/plain", id);
        },
        ondragover: (event) => {
          if (this.dragged && this.dragged !== id) event.preventDefault();
        },
        ondrop: (event) => {
          event.preventDefault();
          const moved = this.dragged;
          this.dragged = null;
          if (!moved || moved === id) return;
          const rect = event.currentTarget.getBoundingClientRect();
          const y = (event.clientY - rect.top) / Math.max(1, rect.height);
          const place = id === rootId ? "inside" : y < 0.25 ? "before" : y > 0.75 ? "after" : "inside";
          this.onMove(moved, id, place);
        },
        ondragend: () => {
          this.dragged = null;
        },
      },
      kids.length ? h("span", { class: "twisty", onclick: (event) => {
        event.stopPropagation();
        if (this.collapsed.has(id)) this.collapsed.delete(id); else this.collapsed.add(id);
        this.build();
      } }, this.collapsed.has(id) ? "▸" : "▾") : h("span", { class: "twisty" }),
      icon(kindIcons[object.kind] ?? "Square"),
      h("span", { class: "tree-name" }, object.name || id));
      this.rows.set(id, item);
      const rows = [item];
      if (!this.collapsed.has(id)) for (const kid of kids) rows.push(...row(kid, depth + 1));
      return rows;
    };
    const roots = rootId && objects[rootId] ? [rootId] : children.get(null) ?? [];
    const list = h("ul", {}, roots.flatMap((id) => row(id, 0)));
    // Objects whose parent is missing would be lost from sight otherwise.
    const reached = new Set();
    const reach = (id) => {
      if (reached.has(id)) return;
      reached.add(id);
      for (const kid of children.get(id) ?? []) reach(kid);
    };
    roots.forEach(reach);
    const strays = Object.keys(objects).filter((id) => !reached.has(id) && !this.rows.has(id));
    if (strays.length) list.append(...strays.flatMap((id) => row(id, 0)));
    this.element.replaceChildren(list);
  }
}

const toggle = (list, id) => (list.includes(id) ? list.filter((x) => x !== id) : [...list, id]);

// The edit operations that put `moved` before, after or inside `target`: the new parent and
// the order of every sibling whose place changes, as one batch.
export const moveOperations = (objects, moved, target, place) => {
  const parent = place === "inside" ? target : objects[target]?.parent_id ?? null;
  for (let at = parent; at; at = objects[at]?.parent_id) if (at === moved) return null; // into its own subtree
  const siblings = (childrenByParent(objects).get(parent) ?? []).filter((id) => id !== moved);
  let index = siblings.length;
  if (place !== "inside") index = siblings.indexOf(target) + (place === "after" ? 1 : 0);
  siblings.splice(index, 0, moved);
  const operations = [];
  siblings.forEach((id, order) => {
    const object = objects[id];
    if (id === moved) operations.push({ type: "object.reparent", target_object_id: id, parent_id: parent, order });
    else if (object?.order !== order) operations.push({ type: "object.reparent", target_object_id: id, parent_id: parent, order });
  });
  // A batch holds at most 128 operations: among that many siblings only the moved one is
  // given a place, beside its neighbour's order.
  if (operations.length > 128) {
    const neighbour = siblings[index + 1] ?? siblings[index - 1];
    const order = typeof objects[neighbour]?.order === "number" ? objects[neighbour].order : index;
    return [{ type: "object.reparent", target_object_id: moved, parent_id: parent, order }];
  }
  return operations;
};
