// Form pieces shared by the world's sections: labelled fields, numbers with the ranges the
// rules state, choices, flags, colours, and pickers that offer the world's own entities
// (objects, areas, spawn points, scenes, scripts, cut-ins, assets) by their names. Each control
// commits once, when its value is settled (change), so one user action is one draft command.
import { failureParts } from "../native/shared.js";
import { h } from "../ui/dom.js";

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
export class RefusalBox {
  constructor() {
    this.element = h("div", { class: "panel-refusal", role: "alert", hidden: true });
  }
  show(failure, context) {
    const { code, message } = failureParts(failure);
    this.element.replaceChildren(h("p", {}, context ? `${context}: ${message}` : message),
      code ? h("details", {}, h("summary", {}, "詳細"), h("code", {}, code)) : null);
    this.element.hidden = false;
    return message;
  }
  clear() {
    this.element.hidden = true;
    this.element.replaceChildren();
  }
}
