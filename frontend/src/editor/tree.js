// The object tree: the hierarchy of the draft's objects in their stored order, as outliners
// show it. Only the rows in sight are drawn (the list may hold tens of thousands), and an answer
// that names some objects redraws what they change: their own rows, or the order of the list
// when one moved. A row is selected by a click, renamed in place by a double-click (or F2),
// shown or hidden by its eye, and moved by the pointer: dropped on the middle of another row it
// becomes its child, on its upper or lower edge its sibling before or after it. Keys and the
// context menu move it without a drag. The search box keeps the rows whose name or id holds
// what it holds, with the rows above them.
import { h, icon } from "../ui/dom.js";
import { openMenu } from "../ui/context_menu.js";

const kindIcons = { mesh: "Box", light: "Lightbulb", spawn: "MapPin", group: "Group" };
// The height of a row in pixels (the style sheet gives rows this height), and the rows drawn
// beyond each end of the sight so that a scroll shows no gap.
export const rowHeight = 24;
const overscan = 8;

const orderOf = (objects, id) => (typeof objects[id]?.order === "number" ? objects[id].order : 0);
const inOrder = (objects) => (a, b) => orderOf(objects, a) - orderOf(objects, b) || (a < b ? -1 : a > b ? 1 : 0);

export const childrenByParent = (objects) => {
  const children = new Map();
  for (const [id, object] of Object.entries(objects)) {
    const parent = object?.parent_id ?? null;
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(id);
  }
  const order = inOrder(objects);
  for (const list of children.values()) list.sort(order);
  return children;
};

// Whether `id` is `ancestor` or lies under it.
export const isWithin = (objects, id, ancestor) => {
  for (let at = id, steps = 0; at && steps < 100000; at = objects[at]?.parent_id, ++steps) if (at === ancestor) return true;
  return false;
};

// The ids of the objects whose name or id holds `query` (letter case aside), in id order, at most
// `limit` of them.
export const objectsMatching = (objects, query, limit = Infinity) => {
  const wanted = query.trim().toLowerCase();
  const out = [];
  for (const [id, object] of Object.entries(objects)) {
    if (out.length >= limit) break;
    if (!wanted || id.toLowerCase().includes(wanted) || (typeof object?.name === "string" && object.name.toLowerCase().includes(wanted))) out.push(id);
  }
  return out;
};

export const isShown = (object) => object?.components?.visibility?.render_enabled !== false;

export class ObjectTree {
  // onSelect(ids), onMove(moved, target, place), onRename(id, name), onShown(id, shown),
  // onMenu(id) -> the context menu's items for the object.
  constructor({ onSelect, onMove, onRename, onShown, menuOf }) {
    Object.assign(this, { onSelect, onMove, onRename, onShown, menuOf });
    this.selection = [];
    this.collapsed = new Set();
    this.filter = "";
    this.rows = [];
    this.index = new Map();
    this.drawn = new Map();
    this.shownIds = [];
    this.search = h("input", { type: "search", class: "tree-search", placeholder: "名前で絞り込む", "aria-label": "オブジェクトを検索",
      oninput: () => this.setFilter(this.search.value),
      onkeydown: (event) => {
        if (event.key === "Escape" && this.search.value) {
          event.preventDefault();
          this.search.value = "";
          this.setFilter("");
        } else if (event.key === "ArrowDown") {
          event.preventDefault();
          this.box.focus();
          if (this.rows.length) this.onSelect([this.rows[0].id]);
        }
      } });
    this.list = h("ul", { role: "group" });
    this.box = h("div", { class: "tree-scroll", tabindex: "0", role: "tree", "aria-label": "オブジェクト",
      onscroll: () => this.render(), onkeydown: (event) => this.keyDown(event) }, this.list);
    this.element = h("div", { class: "object-tree" }, this.search, this.box);
    this.list.addEventListener("click", (event) => this.clicked(event));
    this.list.addEventListener("dblclick", (event) => {
      const id = this.rowIdOf(event.target);
      if (id && !event.target.closest(".tree-eye, .twisty")) this.rename(id);
    });
    this.list.addEventListener("contextmenu", (event) => {
      const id = this.rowIdOf(event.target);
      if (!id) return;
      event.preventDefault();
      this.openMenu(id, event.clientX, event.clientY);
    });
    this.list.addEventListener("pointerdown", (event) => this.pointerDown(event));
    this.list.addEventListener("pointermove", (event) => this.pointerMove(event));
    this.list.addEventListener("pointerup", (event) => this.pointerUp(event));
    this.list.addEventListener("pointercancel", () => this.endDrag());
    new ResizeObserver(() => this.render()).observe(this.box);
  }

