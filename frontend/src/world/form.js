// Form pieces shared by the world's sections: labelled fields, numbers with the ranges the
// rules state, choices, flags, colours, and pickers that offer the world's own entities
// (objects, areas, spawn points, scenes, scripts, cut-ins, assets) by their names. Each control
// commits once, when its value is settled (change), so one user action is one draft command.
import { EditField } from "../editor/edit_field.js";
import { failureParts } from "../native/shared.js";
import { button, h } from "../ui/dom.js";
import { revealEntry, revealable } from "./sections.js";

export const field = (label, ...controls) => h("div", { class: "field" }, h("label", {}, label), ...controls);

const attrs = (name) => (name ? { "data-field": name } : {});

export const numberInput = ({ label, value, min, max, step, integer, onCommit, name, placeholder }) =>
  h("input", { type: "number", "aria-label": label, ...attrs(name), placeholder: placeholder ?? null,
    min: min === undefined ? null : String(min), max: max === undefined ? null : String(max),
    step: step ?? (integer ? "1" : "any"), value: typeof value === "number" ? String(value) : "",
    onchange: (event) => {
      const text = event.target.value.trim();
      if (text === "") return onCommit(undefined);
      const n = Number(text);
      if (Number.isFinite(n)) onCommit(integer ? Math.trunc(n) : n);
    } });

export const textInput = ({ label, value, maxlength, onCommit, name, placeholder, rows }) =>
  rows
    ? h("textarea", { rows: String(rows), "aria-label": label, ...attrs(name), maxlength: maxlength ? String(maxlength) : null,
        placeholder: placeholder ?? null, onchange: (event) => onCommit(event.target.value) }, value ?? "")
    : h("input", { type: "text", "aria-label": label, ...attrs(name), maxlength: maxlength ? String(maxlength) : null,
        placeholder: placeholder ?? null, value: value ?? "", onchange: (event) => onCommit(event.target.value) });

// `options` are [value, label] pairs; `empty` adds a first choice that stands for no value.
export const choice = ({ label, value, options, onCommit, name, empty }) => {
  const known = options.some(([v]) => v === value);
  return h("select", { "aria-label": label, ...attrs(name), onchange: (event) => onCommit(event.target.value === "" && empty !== undefined ? null : event.target.value) },
    empty !== undefined ? h("option", { value: "", selected: value === null || value === undefined ? "selected" : null }, empty) : null,
    // A value the choices do not hold (an entry removed meanwhile) stays visible as it is.
    !known && value !== null && value !== undefined && value !== "" ? h("option", { value, selected: "selected" }, `（見つかりません: ${value}）`) : null,
    options.map(([v, text]) => h("option", { value: v, selected: v === value ? "selected" : null }, text)));
};

// A value a state may hold: a yes/no, a number or a text, its kind chosen beside it.
export const scalarInput = ({ label, value, onCommit, name, kinds = ["boolean", "number", "string"] }) => {
  const kind = typeof value === "number" ? "number" : typeof value === "string" ? "string" : "boolean";
  const labels = { boolean: "真偽", number: "数", string: "文字" };
  const kindSelect = h("select", { "aria-label": `${label}の種類`, "data-field": name ? `${name}.kind` : null,
    onchange: (event) => onCommit(event.target.value === "number" ? 0 : event.target.value === "string" ? "" : true) },
    kinds.map((k) => h("option", { value: k, selected: k === kind ? "selected" : null }, labels[k])));
  const input = kind === "boolean"
    ? h("select", { "aria-label": label, ...attrs(name), onchange: (event) => onCommit(event.target.value === "true") },
        h("option", { value: "true", selected: value === true ? "selected" : null }, "はい（true）"),
        h("option", { value: "false", selected: value !== true ? "selected" : null }, "いいえ（false）"))
    : kind === "number"
      ? numberInput({ label, value, name, onCommit: (v) => v !== undefined && onCommit(v) })
      : textInput({ label, value, name, onCommit });
  return h("span", { class: "scalar" }, kinds.length > 1 ? kindSelect : null, input);
};

