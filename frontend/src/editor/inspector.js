// The inspector of the selected object: its name, its parent, its transform as numbers, its
// scene, and a form for each component kind a world document carries. The ranges on the fields are there
// to guide the hand; the native side judges every value. A new answer updates the fields in
// place, so what is being typed (with its focus and caret) stays; each field keeps its input
// through a refusal and beside a change of its value made elsewhere (EditField).
import { THREE } from "../scene/index.js";
import { button, h } from "../ui/dom.js";
import { audienceLabels } from "../world/form.js";
import { EditField } from "./edit_field.js";
import { ObjectPicker, objectLabel, objectNamed } from "./object_picker.js";
import { isWithin, moveOperations } from "./tree.js";

const choice = (values) => ({ type: "choice", values });
const number = (min, max, step = "any") => ({ type: "number", min, max, step });
const triple = (min, max) => ({ type: "triple", min, max });
const flag = { type: "flag" };
const color = { type: "color" };
const text = (max) => ({ type: "text", max });
const asset = (kinds) => ({ type: "asset", kinds });

// The component kinds and the fields the editor offers for each ([path, label, field]).
export const componentForms = {
  geometry: { label: "形状", fields: [["primitive", "基本形状", choice(["box", "sphere", "cylinder", "plane", "cone", "capsule", "torus"])], ["size", "寸法", triple(0, 100000)]] },
  model: { label: "モデル", fields: [["asset_id", "モデル素材", asset(["model"])]] },
  material: { label: "マテリアル", fields: [["preset", "種類", choice(["pbr", "toon", "unlit", "water", "portal", "outline", "emissive", "hologram", "dissolve", "transparent", "interior_mapping"])], ["parameters.base_color", "基本色", color]] },
  light: { label: "ライト", fields: [["type", "種類", choice(["directional", "point", "spot"])], ["color", "色", color], ["intensity", "強さ", number(0, 100000)], ["range", "届く距離", number(0, 100000)]] },
  visibility: { label: "表示", fields: [["render_enabled", "描画する", flag], ["audience.scope", "公開範囲", choice(["all", "gm", "owner", "participants"])]] },
  collision: { label: "衝突", fields: [["enabled", "有効", flag], ["shape", "形状", choice(["box", "sphere", "capsule", "convex", "mesh"])], ["size", "寸法", triple(0, 100000)]] },
  physics: { label: "物理", fields: [["body_type", "種別", choice(["static", "kinematic", "dynamic"])], ["mass", "質量", number(0.0001, 1000000)], ["friction", "摩擦", number(0, 10)], ["restitution", "反発", number(0, 1)], ["linear_damping", "移動減衰", number(0, 100)], ["angular_damping", "回転減衰", number(0, 100)], ["gravity_scale", "重力倍率", number(-100, 100)]] },
  interaction: { label: "操作", fields: [["grabbable", "持てる", flag], ["usable", "使える", flag], ["storable", "収納できる", flag]] },
  description: { label: "説明", fields: [["text", "説明文", text(4000)]] },
  soundproof: { label: "遮音空間", fields: [["enabled", "有効", flag], ["size", "寸法", triple(0, 1000)]] },
};

const getPath = (value, path) => path.split(".").reduce((at, key) => (at && typeof at === "object" ? at[key] : undefined), value);
const setPath = (value, path, next) => {
  const copy = structuredClone(value && typeof value === "object" ? value : {});
  const keys = path.split(".");
  let at = copy;
  for (const key of keys.slice(0, -1)) {
    if (!at[key] || typeof at[key] !== "object") at[key] = {};
    at = at[key];
  }
  at[keys[keys.length - 1]] = next;
  return copy;
};
const round = (n) => Math.round(n * 10000) / 10000;
// A number typed into a field, or null when the field holds none.
const typedNumber = (text) => (text.trim() === "" ? null : Number.isFinite(Number(text)) ? Number(text) : null);
const typedNumbers = (inputs) => {
  const values = inputs.map((input) => typedNumber(input.value));
  return values.every((value) => value !== null) ? values : null;
};

