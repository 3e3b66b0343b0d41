// The actions of a gimmick, in order, and the steps of a timeline: each action's kind, and
// its fields as the document schema declares them for that kind, with the objects, scenes,
// spawn points, cut-ins and assets it names picked from the world. A new action starts from
// values the world already holds (the scene shown, an object of it), so that it is whole when
// it is stored; the rules judge the rest and their refusal is shown.
import { componentForms } from "../editor/inspector.js";
import { button, h } from "../ui/dom.js";
import { choice, colorInput, entityOptions, entityPicker, field, flag, numberInput, scalarInput, textInput, vector3 } from "./form.js";

export const actionLabels = {
  "object.set_transform": "物体を動かす",
  "object.animate_transform": "物体を滑らかに動かす",
  "object.set_visible": "物体の表示を切り替える",
  "object.set_collision": "物体の衝突を変える",
  "object.set_physics": "物体の物理を変える",
  "object.set_material": "物体の見た目を変える",
  "object.spawn": "物体を複製して出す",
  "object.despawn": "物体を消す",
  "object.attach": "物体を別の物体に付ける",
  "object.detach": "物体を外す",
  "item.reclaim": "アイテムを回収する",
  "player.teleport": "参加者を移動する",
  "state.set": "状態を設定する",
  "state.increment": "状態に足す",
  "audio.play": "音を鳴らす",
  "audio.stop": "音を止める",
  "audio.set_volume": "音量を変える",
  "scene.activate": "シーンを切り替える",
  "effect.play": "エフェクトを再生する",
  "effect.stop": "エフェクトを止める",
  "animation.play": "アニメーションを再生する",
  "animation.stop": "アニメーションを止める",
  "presentation.show": "演出を表示する",
  "presentation.hide": "演出を消す",
  "dice.request": "ダイスを振る",
  "event.emit": "イベントを発行する",
  "timeline.start": "タイムラインを始める",
  "timeline.stop": "タイムラインを止める",
};

const fieldLabels = {
  target_object_id: "対象の物体", template_object_id: "複製元の物体", parent_id: "親の物体", scene_id: "シーン",
  spawn_object_id: "出現地点", transform: "位置・回転・大きさ", visible: "表示する", scope: "範囲", key: "状態の名前",
  value: "値", asset_id: "素材", channel: "チャンネル", volume: "音量", loop: "繰り返す", fade_ms: "フェード（ミリ秒）",
  duration_ms: "長さ（ミリ秒）", easing: "動き方", text: "文", title: "見出し", subtitle: "副題", body: "本文", cutin_id: "カットイン",
  image_asset_id: "画像", audio_asset_id: "音", fade_in_ms: "フェードイン（ミリ秒）", fade_out_ms: "フェードアウト（ミリ秒）",
  opacity: "不透明度", persistent: "消すまで表示する", one_shot: "一度だけ表示する", command: "ダイス", channel_id: "チャットのチャンネル",
  label: "ラベル", secret: "秘密にする", id: "識別名", reset: "シーンを最初の状態に戻す", skip_audio: "今の音を続ける",
  move_participants: "参加者を出現地点へ動かす", position: "位置", rotation: "向き（度）", fade: "暗転する", force_release: "持っている人から離す",
  order: "順番", physics: "物理", collision: "衝突", material: "見た目", clip: "クリップ名", kind: "種類", preset: "種類",
  scale: "大きさ", audience: "見られる人", event: "イベント", steps: "ステップ", name: "名前", character_id: "キャラクター",
  expression_id: "表情", sync_with_previous_effect: "前のエフェクトに合わせる", kind_: "種類",
};
// Members the form leaves as they are: participants are known only in a running session, and
// an effect's own parameters belong to its package.
const notOffered = new Set(["participant_ids", "participant_id", "parameters", "system_id", "expression_id", "character_id"]);
// Members a kind shares with another in its record but does not use itself.
const unusedBy = { "object.set_transform": new Set(["duration_ms", "easing", "scope", "scene_id"]) };
// The rules' ranges that the schema does not carry: a playback or animation lasts 1 ms to 24 hours;
// a timeline step falls within 24 hours of its start; volumes go from 0 to 1.
const day = 86400000;
const ranges = { duration_ms: { min: 1, max: day }, at_ms: { min: 0, max: day }, volume: { min: 0, max: 1 }, opacity: { min: 0, max: 1 } };
const assetKinds = { "audio.play": ["audio"], "effect.play": ["effect"], "animation.play": ["model", "avatar_motion"], image_asset_id: ["image"], audio_asset_id: ["audio"] };
const channelLabels = { bgm1: "BGM 1", bgm2: "BGM 2", environment: "環境音", se: "効果音" };
const scopeLabels = { session: "セッション", scene: "シーン" };
const audienceLabels = { all: "全員", gm: "GMだけ", owner: "持ち主だけ" };