export const flag = ({ label, checked, onCommit, name }) =>
  h("label", { class: "flag" }, h("input", { type: "checkbox", ...attrs(name), "aria-label": label, checked: checked === true,
    onchange: (event) => onCommit(event.target.checked) }), label);

export const colorInput = ({ label, value, onCommit, name }) =>
  h("input", { type: "color", "aria-label": label, ...attrs(name), value: /^#[0-9a-fA-F]{6}$/.test(value ?? "") ? value.toLowerCase() : "#808080",
    onchange: (event) => onCommit(event.target.value) });

export const vector3 = ({ label, value, onCommit, name, min, max }) => {
  const values = Array.isArray(value) && value.length === 3 ? value : [0, 0, 0];
  return h("span", { class: "vector", ...attrs(name) }, values.map((v, axis) => h("input", {
    type: "number", step: "any", "aria-label": `${label} ${"XYZ"[axis]}`, "data-axis": "xyz"[axis], value: String(v),
    min: min === undefined ? null : String(min), max: max === undefined ? null : String(max),
    onchange: (event) => {
      const next = [...event.target.parentElement.querySelectorAll("input")].map((input) => Number(input.value));
      if (next.every(Number.isFinite)) onCommit(next);
    } })));
};

const entries = (value) => (value && typeof value === "object" && !Array.isArray(value) ? Object.entries(value) : []);
const nameOf = (entry, id) => entry?.title || entry?.name || id;

// Objects that are areas: those whose collision only detects (trigger) and the volume kinds.
export const isArea = (object) => object?.components?.collision?.is_trigger === true || object?.kind === "volume" || object?.kind === "trigger";

const sceneOrder = (a, b) => {
  const order = (s) => (typeof s?.order === "number" ? s.order : 0);
  return order(a[1]) - order(b[1]) || (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0);
};
export const scenesInOrder = (document) => entries(document?.scene_presets).sort(sceneOrder);

// The entities of one kind as [id, shown name] pairs; equal names are told apart by a number.
export const entityOptions = (document, kind, { assets, assetKinds, sceneId } = {}) => {
  let list;
  const objects = entries(document?.objects).filter(([id]) => id !== document?.root_object_id);
  switch (kind) {
    case "objects": list = objects; break;
    case "areas": list = objects.filter(([, o]) => isArea(o)); break;
    case "spawns": list = objects.filter(([, o]) => o?.kind === "spawn" && (!sceneId || !o.scene_id || o.scene_id === sceneId)); break;
    case "parents": list = entries(document?.objects); break;
    case "scenes": list = scenesInOrder(document); break;
    case "scripts": list = entries(document?.lua_scripts); break;
    case "cutins": list = entries(document?.cutins); break;
    case "handouts": list = entries(document?.handouts); break;
    case "characters": list = entries(document?.character_templates); break;
    case "assets": list = entries(assets).filter(([, a]) => !assetKinds || assetKinds.includes(a?.kind)); break;
    default: list = [];
  }
  const seen = new Map();
  return list.map(([id, entry]) => {
    const name = nameOf(entry, id);
    const count = (seen.get(name) ?? 0) + 1;
    seen.set(name, count);
    return [id, count > 1 ? `${name} (${count})` : name];
  });
};

export const entityPicker = ({ label, kind, document, assets, assetKinds, sceneId, value, onCommit, name, empty = "（選ぶ）" }) =>
  choice({ label, value, name, empty, onCommit, options: entityOptions(document, kind, { assets, assetKinds, sceneId }) });

// A button that opens an entry in its own section (a gimmick's script, say), shown where that
// section can show it.
export const entityLink = ({ collection, id, label }) =>
  id && revealable(collection) ? button(label, () => revealEntry(collection, id), { quiet: true }) : null;

