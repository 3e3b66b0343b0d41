// The gimmicks section: the world's gimmicks of the scene shown, and the editor of one: its
// name, what starts it (with the object, area, label or event it waits for), the conditions it
// checks, its actions in order (timelines with their steps among them), who it is for and how it
// runs. Every change stores the whole gimmick as one draft command, with the capabilities its
// parts need: the action kinds it runs and the objects it names. "プレビューで実行" runs it at
// once on a copy of the session made from the stored draft, and lists what it changed.
import { request } from "../native/shared.js";
import { askInPage, confirmInPage } from "../ui/confirm.js";
import { button, h } from "../ui/dom.js";
import { ActionForms, actionLabels } from "./actions.js";
import { newEntryId } from "./collection.js";
import { ConditionForm, knownStateKeys } from "./conditions.js";
import { choice, entityLink, entityOptions, entityPicker, field, flag, numberInput, redrawKeepingInput, textInput } from "./form.js";
import { registerSection } from "./sections.js";

// The trigger kinds the document rules accept, and what each names.
export const triggerKinds = {
  "manual.triggered": { label: "手動（GMのボタン）" },
  "area.entered": { label: "エリアに入った", target: "areas" },
  "area.exited": { label: "エリアから出た", target: "areas" },
  "interaction.used": { label: "物体が使われた", target: "objects" },
  "interaction.placed": { label: "物体が置かれた", target: "objects" },
  "interaction.grabbed": { label: "物体が持たれた", target: "objects" },
  "interaction.released": { label: "物体が放された", target: "objects" },
  "socket.inserted": { label: "ソケットに差し込まれた", target: "objects" },
  "socket.removed": { label: "ソケットから外された", target: "objects" },
  "animation.finished": { label: "アニメーションが終わった", target: "objects" },
  "state.changed": { label: "状態が変わった" },
  "timer.elapsed": { label: "タイマーが鳴った", label_: true },
  "dice.resolved": { label: "ダイスの結果が出た" },
  "scene.activated": { label: "シーンが始まった" },
  "chat.label_matched": { label: "チャットのラベル", label_: true },
  custom: { label: "独自のイベント（custom.…）", label_: true },
};
const kindOfTrigger = (type) => (typeof type === "string" && type.startsWith("custom.") ? "custom" : type);
const audienceLabels = { all: "全員", gm: "GMだけ", owner: "持ち主だけ" };

