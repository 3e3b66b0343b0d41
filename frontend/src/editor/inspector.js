// The inspector of the selected object: its name, its transform as numbers, its scene, and a
// form for each component kind a world document carries. The ranges on the fields are there
// to guide the hand; the native side judges every value, and a refused one is shown with its
// message while the field returns to the stored value.
import { THREE } from "../scene/index.js";
import { button, h } from "../ui/dom.js";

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
const audienceLabels = { all: "全員", gm: "GMだけ", owner: "持ち主だけ", participants: "指定した参加者" };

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

export class Inspector {
  constructor({ onEdit, assets }) {
    this.onEdit = onEdit;
    this.assets = assets; // () => asset views by id
    this.element = h("div", { class: "inspector", "aria-label": "インスペクタ" });
  }

  show(document, selection) {
    const objects = (document && document.objects) || {};
    const id = selection.length === 1 ? selection[0] : null;
    const object = id ? objects[id] : null;
    if (!object) {
      this.element.replaceChildren(h("p", { class: "empty" }, selection.length > 1 ? `${selection.length}個のオブジェクトを選択中` : "オブジェクトを選択してください。"));
      return;
    }
    const edit = (operation) => this.onEdit([{ target_object_id: id, ...operation }], [id]);
    const t = object.transform ?? {};
    const position = t.position ?? [0, 0, 0];
    const scale = t.scale ?? [1, 1, 1];
    const q = t.rotation ?? [0, 0, 0, 1];
    const euler = new THREE.Euler().setFromQuaternion(new THREE.Quaternion(q[0], q[1], q[2], q[3]));
    const degrees = [euler.x, euler.y, euler.z].map((r) => round(THREE.MathUtils.radToDeg(r)));
    const sendTransform = (part, values) => {
      const next = { position: [...position], rotation: [...q], scale: [...scale], ...structuredClone(t) };
      if (part === "rotation") {
        const e = new THREE.Euler(...values.map((d) => THREE.MathUtils.degToRad(d)));
        next.rotation = new THREE.Quaternion().setFromEuler(e).toArray().map(round);
      } else {
        next[part] = values;
      }
      edit({ type: "object.set_transform", transform: next });
    };
    const vector = (label, part, values) =>
      h("div", { class: "field vector", dataset: { field: part } }, h("label", {}, label),
        ...values.map((value, axis) => h("input", {
          type: "number", step: "any", value: String(round(value)), "aria-label": `${label} ${"XYZ"[axis]}`, dataset: { axis: "xyz"[axis] },
          onchange: (event) => {
            const row = event.target.parentElement.querySelectorAll("input");
            const next = [...row].map((input) => Number(input.value));
            if (next.every(Number.isFinite)) sendTransform(part, next);
          },
        })));
    const scenes = Object.entries(document.scene_presets ?? {});
    const components = object.components && typeof object.components === "object" ? object.components : {};
    this.element.replaceChildren(
      h("div", { class: "field" }, h("label", { for: "inspector-name" }, "名前"),
        h("input", { id: "inspector-name", type: "text", maxlength: "120", value: object.name ?? "",
          onchange: (event) => edit({ type: "object.rename", name: event.target.value }) })),
      h("p", { class: "meta" }, `${object.kind ?? "?"} · ${id}`),
      h("h4", {}, "位置・回転・拡大"),
      vector("位置", "position", position),
      vector("回転(度)", "rotation", degrees),
      vector("拡大", "scale", scale),
      scenes.length ? h("div", { class: "field" }, h("label", {}, "シーン"),
        h("select", { "aria-label": "シーン", onchange: (event) => edit({ type: "object.set_scene", scene_id: event.target.value || null }) },
          h("option", { value: "" }, "すべてのシーン共通"),
          scenes.map(([sceneId, scene]) => h("option", { value: sceneId, selected: object.scene_id === sceneId ? "selected" : null }, scene?.title ?? sceneId)))) : null,
      ...Object.entries(componentForms).filter(([kind]) => kind in components).map(([kind, form]) => this.componentSection(kind, form, components[kind], edit)),
      ...Object.keys(components).filter((kind) => !(kind in componentForms)).map((kind) => this.componentSection(kind, { label: kind, fields: [] }, components[kind], edit)),
      this.addComponent(components, edit),
    );
  }