const round = (n) => Math.round(n * 10000) / 10000;
const toRadians = (d) => (d * Math.PI) / 180;
// Degrees about X, Y and Z (applied in that order) as a unit quaternion, and back.
export const quaternionOf = ([x, y, z]) => {
  const [c1, c2, c3] = [Math.cos(toRadians(x) / 2), Math.cos(toRadians(y) / 2), Math.cos(toRadians(z) / 2)];
  const [s1, s2, s3] = [Math.sin(toRadians(x) / 2), Math.sin(toRadians(y) / 2), Math.sin(toRadians(z) / 2)];
  return [s1 * c2 * c3 + c1 * s2 * s3, c1 * s2 * c3 - s1 * c2 * s3, c1 * c2 * s3 + s1 * s2 * c3, c1 * c2 * c3 - s1 * s2 * s3].map(round);
};
export const degreesOf = (q) => {
  const [x, y, z, w] = Array.isArray(q) && q.length === 4 ? q : [0, 0, 0, 1];
  const m11 = 1 - 2 * (y * y + z * z), m12 = 2 * (x * y - z * w), m13 = 2 * (x * z + y * w);
  const m22 = 1 - 2 * (x * x + z * z), m23 = 2 * (y * z - x * w), m32 = 2 * (y * z + x * w), m33 = 1 - 2 * (x * x + y * y);
  const ey = Math.asin(Math.max(-1, Math.min(1, m13)));
  const [ex, ez] = Math.abs(m13) < 0.9999999 ? [Math.atan2(-m23, m33), Math.atan2(-m12, m11)] : [Math.atan2(m32, m22), 0];
  return [ex, ey, ez].map((r) => round((r * 180) / Math.PI));
};

const identity = { position: [0, 0, 0], rotation: [0, 0, 0, 1], scale: [1, 1, 1] };

export class ActionForms {
  // `world`: { document, assets, sceneId, kinds (the schema's action kinds), keysList, channels, scopes, audiences }.
  constructor(world) {
    this.world = world;
  }

  objectsOfScene() {
    const { document, sceneId } = this.world;
    const objects = document?.objects ?? {};
    return entityOptions(document, "objects").map(([id]) => id).filter((id) => !sceneId || !objects[id]?.scene_id || objects[id].scene_id === sceneId);
  }

  // A whole action of `type`, its required members filled from the world.
  newAction(type) {
    const { document, sceneId, assets } = this.world;
    const action = { type };
    const kind = this.world.kinds[type] ?? { fields: {}, required: [] };
    const firstObject = this.objectsOfScene()[0] ?? "";
    const assetOf = (kinds) => Object.entries(assets ?? {}).find(([, a]) => kinds.includes(a?.kind))?.[0] ?? "";
    for (const name of kind.required) {
      if (name === "type") continue;
      if (name === "target_object_id" || name === "template_object_id") action[name] = firstObject;
      else if (name === "parent_id") action[name] = document?.root_object_id ?? "";
      else if (name === "transform") action[name] = structuredClone(document?.objects?.[firstObject]?.transform ?? identity);
      else if (name === "scene_id") action[name] = sceneId ?? "";
      else if (name === "scope") action[name] = "session";
      else if (name === "key") action[name] = this.world.keys[0] ?? "state";
      else if (name === "value") action[name] = type === "state.increment" ? 1 : true;
      else if (name === "asset_id") action[name] = assetOf(assetKinds[type] ?? ["audio"]);
      else if (name === "volume") action[name] = 1;
      else if (name === "position") action[name] = [0, 0, 0];
      else if (name === "id") action[name] = "";
      else if (name === "event") action[name] = { type: "custom.event" };
      else if (name === "steps") action[name] = [{ at_ms: 0, action: this.newAction("state.set") }];
      else if (name === "visible") action[name] = false;
    }
    if (type === "object.animate_transform") action.duration_ms = 1000;
    if (type === "object.set_visible") action.visible = false;
    return action;
  }

  // The form of one action; `commit` takes the whole new action.
  form(action, commit, where, { inTimeline = false } = {}) {
    const type = action?.type;
    const kind = this.world.kinds[type];
    const types = Object.keys(this.world.kinds).filter((t) => !inTimeline || (t !== "timeline.start" && t !== "timeline.stop"));
    const head = field("動作", choice({ label: "動作の種類", name: `${where}.type`, value: type, options: types.map((t) => [t, actionLabels[t] ?? t]),
      onCommit: (next) => next !== type && commit(this.newAction(next)) }));
    if (!kind) return h("div", { class: "action-fields" }, head);
    const set = (name, value) => {
      const next = { ...action };
      if (value === undefined || value === null) delete next[name];
      else next[name] = value;
      commit(next);
    };
    const rows = Object.entries(kind.fields).filter(([name]) => name !== "type" && !notOffered.has(name) && !unusedBy[type]?.has(name))
      .map(([name, property]) => this.fieldOf(action, name, property, kind.required.includes(name), (value) => set(name, value), `${where}.${name}`))
      .filter(Boolean);
    return h("div", { class: "action-fields", dataset: { type } }, head, ...rows);
  }