// Redraws `container` with `draw` and gives the field that had the keyboard back to it, with
// what was typed there and not yet committed: a new answer of the draft arriving while a person
// types does not take their text away.
export const redrawKeepingInput = (container, draw) => {
  const active = document.activeElement;
  const name = active && container.contains(active) ? active.dataset?.field : null;
  const typed = name && "value" in active ? { value: active.value, start: active.selectionStart, end: active.selectionEnd, dirty: active.value !== active.defaultValue } : null;
  draw();
  if (!name) return;
  const again = [...container.querySelectorAll("[data-field]")].find((el) => el.dataset.field === name);
  if (!again) return;
  if (typed?.dirty && again.value !== typed.value) again.value = typed.value;
  again.focus();
  try {
    if (typed && typed.start !== null) again.setSelectionRange(typed.start, typed.end);
  } catch (_) {
    // number fields have no selection
  }
};

// A refusal of the native side in a section: its message, and its code in a details line.
// `retry` is offered beside it when the input it came from is kept.
export class RefusalBox {
  constructor() {
    this.element = h("div", { class: "panel-refusal", role: "alert", hidden: true });
  }
  show(failure, context, retry = null) {
    const { code, message } = failureParts(failure);
    this.element.replaceChildren(h("p", {}, context ? `${context}: ${message}` : message,
      retry ? h("button", { type: "button", class: "quiet refusal-retry", onclick: () => { this.clear(); retry(); } }, "入力した値をもう一度適用") : null),
      code ? h("details", {}, h("summary", {}, "詳細"), h("code", {}, code)) : null);
    this.element.hidden = false;
    return message;
  }
  clear() {
    this.element.hidden = true;
    this.element.replaceChildren();
  }
}

// Where a value sits in an entry: "a.b.0.c" steps through objects and arrays.
export const valueAt = (value, path) => path.split(".").reduce((at, key) => (at && typeof at === "object" ? at[key] : undefined), value);
// A copy of `value` with the value at `path` set (removed when `next` is undefined).
export const withValueAt = (value, path, next) => {
  const copy = structuredClone(value && typeof value === "object" ? value : {});
  const keys = path.split(".");
  let at = copy;
  for (const key of keys.slice(0, -1)) {
    if (!at[key] || typeof at[key] !== "object") at[key] = {};
    at = at[key];
  }
  const last = keys[keys.length - 1];
  if (next === undefined) delete at[last];
  else at[last] = next;
  return copy;
};

// The audience scopes a stored audience may have (a command's "everyone_except" is turned into
// a list of participants before it is stored, so no document holds it).
export const audienceLabels = { all: "全員", gm: "GMだけ", owner: "持ち主だけ", participants: "指定した参加者" };
export const storedAudienceScopes = (schema) => schema.choices("Audience").filter((scope) => scope in audienceLabels);

// The action kinds as people read them.
export const actionLabels = {
  "object.set_transform": "物体を動かす", "object.animate_transform": "物体をなめらかに動かす", "object.set_visible": "物体を表示・非表示",
  "object.set_collision": "衝突を切り替える", "object.set_physics": "物理を切り替える", "object.set_material": "見た目を変える",
  "object.spawn": "物体を出す", "object.despawn": "物体を消す", "object.attach": "物体をくっつける", "object.detach": "物体を外す",
  "item.reclaim": "アイテムを回収する", "player.teleport": "参加者を移動させる", "state.set": "状態を設定する", "state.increment": "状態を増やす",
  "audio.play": "音を鳴らす", "audio.stop": "音を止める", "audio.set_volume": "音量を変える", "scene.activate": "シーンを切り替える",
  "effect.play": "エフェクトを出す", "effect.stop": "エフェクトを止める", "animation.play": "アニメーションを再生", "animation.stop": "アニメーションを止める",
  "presentation.show": "演出を見せる", "presentation.hide": "演出を隠す", "dice.request": "ダイスを振る", "event.emit": "イベントを送る",
  "timeline.start": "タイムラインを始める", "timeline.stop": "タイムラインを止める",
};