// The transform of an object as the inspector shows it: rotation in degrees.
const transformOf = (object) => {
  const t = object.transform ?? {};
  const q = t.rotation ?? [0, 0, 0, 1];
  const euler = new THREE.Euler().setFromQuaternion(new THREE.Quaternion(q[0], q[1], q[2], q[3]));
  return { t, q, position: t.position ?? [0, 0, 0], scale: t.scale ?? [1, 1, 1], rotation: [euler.x, euler.y, euler.z].map((r) => round(THREE.MathUtils.radToDeg(r))) };
};
const transformWith = (object, part, values) => {
  const { t, q, position, scale } = transformOf(object);
  const next = { position: [...position], rotation: [...q], scale: [...scale], ...structuredClone(t) };
  if (part === "rotation") {
    const e = new THREE.Euler(...values.map((d) => THREE.MathUtils.degToRad(d)));
    next.rotation = new THREE.Quaternion().setFromEuler(e).toArray().map(round);
  } else {
    next[part] = values;
  }
  return next;
};
const componentsOf = (object) => (object.components && typeof object.components === "object" ? object.components : {});
const componentDefaults = {
  geometry: { primitive: "box", size: [1, 1, 1] },
  model: { asset_id: "" },
  material: { preset: "pbr", parameters: { base_color: "#b0b0b0" } },
  light: { type: "point", color: "#ffffff", intensity: 1 },
  visibility: { render_enabled: true, audience: { scope: "all" } },
  collision: { enabled: true, shape: "box" },
  physics: { body_type: "static" },
  interaction: { grabbable: false, usable: false },
  description: { text: "" },
  soundproof: { enabled: true, size: [4, 3, 4] },
};

export class Inspector {
  // `onEdit(operations, touched, { what, retry })` runs one edit and resolves its answer, or
  // null when it was refused (the refusal offers `retry`).
  constructor({ onEdit, assets }) {
    this.onEdit = onEdit;
    this.assets = assets; // () => asset views by id
    this.element = h("div", { class: "inspector", "aria-label": "インスペクタ" });
    this.objectId = null;
    this.object = null;
    this.parts = [];
  }

  // Builds once, out of sight, the form of an object with many components, as a selection
  // builds it: the first selection then costs what a later one does.
  prepare(document) {
    const objects = Object.entries(document?.objects ?? {}).slice(0, 200).filter(([id]) => id !== document?.root_object_id);
    const count = ([, object]) => Object.keys(componentsOf(object ?? {})).length;
    const [id] = objects.reduce((most, each) => (!most || count(each) > count(most) ? each : most), null) ?? [];
    if (id) new Inspector({ onEdit: () => null, assets: this.assets }).show(document, [id]);
  }

  show(document, selection) {
    const objects = (document && document.objects) || {};
    const id = selection.length === 1 ? selection[0] : null;
    const object = id ? objects[id] : null;
    this.document = document;
    if (!object) {
      this.objectId = null;
      this.object = null;
      this.parts = [];
      this.element.replaceChildren(h("p", { class: "empty" }, selection.length > 1 ? `${selection.length}個のオブジェクトを選択中` : "オブジェクトを選択してください。"));
      return;
    }
    if (id !== this.objectId) {
      this.objectId = id;
      this.parts = [];
      this.element.replaceChildren();
    }
    this.object = object;
    this.arrange(this.partsOf(object));
    for (const part of this.parts) for (const { field, of } of part.fields) field.follow(of(object));
  }