  get objects() {
    return (this.document && this.document.objects) || {};
  }

  // The whole tree of a document (a new one, or another scene shown).
  show(document, sceneId, selection) {
    if (document === this.document && sceneId === this.sceneId && this.children) {
      this.select(selection);
      return;
    }
    this.document = document;
    this.sceneId = sceneId;
    this.selection = selection;
    this.children = childrenByParent(this.objects);
    this.placed = new Map(Object.entries(this.objects).map(([id, object]) => [id, [object?.parent_id ?? null, orderOf(this.objects, id), object?.name]]));
    this.drawn.clear();
    this.layout();
  }

  // The objects `ids` of the document shown changed (or came or went): their rows are drawn
  // again, and the list laid out again when one of them moved in the hierarchy.
  update(document, ids, selection) {
    if (document !== this.document || !this.children) {
      this.show(document, this.sceneId, selection);
      return;
    }
    this.selection = selection;
    const objects = this.objects;
    let moved = false;
    let renamed = false;
    const reordered = new Set();
    for (const id of ids) {
      this.drawn.delete(id);
      const object = objects[id];
      const before = this.placed.get(id);
      const now = object ? [object.parent_id ?? null, orderOf(objects, id), object.name] : null;
      if (before && now && before[0] === now[0] && before[1] === now[1]) {
        renamed ||= before[2] !== now[2];
        this.placed.set(id, now);
        continue;
      }
      moved = true;
      if (before) {
        const siblings = this.children.get(before[0]) ?? [];
        const at = siblings.indexOf(id);
        if (at >= 0) siblings.splice(at, 1);
      }
      if (now) {
        if (!this.children.has(now[0])) this.children.set(now[0], []);
        this.children.get(now[0]).push(id);
        reordered.add(now[0]);
        this.placed.set(id, now);
      } else {
        this.placed.delete(id);
      }
    }
    // Only the lists that took an object are put in order again.
    const order = inOrder(objects);
    for (const parent of reordered) this.children.get(parent).sort(order);
    // A search keeps rows by what they are called.
    if (moved || (renamed && this.filter)) this.layout();
    else this.render(true);
  }

  select(selection, { reveal = false } = {}) {
    this.selection = selection;
    const chosen = new Set(selection);
    for (const [id, item] of this.drawn) {
      item.classList.toggle("selected", chosen.has(id));
      item.setAttribute("aria-selected", chosen.has(id) ? "true" : "false");
    }
    const primary = selection[selection.length - 1];
    if (reveal && primary) this.reveal(primary);
  }

  // Opens the rows above the object and scrolls it into sight.
  reveal(id) {
    let opened = false;
    for (let at = this.objects[id]?.parent_id, steps = 0; at && steps < 100000; at = this.objects[at]?.parent_id, ++steps)
      if (this.collapsed.delete(at)) opened = true;
    if (opened) this.layout();
    const row = this.index.get(id);
    if (row === undefined) return;
    const top = row * rowHeight;
    if (top < this.box.scrollTop) this.box.scrollTop = top;
    else if (top + rowHeight > this.box.scrollTop + this.box.clientHeight) this.box.scrollTop = top + rowHeight - this.box.clientHeight;
    this.render();
  }

  setFilter(text) {
    this.filter = text.trim();
    this.layout();
    this.box.scrollTop = 0;
  }