// The form of one entry of a collection: its parts are built once and kept while their shape
// stays (a part whose shape changed is built again unless one of its fields holds input), and
// every field is an EditField, so what is typed outlives new answers and refusals. A field's
// commit is one upsert of the entry as it stands then, with the field's value put in.
export class EntryForm {
  // `context`: the sections' frame (edits, act); `what`: the entry's word for messages ("資料").
  constructor(context, collection, id) {
    this.context = context;
    this.collection = collection;
    this.id = id;
    this.entry = null;
    this.parts = [];
    this.building = null;
    this.element = h("div", { class: "entry-form", dataset: { entryId: id } });
  }

  // `wanted`: [{ key, shape, build(form) → element }] in their order.
  show(entry, wanted) {
    this.entry = entry;
    const before = new Map(this.parts.map((part) => [part.key, part]));
    const parts = [];
    for (const { key, shape, build } of wanted) {
      let part = before.get(key);
      before.delete(key);
      if (!part || (part.shape !== shape && !part.holdsInput())) {
        const built = this.build(key, shape, build);
        if (part) part.element.replaceWith(built.element);
        part = built;
      }
      parts.push(part);
    }
    for (const part of before.values()) {
      if (part.holdsInput()) parts.push(part);
      else part.element.remove();
    }
    this.parts = parts;
    // New parts go to their place; kept ones stay where they are, so a focused field keeps its focus.
    let previous = null;
    for (const part of parts) {
      const at = previous ? previous.element.nextElementSibling : this.element.firstElementChild;
      if (at !== part.element) {
        if (previous) previous.element.after(part.element);
        else this.element.prepend(part.element);
      }
      previous = part;
    }
    for (const part of parts) for (const { field, of } of part.fields) field.follow(of(entry ?? {}));
  }

  holdsInput() {
    return this.parts.some((part) => part.holdsInput());
  }

  build(key, shape, build) {
    const fields = [];
    this.building = fields;
    const element = build(this) ?? h("div");
    this.building = null;
    return { key, shape, fields, element, holdsInput: () => fields.some(({ field }) => field.unapplied()) };
  }

  // Sends the entry `change(entry)` gives (null: nothing to send); resolves whether it was taken.
  // The answer came while the field was still sending, so the parts whose shape its value sets
  // are arranged again once it has taken the answer (`onSettled`).
  async save(what, change, retry = null) {
    const next = change(structuredClone(this.entry ?? {}));
    if (!next) return false;
    const answer = await this.context.act(what, () => this.context.edits.upsert(this.collection, this.id, next), null, retry);
    setTimeout(() => this.onSettled?.(), 0);
    return Boolean(answer);
  }

  // A field of the entry: `of(entry)` gives its stored value as the control's text,
  // `set(entry, text)` the entry with the typed text put in (null when the text is no value).
  track({ control, wrap, label, of, set, describe, applyOnChange }) {
    const field = new EditField({
      control, wrap, describe, applyOnChange,
      stored: of(this.entry ?? {}),
      apply: (text, again) => (wrap.isConnected ? this.save(`${label}を変更`, (entry) => set(entry, text), again) : Promise.resolve(false)),
    });
    this.building?.push({ field, of });
    return field;
  }