// The contents of a Lua source's string literals (short and long), comments skipped.
export const luaStringLiterals = (source) => {
  const found = new Set();
  const text = typeof source === "string" ? source : "";
  const longOpener = (at) => {
    const m = /^\[(=*)\[/.exec(text.slice(at, at + 260));
    return m ? { length: m[0].length, close: `]${m[1]}]` } : null;
  };
  let at = 0;
  while (at < text.length) {
    if (text.startsWith("--", at)) {
      const opener = longOpener(at + 2);
      const end = opener ? text.indexOf(opener.close, at + 2 + opener.length) : -1;
      at = opener ? (end < 0 ? text.length : end + opener.close.length) : (text.indexOf("\n", at) < 0 ? text.length : text.indexOf("\n", at));
      continue;
    }
    const c = text[at];
    if (c === '"' || c === "'") {
      let end = at + 1;
      while (end < text.length && text[end] !== c) end += text[end] === "\\" ? 2 : 1;
      if (end >= text.length) break;
      found.add(text.slice(at + 1, end));
      at = end + 1;
      continue;
    }
    const opener = c === "[" ? longOpener(at) : null;
    const end = opener ? text.indexOf(opener.close, at + opener.length) : -1;
    if (opener && end >= 0) {
      found.add(text.slice(at + opener.length, end));
      at = end + opener.close.length;
      continue;
    }
    at += 1;
  }
  return found;
};

// What the gimmick's script is let do when the gimmick runs it: the actions the script declares,
// and the document's objects its source names.
export const scriptGrants = (gimmick, document) => {
  const script = typeof gimmick?.script_id === "string" ? document?.lua_scripts?.[gimmick.script_id] : null;
  if (!script || typeof script !== "object") return { actions: [], objects: [] };
  const objects = document?.objects ?? {};
  return {
    actions: (Array.isArray(script.allowed_actions) ? script.allowed_actions : []).filter((kind) => typeof kind === "string"),
    objects: [...luaStringLiterals(script.source)].filter((id) => id !== document?.root_object_id && Object.hasOwn(objects, id)),
  };
};

// What the gimmick's parts need to be allowed: the kinds of its actions (a timeline's steps
// included), every object they or its conditions name, and what its script is let do. Other
// members stay as they were.
export const neededCapabilities = (gimmick, document) => {
  const actions = new Set();
  const objects = new Set();
  const visit = (action) => {
    if (!action || typeof action !== "object") return;
    if (typeof action.type === "string") actions.add(action.type);
    for (const key of ["target_object_id", "template_object_id", "parent_id"]) if (typeof action[key] === "string" && action[key]) objects.add(action[key]);
    if (Array.isArray(action.steps)) for (const step of action.steps) visit(step?.action);
  };
  (Array.isArray(gimmick.actions) ? gimmick.actions : []).forEach(visit);
  const walk = (node) => {
    if (!node || typeof node !== "object") return;
    if (node.type === "object.state" && typeof node.object_id === "string" && node.object_id) objects.add(node.object_id);
    for (const child of [...(Array.isArray(node.all) ? node.all : []), ...(Array.isArray(node.any) ? node.any : []), node.not]) walk(child);
  };
  walk(gimmick.condition);
  const granted = scriptGrants(gimmick, document);
  granted.actions.forEach((kind) => actions.add(kind));
  granted.objects.forEach((id) => objects.add(id));
  const kept = gimmick.capabilities && typeof gimmick.capabilities === "object" ? gimmick.capabilities : {};
  return { ...kept, actions: [...actions].sort(), objects: [...objects].sort() };
};

class GimmicksSection {
  constructor(context) {
    this.context = context;
    this.selected = null;
    this.list = h("ul", { class: "gimmick-list", id: "gimmick-list" });
    this.form = h("div", { class: "gimmick-form", id: "gimmick-form" });
    this.result = h("div", { class: "gimmick-run", id: "gimmick-run", "aria-live": "polite" });
    this.keys = h("datalist", { id: "world-state-keys" });
    this.heading = h("h3", {});
    this.element = h("div", { class: "section-columns gimmicks-section" },
      h("section", { class: "section-list" }, this.heading,
        h("div", { class: "row" }, button("新しいギミック", () => this.create(), { iconName: "Plus", quiet: true, id: "gimmick-create" })),
        this.list),
      h("section", { class: "section-form" }, this.form, this.result, this.keys));
    context.schema().then((schema) => {
      this.schema = schema;
      if (this.document) this.show(this.document, this.draft);
    }).catch((failure) => context.refusal.show(failure, "ギミックの設定項目を読めません"));
  }

  entries() {
    const all = this.document?.automations;
    return all && typeof all === "object" ? Object.entries(all) : [];
  }
  // The gimmicks of the scene shown, and those that belong to no scene.
  ofScene(sceneId) {
    return this.entries().filter(([, g]) => !g?.scene_id || g.scene_id === sceneId)
      .sort((a, b) => (a[1]?.priority ?? 0) - (b[1]?.priority ?? 0) || (a[0] < b[0] ? -1 : 1));
  }

  show(document, draft) {
    this.document = document;
    this.draft = draft;
    const sceneId = this.context.sceneId();
    const sceneTitle = document.scene_presets?.[sceneId]?.title || sceneId || "";
    this.heading.textContent = `ギミック（シーン「${sceneTitle}」）`;
    const gimmicks = this.ofScene(sceneId);
    if (this.selected && !document.automations?.[this.selected]) this.selected = null;
    this.list.replaceChildren(...(gimmicks.length === 0 ? [h("li", { class: "empty" }, "このシーンのギミックはありません。")] :
      gimmicks.map(([id, g]) => h("li", { class: id === this.selected ? "gimmick-row selected" : "gimmick-row", dataset: { automationId: id } },
        h("button", { type: "button", class: "quiet gimmick-open", onclick: () => this.open(id) },
          h("span", { class: "name" }, g?.title || g?.name || id),
          h("span", { class: "meta" }, ` ${triggerKinds[kindOfTrigger(g?.trigger?.type)]?.label ?? g?.trigger?.type ?? ""}`),
          g?.enabled === false ? h("span", { class: "badge" }, "無効") : null,
          g?.scene_id ? null : h("span", { class: "badge" }, "全シーン")),
        h("span", { class: "actions" }, button("", () => this.remove(id), { iconName: "Trash2", quiet: true, danger: true, title: "削除" }))))));
    this.keys.replaceChildren(...knownStateKeys(document).map((key) => h("option", { value: key })));
    redrawKeepingInput(this.form, () => this.drawForm());
  }

  open(id) {
    this.selected = id;
    this.result.replaceChildren();
    this.show(this.document, this.draft);
  }

  async create() {
    const title = await askInPage("新しいギミックの名前", `ギミック${this.entries().length + 1}`, "作成");
    if (title === null) return;
    const id = newEntryId("gimmick");
    const sceneId = this.context.sceneId();
    const gimmick = { title, trigger: { type: "manual.triggered" }, actions: [], capabilities: { actions: [], objects: [] } };
    if (sceneId) gimmick.scene_id = sceneId;
    const made = await this.context.act("ギミックを作", () => this.context.edits.upsert("automations", id, gimmick), `ギミック「${title}」を作りました。`);
    if (made) this.open(id);
  }

  async remove(id) {
    const title = this.document.automations?.[id]?.title || id;
    if (!(await confirmInPage(`ギミック「${title}」を削除しますか？（元に戻すで戻せます）`))) return;
    await this.context.act(`ギミック「${title}」を削除`, () => this.context.edits.remove("automations", id), `ギミック「${title}」を削除しました。`);
  }

  // Stores the gimmick changed by `change`, with the capabilities its parts need.
  save(what, change) {
    const id = this.selected;
    const current = this.document.automations?.[id];
    if (!current) return null;
    const next = structuredClone(current);
    change(next);
    next.capabilities = neededCapabilities(next, this.document);
    return this.context.act(what, () => this.context.edits.upsert("automations", id, next));
  }

  drawForm() {
    const id = this.selected;
    const gimmick = id ? this.document.automations?.[id] : null;
    if (!gimmick || !this.schema) {
      this.form.replaceChildren(h("p", { class: "empty" }, gimmick ? "読み込んでいます…" : "ギミックを選ぶか、新しく作ってください。"));
      return;
    }
    const document = this.document;
    const trigger = gimmick.trigger && typeof gimmick.trigger === "object" ? gimmick.trigger : {};
    const triggerKind = kindOfTrigger(trigger.type);
    const manual = trigger.type === "manual.triggered";
    const spec = triggerKinds[triggerKind] ?? {};
    const setTrigger = (next) => this.save("きっかけを変え", (g) => { g.trigger = next; });
    const schema = this.schema;
    const forms = new ActionForms({
      document, assets: this.context.assets(), sceneId: gimmick.scene_id ?? this.context.sceneId(), schema,
      kinds: schema.actionKinds(), keys: knownStateKeys(document), keysList: "world-state-keys",
      channels: schema.choices("AudioChannel"), scopes: schema.choices("StateScope"),
      audiences: (schema.def("Audience").oneOf ?? []).filter((v) => (v.required ?? []).every((k) => k === "scope")).map((v) => v.properties.scope.const),
    });
    const actions = Array.isArray(gimmick.actions) ? gimmick.actions : [];
    const setActions = (what, change) => this.save(what, (g) => {
      const list = Array.isArray(g.actions) ? g.actions : [];
      change(list);
      g.actions = list;
    });
    const audiences = (schema.def("Audience").oneOf ?? []).filter((v) => (v.required ?? []).every((k) => k === "scope")).map((v) => v.properties.scope.const);

    this.form.replaceChildren(
      h("h3", {}, `ギミック「${gimmick.title || id}」`,
        button("プレビューで実行", () => this.runInPreview(id), { iconName: "FlaskConical", primary: true, id: "gimmick-run-preview", title: "保存した内容で、このギミックを今すぐ試す" })),
      field("名前", textInput({ label: "ギミックの名前", name: "gimmick.title", value: gimmick.title ?? "", maxlength: 120,
        onCommit: (title) => this.save("ギミックの名前を変え", (g) => { g.title = title; }) })),
      field("シーン", entityPicker({ label: "ギミックのシーン", kind: "scenes", document, name: "gimmick.scene", value: gimmick.scene_id ?? null,
        empty: manual ? "（選ぶ）" : "（すべてのシーン）", onCommit: (scene) => this.save("ギミックのシーンを変え", (g) => { if (scene) g.scene_id = scene; else delete g.scene_id; }) })),
      h("div", { class: "row" },
        flag({ label: "有効", name: "gimmick.enabled", checked: gimmick.enabled !== false, onCommit: (on) => this.save("ギミックの有効を切り替え", (g) => { if (on) delete g.enabled; else g.enabled = false; }) }),
        manual ? flag({ label: "実行の前に確認する", name: "gimmick.confirm", checked: gimmick.confirm_before_run === true,
          onCommit: (on) => this.save("確認の設定を変え", (g) => { if (on) g.confirm_before_run = true; else delete g.confirm_before_run; }) }) : null),
      field("実行順（小さいほど先）", numberInput({ label: "実行順", name: "gimmick.priority", value: gimmick.priority, integer: true, placeholder: "0",
        onCommit: (p) => this.save("実行順を変え", (g) => { if (p === undefined) delete g.priority; else g.priority = p; }) })),
      manual ? null : field("反応するイベントの公開範囲", choice({ label: "反応するイベントの公開範囲", name: "gimmick.audience", value: gimmick.audience?.scope ?? null,
        empty: "（全員に公開のイベント）", options: audiences.map((s) => [s, audienceLabels[s] ?? s]),
        onCommit: (scope) => this.save("公開範囲を変え", (g) => { if (scope) g.audience = { scope }; else delete g.audience; }) })),
      h("p", { class: "meta" }, "1回の実行で使える動作は128件まで、条件は128個・16段までです。"),

      h("h4", {}, "スクリプト"),
      this.scriptPart(gimmick),

      h("h4", {}, "きっかけ"),
      h("div", { class: "gimmick-trigger" },
        field("種類", choice({ label: "きっかけの種類", name: "trigger.type", value: triggerKind, options: Object.entries(triggerKinds).map(([k, v]) => [k, v.label]),
          onCommit: (kind) => kind !== triggerKind && this.save("きっかけを変え", (g) => {
            g.trigger = { type: kind === "custom" ? "custom.event" : kind };
            if (kind === "manual.triggered" && !g.scene_id && this.context.sceneId()) g.scene_id = this.context.sceneId();
          }) })),
        triggerKind === "custom" ? field("イベント名", textInput({ label: "イベント名", name: "trigger.event", value: trigger.type ?? "custom.", maxlength: 128,
          onCommit: (type) => setTrigger({ ...trigger, type }) })) : null,
        spec.target ? field(spec.target === "areas" ? "エリア" : "物体", entityPicker({ label: spec.target === "areas" ? "きっかけのエリア" : "きっかけの物体", kind: spec.target, document,
          name: "trigger.object", value: trigger.object_id ?? null, empty: spec.target === "areas" ? "（どのエリアでも）" : "（どの物体でも）",
          onCommit: (object) => { const next = { ...trigger }; if (object) next.object_id = object; else delete next.object_id; setTrigger(next); } })) : null,
        spec.target === "areas" && entityOptions(document, "areas").length === 0
          ? h("p", { class: "meta" }, "エリアがありません。オブジェクトの「追加」からエリアを置けます。") : null,
        spec.label_ ? field("ラベル", textInput({ label: "きっかけのラベル", name: "trigger.label", value: trigger.label ?? "", maxlength: 200,
          onCommit: (label) => { const next = { ...trigger }; if (label) next.label = label; else delete next.label; setTrigger(next); } })) : null),

      h("h4", {}, "条件"),
      new ConditionForm({ tree: gimmick.condition ?? null, document, keysList: "world-state-keys",
        commit: (tree) => this.save("条件を変え", (g) => { if (tree === null || tree === undefined) delete g.condition; else g.condition = tree; }) }).element,

      h("h4", {}, "動作（上から順に）"),
      h("ol", { class: "gimmick-actions", id: "gimmick-actions" }, actions.map((action, index) => h("li", { class: "gimmick-action", dataset: { index: String(index) } },
        h("div", { class: "row action-tools" },
          h("span", { class: "meta" }, `${index + 1}. ${actionLabels[action?.type] ?? action?.type ?? ""}`),
          button("", () => setActions("動作を並べ替え", (list) => list.splice(index - 1, 0, list.splice(index, 1)[0])), { iconName: "ArrowUp", quiet: true, title: "上へ", disabled: index === 0 }),
          button("", () => setActions("動作を並べ替え", (list) => list.splice(index + 1, 0, list.splice(index, 1)[0])), { iconName: "ArrowDown", quiet: true, title: "下へ", disabled: index === actions.length - 1 }),
          button("", () => setActions("動作を外", (list) => list.splice(index, 1)), { iconName: "Trash2", quiet: true, title: "この動作を外す" })),
        forms.form(action, (next) => setActions("動作を変え", (list) => { list[index] = next; }), `action.${index}`)))),
      h("div", { class: "row" }, choice({ label: "動作を足す", name: "action.add", value: null, empty: "（動作を足す）",
        options: Object.keys(forms.world.kinds).map((t) => [t, actionLabels[t] ?? t]),
        onCommit: (type) => type && setActions("動作を足", (list) => list.push(forms.newAction(type))) })));
  }

  // The Lua script the gimmick runs, a link to it, and what the gimmick lets it do: the actions
  // the script declares and the objects its source names. Those follow the script when the
  // gimmick is stored; a script changed since is brought in by one click.
  scriptPart(gimmick) {
    const document = this.document;
    const scriptId = typeof gimmick.script_id === "string" ? gimmick.script_id : null;
    const picker = field("実行するスクリプト", h("span", { class: "row" },
      entityPicker({ label: "実行するスクリプト", kind: "scripts", document, name: "gimmick.script", value: scriptId, empty: "（なし）",
        onCommit: (script) => this.save("スクリプトを変え", (g) => { if (script) g.script_id = script; else delete g.script_id; }) }),
      entityLink({ collection: "lua_scripts", id: scriptId && document.lua_scripts?.[scriptId] ? scriptId : null, label: "スクリプトを開く" })));
    if (!scriptId) return h("div", { class: "gimmick-script" }, picker);
    const granted = scriptGrants(gimmick, document);
    const needed = neededCapabilities(gimmick, document);
    const held = gimmick.capabilities ?? {};
    const same = (a, b) => JSON.stringify([...(Array.isArray(a) ? a : [])].sort()) === JSON.stringify(b);
    const stale = !same(held.actions, needed.actions) || !same(held.objects, needed.objects);
    const names = (ids) => ids.map((id) => document.objects?.[id]?.name || id).join("、") || "なし";
    return h("div", { class: "gimmick-script" }, picker,
      h("p", { class: "meta", id: "gimmick-script-grants" },
        `スクリプトに許す動作: ${granted.actions.map((kind) => actionLabels[kind] ?? kind).join("、") || "なし"}／物体: ${names(granted.objects)}`),
      stale ? h("p", { class: "meta" }, "スクリプトが変わりました。",
        button("許可をスクリプトに合わせる", () => this.save("許可を合わせ", () => {}), { quiet: true, id: "gimmick-script-sync" })) : null);
  }

  // The section shows one gimmick: its scene is shown, and it is chosen.
  reveal(id) {
    const gimmick = this.document?.automations?.[id] ?? this.context.session.document?.automations?.[id];
    if (!gimmick) return;
    if (gimmick.scene_id && gimmick.scene_id !== this.context.sceneId()) this.context.showScene(gimmick.scene_id);
    this.open(id);
  }

  // The event that starts the gimmick, as the session would raise it.
  eventOf(id) {
    const trigger = this.document.automations?.[id]?.trigger ?? {};
    if (trigger.type === "manual.triggered") return { type: "manual.triggered", payload: { automation_id: id } };
    const event = { type: trigger.type, payload: {} };
    if (typeof trigger.object_id === "string") event.object_id = trigger.object_id;
    if (typeof trigger.label === "string") event.payload.label = trigger.label;
    return event;
  }

  async runInPreview(id) {
    const title = this.document.automations?.[id]?.title || id;
    this.result.replaceChildren(h("p", { class: "meta" }, "実行しています…"));
    const session = this.context.session;
    const report = await this.context.act(`ギミック「${title}」を試`, () => request("POST", `${session.path}/automation/preview`,
      { draft_revision: session.revision, event: this.eventOf(id) }));
    if (!report) {
      this.result.replaceChildren();
      return;
    }
    this.result.replaceChildren(...describeRun(report, this.document));
  }
}

const compact = (value) => {
  const text = JSON.stringify(value);
  return text === undefined ? "なし" : text.length > 120 ? `${text.slice(0, 117)}…` : text;
};

// What a preview run changed, one line each: objects by name with the members that changed,
// state values with their old and new values, everything else by its collection.
export const describeRun = (report, document) => {
  const out = [h("h4", {}, "プレビューの結果")];
  if (report.ok === false) {
    out.push(h("p", { class: "run-error", role: "alert" }, report.error?.message ?? "実行できませんでした。"),
      report.error?.code ? h("details", {}, h("summary", {}, "詳細"), h("code", {}, report.error.code)) : null);
    return out;
  }
  const lines = [];
  for (const change of report.changes ?? []) {
    if (change.collection === "state" && change.id === "variables") {
      for (const scope of ["session", "scene"]) {
        const before = change.before?.[scope] ?? {};
        const after = change.after?.[scope] ?? {};
        for (const key of new Set([...Object.keys(before), ...Object.keys(after)]))
          if (JSON.stringify(before[key]) !== JSON.stringify(after[key]))
            lines.push(h("li", { class: "run-change", dataset: { kind: "state", key } }, `状態「${key}」（${scope === "scene" ? "シーン" : "セッション"}）: ${compact(before[key])} → ${compact(after[key])}`));
      }
    } else if (change.collection === "objects") {
      const name = document.objects?.[change.id]?.name || change.id;
      const before = change.before ?? {};
      const after = change.after ?? {};
      const members = [...new Set([...Object.keys(before), ...Object.keys(after)])].filter((k) => JSON.stringify(before[k]) !== JSON.stringify(after[k]));
      const visible = (o) => o?.components?.visibility?.render_enabled;
      const parts = members.map((k) => k === "transform" ? `位置 ${compact(after.transform?.position)}`
        : k === "components" && visible(before) !== visible(after) ? (visible(after) === false ? "非表示" : "表示") : k);
      lines.push(h("li", { class: "run-change", dataset: { kind: "object", objectId: change.id } }, `物体「${name}」: ${parts.join("、") || "変更"}`));
    } else {
      lines.push(h("li", { class: "run-change", dataset: { kind: change.collection } }, `${change.collection} ${change.id}: ${compact(change.after)}`));
    }
  }
  out.push(lines.length ? h("ul", { class: "run-changes" }, lines) : h("p", { class: "meta run-nothing" }, "何も変わりませんでした（条件を満たさなかったか、動作がありません）。"));
  const logs = Array.isArray(report.logs) ? report.logs : [];
  if (logs.length) out.push(h("details", {}, h("summary", {}, `記録 ${logs.length}件`), h("ul", {}, logs.map((entry) => h("li", {}, entry?.message ?? compact(entry))))));
  return out;
};

registerSection({ key: "gimmicks", label: "ギミック", order: 20, collection: "automations", create: (context) => new GimmicksSection(context) });