  // The rows in their order: the hierarchy from the document's root depth first (each object
  // once, as a loop would show it again), then objects whose parent is missing, which would be
  // lost from sight otherwise. A search keeps the rows it finds and those above them, open.
  layout() {
    const objects = this.objects;
    const children = this.children ?? new Map();
    const rootId = this.document?.root_object_id;
    let kept = null;
    if (this.filter) {
      kept = new Set();
      for (const id of objectsMatching(objects, this.filter))
        for (let at = id, steps = 0; at && !kept.has(at) && steps < 100000; at = objects[at]?.parent_id, ++steps) kept.add(at);
    }
    const rows = [];
    const reached = new Set();
    const none = [];
    const walk = (start) => {
      const ids = [start];
      const depths = [0];
      while (ids.length) {
        const id = ids.pop();
        const depth = depths.pop();
        if (reached.has(id)) continue;
        reached.add(id);
        const kids = children.get(id) ?? none;
        const open = kept || !this.collapsed.has(id);
        let shown = 0;
        for (let i = kids.length - 1; i >= 0; --i) {
          const kid = kids[i];
          if (!(kid in objects) || (kept && !kept.has(kid))) continue;
          shown += 1;
          if (open) {
            ids.push(kid);
            depths.push(depth + 1);
          }
        }
        if (!kept || kept.has(id)) rows.push({ id, depth, kids: shown });
      }
    };
    const roots = rootId && objects[rootId] ? [rootId] : (children.get(null) ?? []);
    roots.forEach(walk);
    // Objects not reached: those whose parent is missing, with what lies under them, then any
    // that sit in a loop.
    for (const [id, object] of Object.entries(objects)) if (!reached.has(id) && !objects[object?.parent_id]) walk(id);
    for (const id of Object.keys(objects)) if (!reached.has(id)) walk(id);
    this.rows = rows;
    this.index = new Map(rows.map((row, at) => [row.id, at]));
    this.render(true);
  }

  // Draws the rows in sight; `again` draws anew those whose object changed.
  render(again = false) {
    if (!this.rows) return;
    const height = this.box.clientHeight || 600;
    const first = Math.max(0, Math.floor(this.box.scrollTop / rowHeight) - overscan);
    const last = Math.min(this.rows.length, Math.ceil((this.box.scrollTop + height) / rowHeight) + overscan);
    const ids = [];
    for (let at = first; at < last; ++at) ids.push(this.rows[at].id);
    this.list.style.paddingTop = `${first * rowHeight}px`;
    this.list.style.paddingBottom = `${(this.rows.length - last) * rowHeight}px`;
    const same = !again && ids.length === this.shownIds.length && ids.every((id, at) => id === this.shownIds[at]);
    if (same) return;
    const items = ids.map((id, offset) => this.item(this.rows[first + offset]));
    // A row being renamed keeps its place (and its input the focus) while nothing around moved.
    if (!(this.renaming && ids.length === this.shownIds.length && ids.every((id, at) => id === this.shownIds[at])))
      this.list.replaceChildren(...items);
    else
      items.forEach((item, at) => item !== this.list.children[at] && this.list.children[at]?.replaceWith(item));
    this.shownIds = ids;
    for (const id of this.drawn.keys()) if (!this.index.has(id)) this.drawn.delete(id);
  }

  // The element of a row, made when its object changed or it was not drawn before.
  item(row) {
    const { id, depth, kids } = row;
    const known = this.drawn.get(id);
    const object = this.objects[id] ?? {};
    const rootId = this.document?.root_object_id;
    const collapsed = this.collapsed.has(id);
    const shape = `${depth}|${kids}|${collapsed}`;
    if (known && known.dataset.shape === shape) return known;
    if (known && this.renaming === id) return known;
    const chosen = this.selection.includes(id);
    const elsewhere = object.scene_id && this.sceneId && object.scene_id !== this.sceneId;
    const shown = isShown(object);
    const item = h("li", {
      role: "treeitem",
      class: ["tree-row", chosen && "selected", elsewhere && "other-scene", !shown && "hidden-object"].filter(Boolean).join(" "),
      dataset: { objectId: id, shape },
      "aria-selected": chosen ? "true" : "false",
      "aria-level": String(depth + 1),
      "aria-expanded": kids ? String(!collapsed) : null,
      style: `padding-left:${8 + depth * 14}px`,
    },
    kids ? h("span", { class: "twisty", onclick: (event) => {
      event.stopPropagation();
      this.toggleOpen(id);
    } }, collapsed ? "▸" : "▾") : h("span", { class: "twisty" }),
    icon(kindIcons[object.kind] ?? "Square"),
    h("span", { class: "tree-name" }, object.name || id),
    id !== rootId ? h("button", { type: "button", class: "tree-eye quiet", title: shown ? "隠す" : "表示する", "aria-label": shown ? "隠す" : "表示する",
      "aria-pressed": shown ? "false" : "true",
      onclick: (event) => {
        event.stopPropagation();
        this.onShown(id, !shown);
      } }, icon(shown ? "Eye" : "EyeOff")) : null);
    this.drawn.set(id, item);
    return item;
  }