  // The parts of the inspector in their order. A part is built again only when its shape
  // changes, and not while one of its fields holds unapplied input; one no longer wanted stays
  // as long as it holds some.
  arrange(wanted) {
    const before = new Map(this.parts.map((part) => [part.key, part]));
    const holdsInput = (part) => part.fields.some(({ field }) => field.unapplied());
    const parts = [];
    let previous = null;
    for (const { key, shape, build } of wanted) {
      let part = before.get(key);
      before.delete(key);
      if (!part || (part.shape !== shape && !holdsInput(part))) {
        const fields = [];
        const built = { key, shape, fields, element: build(fields) };
        if (part) part.element.replaceWith(built.element);
        else if (previous) previous.element.after(built.element);
        else this.element.prepend(built.element);
        part = built;
      }
      parts.push(part);
      previous = part;
    }
    for (const part of before.values()) {
      if (holdsInput(part)) parts.push(part);
      else part.element.remove();
    }
    this.parts = parts;
  }

  partsOf(object) {
    const scenes = Object.entries(this.document?.scene_presets ?? {});
    const components = componentsOf(object);
    const assetShape = () => JSON.stringify(Object.values(this.assets() ?? {}).map((a) => [a.id, a.kind, a.name, a.can_use]));
    const componentPart = (kind, form) => ({
      key: `component:${kind}`,
      shape: form.fields.some(([, , field]) => field.type === "asset") ? assetShape() : "",
      build: (fields) => this.componentSection(kind, form, fields),
    });
    return [
      { key: "name", shape: "", build: (fields) => this.nameField(fields) },
      { key: "meta", shape: `${object.kind ?? "?"} · ${this.objectId}`, build: () => h("p", { class: "meta" }, `${object.kind ?? "?"} · ${this.objectId}`) },
      this.objectId !== this.document?.root_object_id ? { key: "parent", shape: "", build: (fields) => this.parentField(fields) } : null,
      { key: "transform", shape: "", build: (fields) => h("div", {}, h("h4", {}, "位置・回転・拡大"),
        this.vector(fields, "位置", "position"), this.vector(fields, "回転(度)", "rotation"), this.vector(fields, "拡大", "scale")) },
      scenes.length ? { key: "scene", shape: JSON.stringify(scenes.map(([id, scene]) => [id, scene?.title])), build: (fields) => this.sceneField(fields, scenes) } : null,
      ...Object.entries(componentForms).filter(([kind]) => kind in components).map(([kind, form]) => componentPart(kind, form)),
      ...Object.keys(components).filter((kind) => !(kind in componentForms)).map((kind) => componentPart(kind, { label: kind, fields: [] })),
      { key: "add", shape: Object.keys(componentForms).filter((kind) => !(kind in components)).join(), build: () => this.addComponent() },
    ].filter(Boolean);
  }

  // A field of the shown object: `of(object)` gives its stored value as the control's text,
  // `operation(object, text)` the edit of a typed text against the object as it stands then
  // (null when the text is no value).
  track(fields, { control, wrap, label, of, operation, describe, applyOnChange }) {
    const field = new EditField({
      control, wrap, describe, applyOnChange,
      stored: of(this.object),
      apply: async (text, again) => {
        const object = this.object;
        const built = object && wrap.isConnected ? operation(object, text) : null;
        if (!built) return false;
        // One operation on the shown object, or a list of them made against those they name.
        const operations = Array.isArray(built) ? built : [{ target_object_id: this.objectId, ...built }];
        return Boolean(await this.onEdit(operations, [...new Set(operations.map((o) => o.target_object_id))], { what: `${label}を変更`, retry: again }));
      },
    });
    fields.push({ field, of });
    return field;
  }

  nameField(fields) {
    const control = h("input", { id: "inspector-name", type: "text", maxlength: "120" });
    const wrap = h("div", { class: "field", dataset: { field: "name" } }, h("label", { for: "inspector-name" }, "名前"), control);
    this.track(fields, { control, wrap, label: "名前", of: (object) => object.name ?? "", operation: (_, name) => ({ type: "object.rename", name }) });
    return wrap;
  }

