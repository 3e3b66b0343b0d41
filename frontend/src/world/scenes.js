// The scenes section: the world's scenes in their order (the first is where a session starts),
// made, renamed, moved, removed and opened in the editor, and the chosen scene's settings:
// who sees it, its surroundings and light, its panorama, the sound that starts with it and
// where people appear. Each change sends the whole scene entry as one draft command; what the
// rules refuse (a scene that objects or gimmicks still use, a value out of range) comes back
// as the native side's message.
import { askInPage, confirmInPage } from "../ui/confirm.js";
import { button, h } from "../ui/dom.js";
import { newEntryId, upsertOperation } from "./collection.js";
import { choice, colorInput, entityPicker, field, flag, numberInput, redrawKeepingInput, scalarInput, scenesInOrder, textInput } from "./form.js";
import { registerSection } from "./sections.js";

const channelLabels = { bgm1: "BGM 1", bgm2: "BGM 2", environment: "環境音", se: "効果音" };
const scopeLabels = { all: "全員", gm: "GMだけ", owner: "持ち主だけ", participants: "指定した参加者", everyone_except: "指定した参加者以外" };
// The environment's colours and strengths the views draw; the panorama's come with the schema.
const lighting = [
  ["background", "背景色", "color"],
  ["ambient_color", "環境光の色", "color"],
  ["ambient_intensity", "環境光の強さ", "number"],
  ["sun_intensity", "太陽光の強さ", "number"],
  ["ground_color", "地面の照り返しの色", "color"],
  ["fog_color", "霧の色", "color"],
  ["fog_density", "霧の濃さ", "number"],
];

class ScenesSection {
  constructor(context) {
    this.context = context;
    this.list = h("ul", { class: "scene-list", id: "scene-list" });
    this.form = h("div", { class: "scene-form", id: "scene-form" });
    this.element = h("div", { class: "section-columns scenes-section" },
      h("section", { class: "section-list" },
        h("h3", {}, "シーン", button("新しいシーン", () => this.create(), { iconName: "Plus", quiet: true, id: "scene-create" })),
        h("p", { class: "meta" }, "一番上のシーンから試遊とセッションが始まります。"),
        this.list),
      h("section", { class: "section-form" }, this.form));
    context.schema().then((schema) => {
      this.schema = schema;
      if (this.document) this.show(this.document, this.draft);
    }).catch((failure) => context.refusal.show(failure, "シーンの設定項目を読めません"));
  }

  scenes() {
    return scenesInOrder(this.document);
  }

  show(document, draft) {
    this.document = document;
    this.draft = draft;
    const scenes = this.scenes();
    const shown = this.context.sceneId();
    this.list.replaceChildren(...(scenes.length === 0 ? [h("li", { class: "empty" }, "シーンがありません。")] :
      scenes.map(([id, scene], index) => h("li", { class: id === shown ? "scene-row selected" : "scene-row", dataset: { sceneId: id } },
        h("button", { type: "button", class: "quiet scene-open", title: "このシーンを開く", onclick: () => this.context.showScene(id) },
          h("span", { class: "name" }, scene?.title || id), index === 0 ? h("span", { class: "badge" }, "最初") : null),
        h("span", { class: "actions" },
          button("", () => this.move(id, -1), { iconName: "ArrowUp", quiet: true, title: "上へ", disabled: index === 0 }),
          button("", () => this.move(id, 1), { iconName: "ArrowDown", quiet: true, title: "下へ", disabled: index === scenes.length - 1 }),
          index === 0 ? null : button("最初にする", () => this.makeInitial(id), { quiet: true, id: `scene-first-${id}` }),
          button("", () => this.rename(id), { iconName: "Pencil", quiet: true, title: "名前を変更" }),
          button("", () => this.remove(id), { iconName: "Trash2", quiet: true, danger: true, title: "削除" }))))));
    redrawKeepingInput(this.form, () => this.drawForm(shown));
  }

  entry(id) {
    return this.document?.scene_presets?.[id] ?? null;
  }
  // The scene entry with one of its members changed (undefined removes it).
  save(id, what, change) {
    const current = this.entry(id);
    if (!current) return null;
    const next = structuredClone(current);
    change(next);
    return this.context.act(what, () => this.context.edits.upsert("scene_presets", id, next));
  }
  setMember(next, key, value) {
    if (value === undefined || value === null || value === "") delete next[key];
    else next[key] = value;
  }