  toggleOpen(id) {
    if (this.collapsed.has(id)) this.collapsed.delete(id);
    else this.collapsed.add(id);
    this.drawn.delete(id);
    this.layout();
  }

  rowIdOf(target) {
    return target instanceof Element ? target.closest("li.tree-row")?.dataset.objectId ?? null : null;
  }

  clicked(event) {
    if (this.dragDone) {
      this.dragDone = false;
      return;
    }
    const id = this.rowIdOf(event.target);
    if (!id || event.target.closest(".tree-eye, .twisty, input")) return;
    this.onSelect(event.ctrlKey || event.metaKey ? toggle(this.selection, id) : [id]);
  }

  // A row pressed and carried is moved where it is let go: the drag is the pointer's own, so it
  // needs nothing of the window system's drag and drop.
  pointerDown(event) {
    const id = this.rowIdOf(event.target);
    if (event.button !== 0 || !id || id === this.document?.root_object_id || event.target.closest(".tree-eye, .twisty, input")) return;
    this.press = { id, x: event.clientX, y: event.clientY, pointerId: event.pointerId, dragging: false };
  }
  pointerMove(event) {
    const press = this.press;
    if (!press || press.pointerId !== event.pointerId) return;
    if (!press.dragging) {
      if (Math.hypot(event.clientX - press.x, event.clientY - press.y) < 5) return;
      press.dragging = true;
      try {
        this.list.setPointerCapture(event.pointerId);
      } catch (_) { /* not capturable: the moves still come while over the list */ }
      this.box.classList.add("dragging");
    }
    // Near an edge of the list it scrolls on.
    const box = this.box.getBoundingClientRect();
    if (event.clientY < box.top + rowHeight) this.box.scrollTop -= rowHeight;
    else if (event.clientY > box.bottom - rowHeight) this.box.scrollTop += rowHeight;
    this.markDrop(this.dropAt(event.clientX, event.clientY));
  }
  pointerUp(event) {
    const press = this.press;
    if (!press || press.pointerId !== event.pointerId) return;
    const drop = press.dragging ? this.dropAt(event.clientX, event.clientY) : null;
    this.dragDone = press.dragging;
    this.endDrag();
    if (drop && drop.id !== press.id) this.onMove(press.id, drop.id, drop.place);
  }
  endDrag() {
    if (this.press?.dragging) {
      try {
        this.list.releasePointerCapture(this.press.pointerId);
      } catch (_) { /* not captured */ }
    }
    this.press = null;
    this.box.classList.remove("dragging");
    this.markDrop(null);
  }
  // The row under a point and where on it a drop lands.
  dropAt(x, y) {
    const item = document.elementFromPoint(x, y)?.closest?.("li.tree-row");
    const id = item?.dataset.objectId;
    if (!id || !this.list.contains(item)) return null;
    const rect = item.getBoundingClientRect();
    const along = (y - rect.top) / Math.max(1, rect.height);
    const place = id === this.document?.root_object_id ? "inside" : along < 0.25 ? "before" : along > 0.75 ? "after" : "inside";
    return { id, place };
  }
  markDrop(drop) {
    for (const item of this.list.querySelectorAll(".drop-before, .drop-inside, .drop-after")) item.classList.remove("drop-before", "drop-inside", "drop-after");
    if (drop) this.drawn.get(drop.id)?.classList.add(`drop-${drop.place}`);
  }