  // Labelled controls at a path of the entry. `name` marks the field for tests and styles.
  text(label, path, { maxlength, rows, placeholder, list } = {}) {
    const control = rows
      ? h("textarea", { rows: String(rows), maxlength: maxlength ? String(maxlength) : null, "aria-label": label, placeholder: placeholder ?? null })
      : h("input", { type: "text", maxlength: maxlength ? String(maxlength) : null, "aria-label": label, placeholder: placeholder ?? null, list: list ?? null });
    return this.single(label, path, control, (value) => (typeof value === "string" ? value : ""), (text) => text);
  }
  number(label, path, { min, max, integer, step } = {}) {
    const control = h("input", { type: "number", "aria-label": label, min: min === undefined ? null : String(min), max: max === undefined ? null : String(max),
      step: step ?? (integer ? "1" : "any") });
    // An empty field removes the value; a text that is no number is no value.
    return this.single(label, path, control, (value) => (typeof value === "number" ? String(value) : ""),
      (text) => (text.trim() === "" ? undefined : Number.isFinite(Number(text)) ? Number(text) : null));
  }
  flag(label, path) {
    const control = h("input", { type: "checkbox", "aria-label": label });
    const wrap = h("label", { class: "flag", dataset: { field: path } }, control, label);
    this.track({ control, wrap, label, of: (entry) => String(valueAt(entry, path) === true), set: (entry, text) => withValueAt(entry, path, text === "true"),
      describe: (text) => (text === "true" ? "オン" : "オフ") });
    return wrap;
  }
  // `options` are [value, label] pairs; `empty` names the choice of no value (the key removed).
  choice(label, path, options, { empty } = {}) {
    const control = h("select", { "aria-label": label },
      empty !== undefined ? h("option", { value: "" }, empty) : null,
      options.map(([value, text]) => h("option", { value }, text)));
    const labels = new Map(options);
    const known = (value) => (typeof value === "string" && labels.has(value) ? value : "");
    return this.single(label, path, control, known, (text) => (text === "" ? (empty !== undefined ? undefined : null) : text),
      (text) => labels.get(text) ?? empty ?? "—");
  }
  // The world's entities of a kind by name (entityOptions).
  picker(label, path, kind, { assetKinds, empty = "（なし）" } = {}) {
    const options = entityOptions(this.context.session.document, kind, { assets: this.context.assets(), assetKinds });
    return this.choice(label, path, options, { empty });
  }

  // An entry's audience: one of `scopes`, or none (everyone sees it); participants are listed by
  // id, one a line, and game masters may be let in besides.
  audience(label, path, scopes, { empty = "指定なし（全員）" } = {}) {
    const labels = new Map(scopes.map((scope) => [scope, audienceLabels[scope] ?? scope]));
    const control = h("select", { "aria-label": label }, h("option", { value: "" }, empty), [...labels].map(([value, text]) => h("option", { value }, text)));
    const wrap = h("div", { class: "field", dataset: { field: path } }, h("label", {}, label), control);
    const audienceOf = (entry) => {
      const audience = valueAt(entry, path);
      return audience && typeof audience === "object" && !Array.isArray(audience) ? audience : null;
    };
    this.track({ control, wrap, label, describe: (scope) => labels.get(scope) ?? empty,
      of: (entry) => (labels.has(audienceOf(entry)?.scope) ? audienceOf(entry).scope : ""),
      set: (entry, scope) => {
        if (!scope) return withValueAt(entry, path, undefined);
        const next = { ...(audienceOf(entry) ?? {}), scope };
        if (scope === "participants") next.participant_ids = Array.isArray(next.participant_ids) ? next.participant_ids : [];
        else delete next.participant_ids;
        return withValueAt(entry, path, next);
      } });
    const scope = audienceOf(this.entry)?.scope;
    const ids = h("textarea", { rows: "2", "aria-label": `${label}: 参加者ID` });
    const idsWrap = h("div", { class: "field", dataset: { field: `${path}.participant_ids` } }, h("label", {}, "参加者ID（1行に1つ）"), ids);
    this.track({ control: ids, wrap: idsWrap, label: "参加者ID",
      of: (entry) => (Array.isArray(audienceOf(entry)?.participant_ids) ? audienceOf(entry).participant_ids.join("\n") : ""),
      set: (entry, text) => withValueAt(entry, `${path}.participant_ids`, text.split("\n").map((line) => line.trim()).filter(Boolean)) });
    return h("div", { class: "audience" }, wrap, scope === "participants" ? idsWrap : null,
      scope === "owner" || scope === "participants" ? this.flag("GMにも見せる", `${path}.include_gm`) : null);
  }
  // What an audience part's shape depends on.
  static audienceShape(entry, path) {
    return String(valueAt(entry, `${path}.scope`) ?? "");
  }

  single(label, path, control, show, read, describe) {
    const wrap = h("div", { class: "field", dataset: { field: path } }, h("label", {}, label), control);
    this.track({ control, wrap, label, describe, of: (entry) => show(valueAt(entry, path)),
      set: (entry, text) => {
        const value = read(text);
        return value === null ? null : withValueAt(entry, path, value);
      } });
    return wrap;
  }
}