  async create() {
    const scenes = this.scenes();
    const title = await askInPage("新しいシーンの名前", `シーン${scenes.length + 1}`, "作成");
    if (title === null) return;
    const last = scenes[scenes.length - 1]?.[1];
    const order = (typeof last?.order === "number" ? last.order : 0) + 1;
    const id = newEntryId("scene");
    const made = await this.context.act("シーンを作", () => this.context.edits.upsert("scene_presets", id,
      { title, order, audience: { scope: "all" }, object_overrides: {} }), `シーン「${title}」を作りました。`);
    if (made) this.context.showScene(id);
  }

  async rename(id) {
    const title = await askInPage("シーンの新しい名前", this.entry(id)?.title ?? "", "変更");
    if (title === null) return;
    await this.save(id, "シーンの名前を変え", (next) => { next.title = title; });
  }

  // The scene moves one place; every scene whose place changes gets its index as its order.
  async move(id, step) {
    const ids = this.scenes().map(([sceneId]) => sceneId);
    const at = ids.indexOf(id);
    const to = at + step;
    if (at < 0 || to < 0 || to >= ids.length) return;
    ids.splice(at, 1);
    ids.splice(to, 0, id);
    const operations = [];
    const touched = [];
    ids.forEach((sceneId, order) => {
      const entry = this.entry(sceneId);
      if (entry?.order === order) return;
      operations.push(upsertOperation("scene_presets", sceneId, { ...entry, order }));
      touched.push(["scene_presets", sceneId]);
    });
    await this.context.act("シーンを並べ替え", () => this.context.edits.batch(operations, touched));
  }

  async makeInitial(id) {
    const first = this.scenes()[0]?.[0];
    await this.context.act("最初のシーンを変え", () => this.context.edits.batch([{ type: "document.set_initial_scene", scene_id: id }],
      [["scene_presets", id], ...(first ? [["scene_presets", first]] : [])]), `「${this.entry(id)?.title || id}」から始まるようにしました。`);
  }

  async remove(id) {
    const title = this.entry(id)?.title || id;
    if (!(await confirmInPage(`シーン「${title}」を削除しますか？（元に戻すで戻せます）`))) return;
    await this.context.act(`シーン「${title}」を削除`, () => this.context.edits.remove("scene_presets", id), `シーン「${title}」を削除しました。`);
  }