  // The name of the row edited in its place: Enter or leaving the field applies it, Escape
  // gives it up.
  rename(id) {
    const item = this.drawn.get(id);
    if (!item || this.renaming) return;
    this.reveal(id);
    const name = item.querySelector(".tree-name");
    const before = this.objects[id]?.name ?? "";
    const input = h("input", { type: "text", class: "tree-rename", value: before, maxlength: "120", "aria-label": "名前" });
    this.renaming = id;
    let done = false;
    // Leaving the field for another keeps the focus where it went.
    const finish = (apply, refocus) => {
      if (done) return;
      done = true;
      const typed = input.value;
      this.renaming = null;
      input.replaceWith(name);
      if (refocus) this.box.focus();
      if (apply && typed.trim() && typed !== before) this.onRename(id, typed);
    };
    input.addEventListener("keydown", (event) => {
      event.stopPropagation();
      if (event.key === "Enter") finish(true, true);
      else if (event.key === "Escape") finish(false, true);
    });
    input.addEventListener("blur", () => finish(true, false));
    name.replaceWith(input);
    input.focus();
    input.select();
  }

  openMenu(id, x, y) {
    if (!this.selection.includes(id)) this.onSelect([id]);
    const items = this.menuOf(id);
    if (items?.length) openMenu({ x, y, items, label: "オブジェクトの操作", onClose: () => this.box.focus() });
  }

  // The siblings of the object in their order.
  siblingsOf(id) {
    return this.children?.get(this.objects[id]?.parent_id ?? null) ?? [];
  }

  keyDown(event) {
    const primary = this.selection[this.selection.length - 1];
    const row = primary !== undefined ? this.index.get(primary) : undefined;
    const step = (to) => {
      const target = this.rows[Math.max(0, Math.min(this.rows.length - 1, to))];
      if (target) {
        this.onSelect([target.id]);
        this.reveal(target.id);
      }
    };
    const key = event.key;
    let handled = true;
    if (event.altKey && primary && key === "ArrowUp") this.menuAction(primary, "上へ");
    else if (event.altKey && primary && key === "ArrowDown") this.menuAction(primary, "下へ");
    else if (event.altKey && primary && key === "ArrowRight") this.indent(primary);
    else if (event.altKey && primary && key === "ArrowLeft") this.outdent(primary);
    else if (key === "ArrowDown") step(row === undefined ? 0 : row + 1);
    else if (key === "ArrowUp") step(row === undefined ? 0 : row - 1);
    else if (key === "Home") step(0);
    else if (key === "End") step(this.rows.length - 1);
    else if (key === "ArrowRight" && row !== undefined) {
      if (this.rows[row].kids && this.collapsed.has(primary)) this.toggleOpen(primary);
      else if (this.rows[row].kids) step(row + 1);
    } else if (key === "ArrowLeft" && row !== undefined) {
      if (this.rows[row].kids && !this.collapsed.has(primary)) this.toggleOpen(primary);
      else if (this.index.has(this.objects[primary]?.parent_id)) step(this.index.get(this.objects[primary].parent_id));
    } else if (key === "F2" && primary) this.rename(primary);
    else if ((key === "ContextMenu" || (key === "F10" && event.shiftKey)) && primary) {
      const rect = this.drawn.get(primary)?.getBoundingClientRect() ?? this.box.getBoundingClientRect();
      this.openMenu(primary, rect.left + 24, rect.bottom);
    } else handled = false;
    if (handled) event.preventDefault();
  }

  // The item of the context menu with this label, run (the keys and the menu do the same).
  menuAction(id, label) {
    const item = this.menuOf(id)?.find((entry) => entry.label === label);
    if (item && !item.disabled) item.run();
  }
  // Becomes the last child of the sibling before it.
  indent(id) {
    const siblings = this.siblingsOf(id);
    const at = siblings.indexOf(id);
    if (at > 0) this.onMove(id, siblings[at - 1], "inside");
  }
  // Becomes the sibling after its parent.
  outdent(id) {
    const parent = this.objects[id]?.parent_id;
    if (parent && parent !== this.document?.root_object_id && this.objects[parent]) this.onMove(id, parent, "after");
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