  // The parent, found by name: the object moves under it, last among its children. Neither the
  // object itself nor what lies under it is offered.
  parentField(fields) {
    const objects = () => this.document?.objects ?? {};
    const picker = new ObjectPicker({ objects, allowed: (id) => !isWithin(objects(), id, this.objectId), label: "親", id: "inspector-parent" });
    const wrap = h("div", { class: "field", dataset: { field: "parent" } }, h("label", { for: "inspector-parent" }, "親"), picker.element);
    this.track(fields, {
      control: picker.input, wrap, label: "親",
      of: (object) => (objects()[object.parent_id] ? objectLabel(objects(), object.parent_id) : ""),
      operation: (_, text) => {
        const parent = objectNamed(objects(), text);
        return parent && !isWithin(objects(), parent, this.objectId) ? moveOperations(objects(), this.objectId, parent, "inside") : null;
      },
    });
    return wrap;
  }

  vector(fields, label, part) {
    const wrap = h("div", { class: "field vector", dataset: { field: part } }, h("label", {}, label));
    const inputs = [0, 1, 2].map((axis) => h("input", { type: "number", step: "any", "aria-label": `${label} ${"XYZ"[axis]}`, dataset: { axis: "xyz"[axis] } }));
    wrap.append(...inputs);
    inputs.forEach((control, axis) => this.track(fields, {
      control, wrap, label,
      of: (object) => String(round(transformOf(object)[part][axis])),
      operation: (object) => {
        const values = typedNumbers(inputs);
        return values && { type: "object.set_transform", transform: transformWith(object, part, values) };
      },
    }));
    return wrap;
  }

  sceneField(fields, scenes) {
    const control = h("select", { "aria-label": "シーン" }, h("option", { value: "" }, "すべてのシーン共通"),
      scenes.map(([sceneId, scene]) => h("option", { value: sceneId }, scene?.title ?? sceneId)));
    const wrap = h("div", { class: "field" }, h("label", {}, "シーン"), control);
    const titles = new Map(scenes.map(([sceneId, scene]) => [sceneId, scene?.title ?? sceneId]));
    this.track(fields, {
      control, wrap, label: "シーン",
      of: (object) => (titles.has(object.scene_id) ? object.scene_id : ""),
      operation: (_, sceneId) => ({ type: "object.set_scene", scene_id: sceneId || null }),
      describe: (sceneId) => titles.get(sceneId) ?? "すべてのシーン共通",
    });
    return wrap;
  }

  componentSection(kind, form, fields) {
    const valueIn = (object) => componentsOf(object)[kind];
    const set = (value) => ({ type: "object.set_component", component: kind, value });
    const section = h("section", { class: "component", dataset: { component: kind } },
      h("h4", {}, form.label, button("", () => this.onEdit([{ target_object_id: this.objectId, ...set(null) }], [this.objectId], { what: `${form.label}を削除` }),
        { iconName: "Trash2", quiet: true, title: `${form.label}を外す` })));
    for (const [path, label, field] of form.fields) section.append(this.field(fields, kind, path, label, field, valueIn, set));
    const raw = h("textarea", { class: "raw", rows: "4", spellcheck: "false", "aria-label": `${form.label} JSON` });
    const details = h("details", {}, h("summary", {}, "JSON"), raw);
    const json = this.track(fields, {
      control: raw, wrap: details, label: form.label, applyOnChange: false,
      of: (object) => JSON.stringify(valueIn(object) ?? null, null, 1),
      operation: (_, text) => {
        try {
          raw.classList.remove("invalid");
          return set(JSON.parse(text));
        } catch (_) {
          raw.classList.add("invalid");
          return null;
        }
      },
    });
    details.append(button("適用", () => json.commit(), { quiet: true }));
    section.append(details);
    return section;
  }