  componentSection(kind, form, value, edit) {
    const set = (next) => edit({ type: "object.set_component", component: kind, value: next });
    const fields = form.fields.map(([path, label, field]) => this.field(kind, path, label, field, getPath(value, path), (next) => set(setPath(value, path, next))));
    const raw = h("textarea", { class: "raw", rows: "4", spellcheck: "false", "aria-label": `${form.label} JSON` }, JSON.stringify(value ?? null, null, 1));
    return h("section", { class: "component", dataset: { component: kind } },
      h("h4", {}, form.label, button("", () => set(null), { iconName: "Trash2", quiet: true, title: `${form.label}を外す` })),
      ...fields,
      h("details", {}, h("summary", {}, "JSON"), raw, button("適用", () => {
        let parsed;
        try {
          parsed = JSON.parse(raw.value);
        } catch (_) {
          raw.classList.add("invalid");
          return;
        }
        set(parsed);
      }, { quiet: true })));
  }

  field(kind, path, label, field, current, commit) {
    const name = `${kind}.${path}`;
    const wrap = (...control) => h("div", { class: "field", dataset: { field: name } }, h("label", {}, label), ...control);
    switch (field.type) {
      case "choice":
        return wrap(h("select", { "aria-label": label, onchange: (event) => commit(event.target.value) },
          current === undefined ? h("option", { value: "", selected: "selected", disabled: true }, "—") : null,
          field.values.map((v) => h("option", { value: v, selected: current === v ? "selected" : null }, path === "audience.scope" ? audienceLabels[v] : v))));
      case "flag":
        return wrap(h("input", { type: "checkbox", "aria-label": label, checked: current === true, onchange: (event) => commit(event.target.checked) }));
      case "color":
        return wrap(h("input", { type: "color", "aria-label": label, value: /^#[0-9a-fA-F]{6}$/.test(current ?? "") ? current.toLowerCase() : "#b0b0b0", onchange: (event) => commit(event.target.value) }));
      case "number":
        return wrap(h("input", { type: "number", "aria-label": label, min: String(field.min), max: String(field.max), step: field.step, value: typeof current === "number" ? String(current) : "",
          onchange: (event) => event.target.value !== "" && commit(Number(event.target.value)) }));
      case "triple": {
        const values = Array.isArray(current) && current.length === 3 ? current : [1, 1, 1];
        return h("div", { class: "field vector", dataset: { field: name } }, h("label", {}, label),
          ...values.map((value, axis) => h("input", { type: "number", step: "any", min: String(field.min), max: String(field.max), value: String(value), "aria-label": `${label} ${"XYZ"[axis]}`,
            onchange: (event) => commit([...event.target.parentElement.querySelectorAll("input")].map((input) => Number(input.value))) })));
      }
      case "text":
        return wrap(h("textarea", { rows: "3", maxlength: String(field.max), "aria-label": label, onchange: (event) => commit(event.target.value) }, current ?? ""));
      case "asset": {
        const assets = Object.values(this.assets() ?? {}).filter((a) => field.kinds.includes(a.kind));
        return wrap(h("select", { "aria-label": label, onchange: (event) => commit(event.target.value) },
          h("option", { value: "", disabled: true, selected: current ? null : "selected" }, "素材を選ぶ"),
          assets.map((a) => h("option", { value: a.id, selected: a.id === current ? "selected" : null, disabled: a.can_use === false ? true : null }, a.name ?? a.id))));
      }
      default:
        return wrap(h("span", {}, JSON.stringify(current)));
    }
  }

  addComponent(components, edit) {
    const missing = Object.entries(componentForms).filter(([kind]) => !(kind in components));
    if (!missing.length) return null;
    const defaults = {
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
    return h("div", { class: "field add-component" },
      h("select", { "aria-label": "コンポーネントを追加", onchange: (event) => {
        const kind = event.target.value;
        if (kind) edit({ type: "object.set_component", component: kind, value: defaults[kind] });
      } }, h("option", { value: "", selected: "selected" }, "コンポーネントを追加…"), missing.map(([kind, form]) => h("option", { value: kind }, form.label))));
  }
}