  drawForm(id) {
    const scene = id ? this.entry(id) : null;
    if (!scene || !this.schema) {
      this.form.replaceChildren(h("p", { class: "empty" }, scene ? "読み込んでいます…" : "シーンを選んでください。"));
      return;
    }
    const schema = this.schema;
    const environment = scene.environment && typeof scene.environment === "object" ? scene.environment : {};
    const setEnvironment = (key, value, what) => this.save(id, what, (next) => {
      next.environment = { ...(next.environment && typeof next.environment === "object" ? next.environment : {}) };
      this.setMember(next.environment, key, value);
      // The panorama's direction and brightness belong to its picture.
      if (key === "panorama_asset_id" && (value === null || value === undefined)) {
        delete next.environment.panorama_rotation_deg;
        delete next.environment.panorama_intensity;
      }
      if (Object.keys(next.environment).length === 0) delete next.environment;
    });
    const envFields = schema.fields("SceneEnvironment");
    const scopes = (schema.def("Audience").oneOf ?? []).filter((v) => (v.required ?? []).every((k) => k === "scope"))
      .map((v) => v.properties.scope.const);
    const audio = scene.audio && typeof scene.audio === "object" ? scene.audio : {};
    const setChannel = (channel, change) => this.save(id, "シーンの音を変え", (next) => {
      const channels = { ...(next.audio && typeof next.audio === "object" ? next.audio : {}) };
      const entry = { ...(channels[channel] ?? {}) };
      change(entry);
      if (!entry.asset_id) delete channels[channel];
      else channels[channel] = entry;
      if (Object.keys(channels).length === 0) delete next.audio;
      else next.audio = channels;
    });
    const assets = this.context.assets();
    const panorama = envFields.panorama_asset_id ? environment.panorama_asset_id ?? null : null;
    this.form.replaceChildren(
      h("h3", {}, `シーン「${scene.title || id}」の設定`),
      field("名前", textInput({ label: "シーンの名前", value: scene.title ?? "", maxlength: 120, name: "scene.title",
        onCommit: (title) => this.save(id, "シーンの名前を変え", (next) => { next.title = title; }) })),
      field("見られる人", choice({ label: "シーンを見られる人", name: "scene.audience", value: scene.audience?.scope ?? "all",
        options: scopes.map((s) => [s, scopeLabels[s] ?? s]),
        onCommit: (scope) => this.save(id, "シーンの公開範囲を変え", (next) => { next.audience = { scope }; }) })),
      field("出現地点", entityPicker({ label: "出現地点", kind: "spawns", document: this.document, sceneId: id, name: "scene.spawn",
        value: scene.spawn_object_id ?? null, empty: "（シーンの最初の出現地点）",
        onCommit: (spawn) => this.save(id, "出現地点を変え", (next) => this.setMember(next, "spawn_object_id", spawn)) })),
      h("h4", {}, "環境と照明"),
      ...lighting.map(([key, label, kind]) => field(label, kind === "color"
        ? h("span", { class: "row" }, colorInput({ label, value: environment[key], name: `environment.${key}`, onCommit: (v) => setEnvironment(key, v, `${label}を変え`) }),
          environment[key] !== undefined ? button("", () => setEnvironment(key, undefined, `${label}を戻`), { iconName: "X", quiet: true, title: `${label}を既定に戻す` }) : null)
        : numberInput({ label, value: environment[key], min: 0, name: `environment.${key}`, placeholder: "既定", onCommit: (v) => setEnvironment(key, v, `${label}を変え`) }))),
      h("h4", {}, "背景パノラマ"),
      field("画像", entityPicker({ label: "背景パノラマの画像", kind: "assets", assets, assetKinds: ["image", "texture"], name: "environment.panorama_asset_id",
        value: panorama, empty: "（使わない）", onCommit: (v) => setEnvironment("panorama_asset_id", v, "背景パノラマを変え") })),
      ...["panorama_rotation_deg", "panorama_intensity"].filter((key) => envFields[key]).map((key) => {
        const bounds = schema.bounds(envFields[key]);
        const label = key === "panorama_rotation_deg" ? "向き（度）" : "明るさ";
        return field(label, numberInput({ label: `背景パノラマの${label}`, value: environment[key], min: bounds.min, max: bounds.max,
          name: `environment.${key}`, placeholder: String(envFields[key].default ?? ""),
          onCommit: (v) => setEnvironment(key, v, `背景パノラマの${label}を変え`) }));
      }),
      h("h4", {}, "シーンの状態（入ったときの値）"),
      this.variablesForm(id, scene),
      h("h4", {}, "シーンに入ったときの音"),
      ...schema.choices("AudioChannel").map((channel) => {
        const entry = audio[channel] ?? {};
        const label = channelLabels[channel] ?? channel;
        return h("div", { class: "field audio-channel", dataset: { channel } }, h("label", {}, label),
          h("span", { class: "row" },
            entityPicker({ label: `${label}の音`, kind: "assets", assets, assetKinds: ["audio"], value: entry.asset_id ?? null, empty: "（鳴らさない）",
              onCommit: (asset) => setChannel(channel, (e) => { if (asset) e.asset_id = asset; else delete e.asset_id; }) }),
            entry.asset_id ? numberInput({ label: `${label}の音量`, value: entry.volume ?? 1, min: 0, max: 1, step: "0.05",
              onCommit: (v) => setChannel(channel, (e) => { if (v === undefined) delete e.volume; else e.volume = v; }) }) : null,
            entry.asset_id ? flag({ label: "繰り返す", checked: entry.loop ?? channel !== "se",
              onCommit: (loop) => setChannel(channel, (e) => { e.loop = loop; }) }) : null));
      }));
  }

  // The scene's state as it starts: keys with a yes/no, a number or a text.
  variablesForm(id, scene) {
    const variables = scene.variables && typeof scene.variables === "object" && !Array.isArray(scene.variables) ? scene.variables : {};
    const setVariables = (what, change) => this.save(id, what, (next) => {
      const values = { ...(next.variables && typeof next.variables === "object" ? next.variables : {}) };
      change(values);
      next.variables = values;
    });
    const key = h("input", { type: "text", maxlength: "128", "aria-label": "新しい状態の名前", placeholder: "状態の名前", "data-field": "scene.variable-new" });
    return h("div", { class: "scene-variables" },
      ...Object.entries(variables).map(([name, value]) => h("div", { class: "field", dataset: { variable: name } }, h("label", {}, name),
        h("span", { class: "row" },
          scalarInput({ label: `状態「${name}」の値`, value, onCommit: (v) => setVariables("状態を変え", (values) => { values[name] = v; }) }),
          button("", () => setVariables("状態を消", (values) => { delete values[name]; }), { iconName: "Trash2", quiet: true, title: `状態「${name}」を消す` })))),
      h("div", { class: "row" }, key, button("状態を追加", () => {
        const name = key.value.trim();
        if (name) setVariables("状態を追加", (values) => { values[name] = false; });
      }, { iconName: "Plus", quiet: true, id: "scene-variable-add" })));
  }
}

registerSection({ key: "scenes", label: "シーン", order: 10, create: (context) => new ScenesSection(context) });
