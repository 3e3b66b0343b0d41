// The condition tree of a gimmick: groups (all, any, not) holding further conditions, and
// leaves that compare a state, the event, an object or a participant with a value, or ask a Lua
// predicate. The form edits a copy of the tree and hands the whole new tree to `commit`.
import { button, h } from "../ui/dom.js";
import { choice, entityLink, entityPicker, field, scalarInput, textInput } from "./form.js";

export const conditionKinds = {
  all: "すべてを満たす",
  any: "どれかを満たす",
  not: "満たさない",
  "state.compare": "状態を比べる",
  "event.match": "イベントの値を比べる",
  "dice.result": "ダイスの結果を比べる",
  "object.state": "物体の値を比べる",
  "character.owner": "キャラクターの持ち主",
  "participant.role": "参加者の役割",
  "lua.predicate": "Luaの判定",
};
const operators = [["eq", "＝ 等しい"], ["ne", "≠ 等しくない"], ["gt", "＞ より大きい"], ["gte", "≧ 以上"], ["lt", "＜ より小さい"], ["lte", "≦ 以下"]];
const stateScopes = [["session", "セッション"], ["scene", "シーン"], ["event", "イベント"]];
const roles = [["gm", "GM"], ["pl", "プレイヤー"], ["spectator", "見学"]];

export const kindOfCondition = (node) => {
  if (!node || typeof node !== "object") return null;
  if ("all" in node) return "all";
  if ("any" in node) return "any";
  if ("not" in node) return "not";
  return typeof node.type === "string" ? node.type : "state.compare";
};

// A new condition of a kind, with the first state key and the first script the world has.
export const newCondition = (kind, document) => {
  const keys = knownStateKeys(document);
  switch (kind) {
    case "all": case "any": return { [kind]: [] };
    case "not": return { not: newCondition("state.compare", document) };
    case "state.compare": return { type: "state.compare", scope: "session", key: keys[0] ?? "", op: "eq", value: true };
    case "event.match": return { type: "event.match", path: "payload", op: "eq", value: true };
    case "dice.result": return { type: "dice.result", path: "total", op: "gte", value: 10 };
    case "object.state": return { type: "object.state", object_id: "", path: "components.visibility.render_enabled", op: "eq", value: true };
    case "character.owner": return { type: "character.owner", character_id: "", value: true };
    case "participant.role": return { type: "participant.role", value: "gm" };
    case "lua.predicate": return { type: "lua.predicate", script_id: Object.keys(document?.lua_scripts ?? {})[0] ?? "" };
    default: return null;
  }
};

// The scripts that the tree's Lua predicates ask, each once.
export const predicateScripts = (node) => {
  const found = new Set();
  const walk = (at) => {
    if (!at || typeof at !== "object") return;
    if (at.type === "lua.predicate" && typeof at.script_id === "string" && at.script_id) found.add(at.script_id);
    for (const child of [...(Array.isArray(at.all) ? at.all : []), ...(Array.isArray(at.any) ? at.any : []), at.not]) walk(child);
  };
  walk(node);
  return found;
};

// The state keys the world names: in its gimmicks' state actions and conditions and its scenes' states.
export const knownStateKeys = (document) => {
  const keys = new Set();
  const walk = (value) => {
    if (Array.isArray(value)) value.forEach(walk);
    else if (value && typeof value === "object") {
      if ((value.type === "state.set" || value.type === "state.increment" || value.type === "state.compare") && typeof value.key === "string" && value.key) keys.add(value.key);
      Object.values(value).forEach(walk);
    }
  };
  walk(document?.automations);
  for (const scene of Object.values(document?.scene_presets ?? {}))
    if (scene?.variables && typeof scene.variables === "object") Object.keys(scene.variables).forEach((k) => keys.add(k));
  return [...keys].sort();
};

// `path` addresses a node of the tree: [] the root, then "all"/"any" indexes and "not".
const at = (tree, path) => path.reduce((node, step) => node?.[step], tree);
const replaced = (tree, path, next) => {
  if (path.length === 0) return next;
  const copy = structuredClone(tree);
  const parent = at(copy, path.slice(0, -1));
  const last = path[path.length - 1];
  if (Array.isArray(parent) && next === undefined) parent.splice(last, 1);
  else parent[last] = next;
  return copy;
};

export class ConditionForm {
  // `context`: { document, keysList (the datalist id of the known keys) }.
  constructor({ tree, document, keysList, commit }) {
    this.tree = tree ?? null;
    this.document = document;
    this.keysList = keysList;
    this.commit = commit;
    this.element = h("div", { class: "condition-tree", id: "gimmick-condition" },
      this.tree ? this.node(this.tree, [], 0) : h("div", { class: "row" }, h("span", { class: "meta" }, "条件なし（いつでも動きます）"),
        this.kindPicker("条件を足す", null, (kind) => this.commit(newCondition(kind, this.document)), "condition-root-add")));
  }