  fieldOf(action, name, property, required, commit, where) {
    const { document, assets, sceneId } = this.world;
    const label = fieldLabels[name] ?? name;
    const value = action[name];
    const empty = required ? undefined : "（指定しない）";
    const prop = this.world.schema.resolve(property);
    const types = Array.isArray(prop.type) ? prop.type : [prop.type];
    const optionalEmpty = (options) => choice({ label, name: where, value: value ?? null, empty: required ? "（選ぶ）" : "（指定しない）", options, onCommit: (v) => commit(v ?? undefined) });
    switch (name) {
      case "target_object_id": case "template_object_id":
        return field(label, entityPicker({ label, kind: "objects", document, name: where, value: value ?? null, empty: required ? "（選ぶ）" : "（指定しない）", onCommit: (v) => commit(v ?? (required ? "" : undefined)) }));
      case "parent_id":
        return field(label, entityPicker({ label, kind: "parents", document, name: where, value: value ?? null, empty: required ? "（選ぶ）" : "（ワールドの一番上）", onCommit: (v) => commit(v ?? (required ? "" : undefined)) }));
      case "scene_id":
        return field(label, entityPicker({ label, kind: "scenes", document, name: where, value: value ?? null, empty: required ? "（選ぶ）" : "（このシーン）", onCommit: (v) => commit(v ?? (required ? "" : undefined)) }));
      case "spawn_object_id":
        return field(label, entityPicker({ label, kind: "spawns", document, sceneId: action.scene_id ?? sceneId, name: where, value: value ?? null, empty: "（シーンの最初の出現地点）", onCommit: (v) => commit(v ?? undefined) }));
      case "cutin_id":
        return field(label, entityPicker({ label, kind: "cutins", document, name: where, value: value ?? null, empty: empty ?? "（選ぶ）", onCommit: (v) => commit(v ?? undefined) }));
      case "asset_id": case "image_asset_id": case "audio_asset_id":
        return field(label, entityPicker({ label, kind: "assets", assets, assetKinds: assetKinds[name] ?? assetKinds[action.type], name: where, value: value || null,
          empty: required ? "（選ぶ）" : "（指定しない）", onCommit: (v) => commit(v ?? (required ? "" : undefined)) }));
      case "channel":
        return field(label, optionalEmpty(this.world.channels.map((c) => [c, channelLabels[c] ?? c])));
      case "scope":
        return field(label, optionalEmpty(this.world.scopes.map((s) => [s, scopeLabels[s] ?? s])));
      case "audience":
        return field(label, choice({ label, name: where, value: value?.scope ?? null, empty: "（全員）", options: this.world.audiences.map((s) => [s, audienceLabels[s] ?? s]),
          onCommit: (scope) => commit(scope ? { scope } : undefined) }));
      case "key": {
        const input = textInput({ label, name: where, value: value ?? "", maxlength: 128, onCommit: (v) => commit(v) });
        input.setAttribute("list", this.world.keysList);
        return field(label, input);
      }
      case "value":
        return field(label, action.type === "state.increment"
          ? numberInput({ label: "足す数", name: where, value, onCommit: (v) => v !== undefined && commit(v) })
          : scalarInput({ label, name: where, value: value ?? true, onCommit: commit }));
      case "transform": return this.transformField(value, commit, where, label);
      case "position": return field(label, vector3({ label, name: where, value, onCommit: commit }));
      case "rotation": // a participant's facing: a turn about the vertical axis
        return field(label, numberInput({ label, name: where, value: Array.isArray(value) ? degreesOf(value)[1] : undefined, min: -360, max: 360,
          placeholder: "そのまま", onCommit: (deg) => commit(deg === undefined ? undefined : quaternionOf([0, deg, 0])) }));
      case "physics": case "collision": case "material": return this.componentField(name, value, commit, where);
      case "event": return field(label, textInput({ label: "発行するイベント（custom.…）", name: where, value: value?.type ?? "custom.", maxlength: 128,
        onCommit: (t) => commit({ ...(value && typeof value === "object" ? value : {}), type: t }) }));
      case "steps": return this.timelineField(Array.isArray(value) ? value : [], commit, where);
      case "body": return field(label, textInput({ label, name: where, value: value ?? "", rows: 3, onCommit: (v) => commit(v || undefined) }));
      default: break;
    }
    if (types.includes("boolean")) return field(label, flag({ label, name: where, checked: value === true, onCommit: (v) => commit(v ? true : required ? false : undefined) }));
    if (types.includes("integer") || types.includes("number")) {
      const bounds = { ...this.world.schema.bounds(property), ...(ranges[name] ?? {}) };
      return field(label, numberInput({ label, name: where, value, min: bounds.min, max: bounds.max, integer: types.includes("integer"),
        placeholder: required ? null : "既定", onCommit: (v) => commit(v) }));
    }
    if (types.includes("string")) return field(label, textInput({ label, name: where, value: value ?? "", maxlength: 2000, onCommit: (v) => commit(v === "" && !required ? undefined : v) }));
    return null;
  }