  // One field of a component form; its edit sets the component as it stands with this value.
  field(fields, kind, path, label, field, valueIn, set) {
    const name = `${kind}.${path}`;
    const current = (object) => getPath(valueIn(object), path);
    const operation = (toValue) => (object, text) => {
      const value = toValue(text);
      return value === null ? null : set(setPath(valueIn(object), path, value));
    };
    const wrap = (...control) => h("div", { class: "field", dataset: { field: name } }, h("label", {}, label), ...control);
    const single = (control, of, toValue, describe) => {
      const element = wrap(control);
      this.track(fields, { control, wrap: element, label, of, operation: operation(toValue), describe });
      return element;
    };
    const asText = (text) => text;
    switch (field.type) {
      case "choice": {
        const labelOf = (v) => (path === "audience.scope" ? audienceLabels[v] : v);
        const control = h("select", { "aria-label": label }, h("option", { value: "", disabled: true }, "—"), field.values.map((v) => h("option", { value: v }, labelOf(v))));
        return single(control, (object) => (field.values.includes(current(object)) ? current(object) : ""), (text) => text || null, (text) => (text ? labelOf(text) : "—"));
      }
      case "flag":
        return single(h("input", { type: "checkbox", "aria-label": label }), (object) => String(current(object) === true), (text) => text === "true", (text) => (text === "true" ? "オン" : "オフ"));
      case "color": {
        const colorOf = (object) => (/^#[0-9a-fA-F]{6}$/.test(current(object) ?? "") ? current(object).toLowerCase() : "#b0b0b0");
        return single(h("input", { type: "color", "aria-label": label }), colorOf, asText);
      }
      case "number":
        return single(h("input", { type: "number", "aria-label": label, min: String(field.min), max: String(field.max), step: field.step }),
          (object) => (typeof current(object) === "number" ? String(current(object)) : ""), typedNumber);
      case "triple": {
        const element = h("div", { class: "field vector", dataset: { field: name } }, h("label", {}, label));
        const inputs = [0, 1, 2].map((axis) => h("input", { type: "number", step: "any", min: String(field.min), max: String(field.max), "aria-label": `${label} ${"XYZ"[axis]}` }));
        element.append(...inputs);
        const valuesOf = (object) => (Array.isArray(current(object)) && current(object).length === 3 ? current(object) : [1, 1, 1]);
        inputs.forEach((control, axis) => this.track(fields, { control, wrap: element, label, of: (object) => String(valuesOf(object)[axis]), operation: operation(() => typedNumbers(inputs)) }));
        return element;
      }
      case "text":
        return single(h("textarea", { rows: "3", maxlength: String(field.max), "aria-label": label }), (object) => current(object) ?? "", asText);
      case "asset": {
        const assets = Object.values(this.assets() ?? {}).filter((a) => field.kinds.includes(a.kind));
        const control = h("select", { "aria-label": label }, h("option", { value: "", disabled: true }, "素材を選ぶ"),
          assets.map((a) => h("option", { value: a.id, disabled: a.can_use === false ? true : null }, a.name ?? a.id)));
        const names = new Map(assets.map((a) => [a.id, a.name ?? a.id]));
        return single(control, (object) => (names.has(current(object)) ? current(object) : ""), (text) => text || null, (text) => names.get(text) ?? "素材を選ぶ");
      }
      default:
        return wrap(h("span", {}, JSON.stringify(getPath(valueIn(this.object), path))));
    }
  }

  addComponent() {
    const missing = Object.entries(componentForms).filter(([kind]) => !(kind in componentsOf(this.object)));
    if (!missing.length) return h("div", { class: "add-component", hidden: true });
    return h("div", { class: "field add-component" },
      h("select", { "aria-label": "コンポーネントを追加", onchange: (event) => {
        const kind = event.target.value;
        event.target.value = "";
        if (kind) this.onEdit([{ target_object_id: this.objectId, type: "object.set_component", component: kind, value: componentDefaults[kind] }], [this.objectId], { what: `${componentForms[kind].label}を追加` });
      } }, h("option", { value: "", selected: "selected" }, "コンポーネントを追加…"), missing.map(([kind, form]) => h("option", { value: kind }, form.label))));
  }
}