  set(path, next) {
    this.commit(replaced(this.tree, path, next));
  }

  kindPicker(label, value, onCommit, name) {
    return choice({ label, value, name, empty: value ? undefined : `（${label}）`, onCommit: (kind) => kind && onCommit(kind),
      options: Object.entries(conditionKinds) });
  }

  node(node, path, depth) {
    const kind = kindOfCondition(node);
    const where = path.join(".") || "root";
    const head = h("div", { class: "row condition-head" },
      this.kindPicker("条件の種類", kind, (next) => next !== kind && this.set(path, newCondition(next, this.document)), `condition.${where}.kind`),
      button("", () => this.set(path, path.length === 0 ? null : undefined), { iconName: "Trash2", quiet: true, title: "この条件を外す" }));
    const box = h("div", { class: "condition-node", dataset: { path: where, kind } }, head);
    if (kind === "all" || kind === "any") {
      const list = Array.isArray(node[kind]) ? node[kind] : [];
      box.append(h("div", { class: "condition-children" },
        ...list.map((child, index) => this.node(child, [...path, kind, index], depth + 1)),
        this.kindPicker("条件を足す", null, (childKind) => this.set([...path, kind], [...list, newCondition(childKind, this.document)]), `condition.${where}.add`)));
    } else if (kind === "not") {
      box.append(h("div", { class: "condition-children" }, node.not ? this.node(node.not, [...path, "not"], depth + 1)
        : this.kindPicker("条件を足す", null, (childKind) => this.set([...path, "not"], newCondition(childKind, this.document)), `condition.${where}.add`)));
    } else {
      box.append(...this.leaf(node, kind, path, where));
    }
    return box;
  }

  leaf(node, kind, path, where) {
    const change = (key, value) => {
      const next = { ...node };
      if (value === undefined) delete next[key];
      else next[key] = value;
      this.set(path, next);
    };
    const compare = () => [
      field("比べ方", choice({ label: "比べ方", name: `condition.${where}.op`, value: typeof node.op === "string" ? node.op : "eq", options: operators, onCommit: (op) => change("op", op) })),
      field("値", scalarInput({ label: "比べる値", name: `condition.${where}.value`, value: node.value ?? true, onCommit: (v) => change("value", v) })),
    ];
    const path_ = (label) => field(label, textInput({ label, name: `condition.${where}.path`, value: node.path ?? "", maxlength: 256, onCommit: (v) => change("path", v) }));
    switch (kind) {
      case "state.compare": {
        const key = textInput({ label: "状態の名前", name: `condition.${where}.key`, value: node.key ?? "", maxlength: 256, onCommit: (v) => change("key", v) });
        key.setAttribute("list", this.keysList);
        return [field("範囲", choice({ label: "状態の範囲", name: `condition.${where}.scope`, value: typeof node.scope === "string" ? node.scope : "session", options: stateScopes, onCommit: (v) => change("scope", v) })),
          field("状態", key), ...compare()];
      }
      case "event.match": return [path_("イベントの項目（payload.label など）"), ...compare()];
      case "dice.result": return [path_("結果の項目（total など）"), ...compare()];
      case "object.state": return [
        field("物体", entityPicker({ label: "比べる物体", kind: "objects", name: `condition.${where}.object`, document: this.document, value: node.object_id || null, onCommit: (v) => change("object_id", v ?? "") })),
        path_("物体の項目（components.… など）"), ...compare()];
      case "character.owner": return [
        field("キャラクター", entityPicker({ label: "キャラクター", kind: "characters", name: `condition.${where}.character`, document: this.document, value: node.character_id || null, onCommit: (v) => change("character_id", v ?? "") })),
        field("持ち主なら", choice({ label: "持ち主のとき", value: node.value === false ? "false" : "true", options: [["true", "満たす"], ["false", "満たさない"]], onCommit: (v) => change("value", v === "true") }))];
      case "participant.role": return [field("役割", choice({ label: "参加者の役割", name: `condition.${where}.role`, value: node.value ?? "gm", options: roles, onCommit: (v) => change("value", v) }))];
      case "lua.predicate": return [field("スクリプト", h("span", { class: "row" },
        entityPicker({ label: "判定に使うスクリプト", kind: "scripts", name: `condition.${where}.script`, document: this.document, value: node.script_id || null, onCommit: (v) => change("script_id", v ?? "") }),
        entityLink({ collection: "lua_scripts", id: node.script_id && this.document?.lua_scripts?.[node.script_id] ? node.script_id : null, label: "スクリプトを開く" })))];
      default: return [h("p", { class: "meta" }, `この条件は表で編集できません: ${JSON.stringify(node)}`)];
    }
  }
}