  transformField(value, commit, where, label) {
    const t = value && typeof value === "object" ? value : identity;
    const send = (part, next) => commit({ ...identity, ...t, [part]: next });
    return h("div", { class: "transform-field", "data-field": where }, h("h5", {}, label),
      field("位置", vector3({ label: `${label} 位置`, name: `${where}.position`, value: t.position, onCommit: (v) => send("position", v) })),
      field("回転（度）", vector3({ label: `${label} 回転`, name: `${where}.rotation`, value: degreesOf(t.rotation), onCommit: (v) => send("rotation", quaternionOf(v)) })),
      field("大きさ", vector3({ label: `${label} 大きさ`, name: `${where}.scale`, value: t.scale ?? [1, 1, 1], onCommit: (v) => send("scale", v) })));
  }

  // The component an action sets, with the fields the inspector offers for that component.
  componentField(name, value, commit, where) {
    const form = componentForms[name];
    const current = value && typeof value === "object" ? value : {};
    const get = (path) => path.split(".").reduce((at, key) => (at && typeof at === "object" ? at[key] : undefined), current);
    const put = (path, next) => {
      const copy = structuredClone(current);
      const keys = path.split(".");
      let at = copy;
      for (const key of keys.slice(0, -1)) at = at[key] = at[key] && typeof at[key] === "object" ? at[key] : {};
      at[keys[keys.length - 1]] = next;
      commit(copy);
    };
    const rows = (form?.fields ?? []).map(([path, label, spec]) => {
      const here = `${where}.${path}`;
      switch (spec.type) {
        case "choice": return field(label, choice({ label, name: here, value: get(path) ?? null, empty: "（指定しない）", options: spec.values.map((v) => [v, v]), onCommit: (v) => put(path, v ?? undefined) }));
        case "flag": return field(label, flag({ label, name: here, checked: get(path) === true, onCommit: (v) => put(path, v) }));
        case "color": return field(label, colorInput({ label, name: here, value: get(path), onCommit: (v) => put(path, v) }));
        case "number": return field(label, numberInput({ label, name: here, value: get(path), min: spec.min, max: spec.max, onCommit: (v) => put(path, v) }));
        case "triple": return field(label, vector3({ label, name: here, value: get(path) ?? [1, 1, 1], min: spec.min, max: spec.max, onCommit: (v) => put(path, v) }));
        default: return null;
      }
    }).filter(Boolean);
    return h("div", { class: "component-field", "data-field": where }, h("h5", {}, fieldLabels[name] ?? name), ...rows);
  }

  // A timeline's steps in time order, each an action at a time after the timeline starts.
  timelineField(steps, commit, where) {
    const setStep = (index, step) => {
      const next = steps.map((s) => structuredClone(s));
      if (step === undefined) next.splice(index, 1);
      else next[index] = step;
      next.sort((a, b) => (a.at_ms ?? 0) - (b.at_ms ?? 0));
      commit(next);
    };
    const last = steps[steps.length - 1]?.at_ms ?? 0;
    return h("div", { class: "timeline-field", "data-field": where }, h("h5", {}, "ステップ（始まってからの時刻順）"),
      h("ol", { class: "timeline-steps" }, steps.map((step, index) => h("li", { class: "timeline-step", dataset: { step: String(index) } },
        h("div", { class: "row" },
          field("時刻（ミリ秒）", numberInput({ label: "ステップの時刻（ミリ秒）", name: `${where}.${index}.at_ms`, value: step.at_ms ?? 0, integer: true, ...ranges.at_ms,
            onCommit: (v) => v !== undefined && setStep(index, { ...step, at_ms: v }) })),
          button("", () => setStep(index, undefined), { iconName: "Trash2", quiet: true, title: "このステップを外す", disabled: steps.length <= 1 })),
        this.form(step.action ?? {}, (action) => setStep(index, { ...step, action }), `${where}.${index}.action`, { inTimeline: true })))),
      button("ステップを足す", () => commit([...steps, { at_ms: Math.min(day, last + 1000), action: this.newAction("state.set") }]),
        { iconName: "Plus", quiet: true, disabled: steps.length >= 128 }));
  }
}
