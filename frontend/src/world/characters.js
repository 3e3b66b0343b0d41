// The world's character templates: a character's name, profile and private parts, its
// statuses, parameters and expressions, its portrait and the avatar set (or avatar model) it
// wears. A template becomes a character of every trial and session; placed into a scene it
// stands there as the character's object.
import { assetUrl, request } from "../native/shared.js";
import { button, h, newOperationId } from "../ui/dom.js";
import { showStatus } from "../ui/notices.js";
import { EntrySection } from "./entry_section.js";
import { entityOptions, scenesInOrder, valueAt, withValueAt } from "./form.js";
import { registerSection } from "./sections.js";

const portraitKinds = ["image", "character_image"];
const rowId = (word) => `${word}_${newOperationId().replaceAll("-", "").slice(0, 12)}`;
const rowsOf = (entry, list) => (Array.isArray(entry?.[list]) ? entry[list] : []);
// A row is named by its id, or by its place when it has none.
const rowKey = (row, index) => (typeof row?.id === "string" && row.id ? row.id : `#${index}`);
const rowAt = (entry, list, key) => rowsOf(entry, list).find((row, index) => rowKey(row, index) === key);
const withRow = (entry, list, key, change) => {
  const rows = rowsOf(entry, list);
  if (!rows.some((row, index) => rowKey(row, index) === key)) return null;
  return { ...entry, [list]: rows.map((row, index) => (rowKey(row, index) === key ? change(structuredClone(row)) : row)) };
};

const placedObjects = (document, id) =>
  Object.entries(document?.objects ?? {}).filter(([, object]) => object?.components?.character_entity?.character_id === id);

class CharacterSection extends EntrySection {
  constructor(context) {
    super(context, {
      key: "characters", collection: "character_templates", word: "character", noun: "キャラクター",
      note: "キャラクターは試遊とセッションに最初からいます。シーンに配置すると、その場所に立ちます。",
      fresh: (count) => ({ name: "新しいキャラクター", kind: "npc", order: count, listed: true, profile: "",
        statuses: [{ id: "hp", name: "HP", value: 10, max: 10, private: false }, { id: "mp", name: "MP", value: 5, max: 5, private: false }],
        parameters: [], expressions: [] }),
      parts: (form, entry, document) => this.parts(form, entry, document),
    });
    this.avatarSets = [];
    request("GET", "/api/avatar-sets").then((sets) => {
      this.avatarSets = Array.isArray(sets) ? sets : [];
      if (this.element.isConnected) this.show(this.context.session.document ?? {});
    }).catch((failure) => context.refusal.show(failure, "アバターセットを読めません"));
  }

  parts(form, entry, document) {
    const assets = this.context.assets();
    const assetShape = (kinds) => JSON.stringify(Object.values(assets).filter((a) => kinds.includes(a?.kind)).map((a) => [a.id, a.name]));
    const keys = (list) => JSON.stringify(rowsOf(entry, list).map(rowKey));
    const placed = placedObjects(document, form.id);
    return [
      { key: "basic", shape: "", build: () => this.basicPart(form) },
      { key: "portrait", shape: `${assetShape(portraitKinds)}${entry.portrait_asset_id ?? ""}`, build: () => this.portraitPart(form, entry) },
      { key: "avatar", shape: `${JSON.stringify(this.avatarSets.map((s) => [s.id, s.name]))}${assetShape(["avatar_model"])}`, build: () => this.avatarPart(form) },
      { key: "statuses", shape: keys("statuses"), build: () => this.statusesPart(form, entry) },
      { key: "parameters", shape: keys("parameters"), build: () => this.parametersPart(form, entry) },
      { key: "expressions", shape: `${keys("expressions")}${assetShape(portraitKinds)}`, build: () => this.expressionsPart(form, entry) },
      { key: "profile", shape: "", build: () => this.profilePart(form) },
      { key: "place", shape: JSON.stringify(placed.map(([id, o]) => [id, o?.scene_id])), build: () => this.placePart(form, document, placed) },
    ];
  }

  basicPart(form) {
    const kinds = h("datalist", { id: "character-kinds" }, h("option", { value: "pc" }, "PC"), h("option", { value: "npc" }, "NPC"));
    return h("div", { class: "entry-part" }, form.text("名前", "name", { maxlength: 80 }), form.text("種類", "kind", { maxlength: 40, list: "character-kinds" }), kinds,
      form.number("並び順", "order", { step: "1" }), form.text("ダイスの判定システム", "dice_system", { maxlength: 128, placeholder: "DiceBot" }),
      form.text("キャラクターシートのURL", "sheet_url", { maxlength: 2000 }));
  }

  portraitPart(form, entry) {
    const id = entry.portrait_asset_id;
    return h("div", { class: "entry-part portrait" }, form.picker("立ち絵", "portrait_asset_id", "assets", { assetKinds: portraitKinds }),
      typeof id === "string" && id ? h("img", { class: "portrait-preview", src: assetUrl(id), alt: "立ち絵" }) : null);
  }

  // A set gives the avatar; a model alone is worn only when no set is chosen.
  avatarPart(form) {
    const sets = this.avatarSets.map((set) => [set.id, set.name ?? set.id]);
    return h("div", { class: "entry-part" }, h("h4", {}, "アバター"),
      form.choice("アバターセット", "avatar_set_id", sets, { empty: "（使わない）" }),
      form.picker("アバターのモデル（セットを使わないとき）", "avatar_asset_id", "assets", { assetKinds: ["avatar_model"] }));
  }

  // A text, number or flag of one row of a list.
  rowField(form, list, key, label, path, type) {
    const control = type === "flag" ? h("input", { type: "checkbox", "aria-label": label })
      : h("input", { type: type === "number" ? "number" : "text", step: type === "number" ? "any" : null, "aria-label": label, maxlength: type === "text" ? "80" : null });
    const wrap = type === "flag" ? h("label", { class: "flag", dataset: { field: path } }, control, label) : h("span", { class: "cell", dataset: { field: path } }, control);
    const show = (value) => (type === "flag" ? String(value === true) : type === "number" ? (typeof value === "number" ? String(value) : "") : typeof value === "string" ? value : "");
    const read = (text) => (type === "flag" ? text === "true" : type === "number" ? (text.trim() === "" ? undefined : Number.isFinite(Number(text)) ? Number(text) : null) : text);
    form.track({ control, wrap, label, describe: type === "flag" ? (text) => (text === "true" ? "オン" : "オフ") : undefined,
      of: (entry) => show(valueAt(rowAt(entry, list, key), path)),
      set: (entry, text) => {
        const value = read(text);
        return value === null ? null : withRow(entry, list, key, (row) => withValueAt(row, path, value));
      } });
    return wrap;
  }

  addRow(form, list, row, what) {
    return form.save(what, (entry) => ({ ...entry, [list]: [...rowsOf(entry, list), row] }));
  }
  removeRow(form, list, key, what) {
    return form.save(what, (entry) => ({ ...entry, [list]: rowsOf(entry, list).filter((row, index) => rowKey(row, index) !== key),
      ...(list === "statuses" ? { hud_status_ids: rowsOf(entry, "hud_status_ids").filter((id) => id !== key) } : {}) }));
  }

  statusesPart(form, entry) {
    const statuses = rowsOf(entry, "statuses");
    const rows = statuses.map((status, index) => {
      const key = rowKey(status, index);
      return h("tr", { dataset: { statusId: key } },
        h("td", {}, this.rowField(form, "statuses", key, "名前", "name", "text")),
        h("td", {}, this.rowField(form, "statuses", key, "値", "value", "number")),
        h("td", {}, this.rowField(form, "statuses", key, "最大値", "max", "number")),
        h("td", {}, this.rowField(form, "statuses", key, "下限", "constraints.min", "number")),
        h("td", {}, this.rowField(form, "statuses", key, "上限", "constraints.max", "number")),
        h("td", {}, this.rowField(form, "statuses", key, "非公開", "private", "flag")),
        h("td", {}, this.hudFlag(form, key)),
        h("td", {}, button("", () => this.removeRow(form, "statuses", key, "ステータスを削除"), { iconName: "Trash2", quiet: true, title: "このステータスを削除" })));
    });
    const named = statuses.filter((s) => typeof s?.id === "string" && typeof s?.value === "number").map((s) => [s.id, s.name || s.id]);
    return h("div", { class: "entry-part", id: "character-statuses" }, h("h4", {}, "ステータス"),
      h("table", { class: "rows" }, h("thead", {}, h("tr", {}, ["名前", "値", "最大値", "下限", "上限", "", "", ""].map((t) => h("th", {}, t)))), h("tbody", {}, rows)),
      button("ステータスを追加", () => this.addRow(form, "statuses", { id: rowId("status"), name: `ステータス${statuses.length + 1}`, value: 0, private: false }, "ステータスを追加"),
        { iconName: "Plus", quiet: true, id: "character-status-add" }),
      form.choice("並び順に使うステータス", "sort_status_id", named, { empty: "（なし）" }));
  }

  hudFlag(form, key) {
    const control = h("input", { type: "checkbox", "aria-label": "HUDに出す" });
    const wrap = h("label", { class: "flag" }, control, "HUD");
    form.track({ control, wrap, label: "HUDの項目", describe: (text) => (text === "true" ? "オン" : "オフ"),
      of: (entry) => String(rowsOf(entry, "hud_status_ids").includes(key)),
      set: (entry, text) => {
        const rest = rowsOf(entry, "hud_status_ids").filter((id) => id !== key);
        return { ...entry, hud_status_ids: text === "true" ? [...rest, key] : rest };
      } });
    return wrap;
  }

  parametersPart(form, entry) {
    const parameters = rowsOf(entry, "parameters");
    return h("div", { class: "entry-part", id: "character-parameters" }, h("h4", {}, "パラメータ"),
      h("table", { class: "rows" }, h("tbody", {}, parameters.map((parameter, index) => {
        const key = rowKey(parameter, index);
        return h("tr", { dataset: { parameterId: key } },
          h("td", {}, this.rowField(form, "parameters", key, "名前", "name", "text")),
          h("td", {}, this.rowField(form, "parameters", key, "値", "value", "text")),
          h("td", {}, this.rowField(form, "parameters", key, "非公開", "private", "flag")),
          h("td", {}, button("", () => this.removeRow(form, "parameters", key, "パラメータを削除"), { iconName: "Trash2", quiet: true, title: "このパラメータを削除" })));
      }))),
      button("パラメータを追加", () => this.addRow(form, "parameters", { id: rowId("parameter"), name: `項目${parameters.length + 1}`, value: "", private: false }, "パラメータを追加"),
        { iconName: "Plus", quiet: true, id: "character-parameter-add" }));
  }

  expressionsPart(form, entry) {
    const expressions = rowsOf(entry, "expressions");
    const portraits = entityOptions(this.context.session.document, "assets", { assets: this.context.assets(), assetKinds: portraitKinds });
    const picture = (key) => {
      const control = h("select", { "aria-label": "表情の画像" }, h("option", { value: "" }, "（なし）"), portraits.map(([id, name]) => h("option", { value: id }, name)));
      const wrap = h("span", { class: "cell" }, control);
      const names = new Map(portraits);
      form.track({ control, wrap, label: "表情の画像", describe: (id) => names.get(id) ?? "（なし）",
        of: (e) => (names.has(rowAt(e, "expressions", key)?.portrait_asset_id) ? rowAt(e, "expressions", key).portrait_asset_id : ""),
        set: (e, id) => withRow(e, "expressions", key, (row) => withValueAt(row, "portrait_asset_id", id || undefined)) });
      return wrap;
    };
    return h("div", { class: "entry-part", id: "character-expressions" }, h("h4", {}, "表情"),
      h("table", { class: "rows" }, h("tbody", {}, expressions.map((expression, index) => {
        const key = rowKey(expression, index);
        return h("tr", { dataset: { expressionId: key } },
          h("td", {}, this.rowField(form, "expressions", key, "名前", "name", "text")),
          h("td", {}, picture(key)),
          h("td", {}, button("", () => this.removeRow(form, "expressions", key, "表情を削除"), { iconName: "Trash2", quiet: true, title: "この表情を削除" })));
      }))),
      button("表情を追加", () => this.addRow(form, "expressions", { id: rowId("expression"), name: `表情${expressions.length + 1}` }, "表情を追加"),
        { iconName: "Plus", quiet: true, id: "character-expression-add" }));
  }

  // Whether the name is hidden, whether the character keeps a HUD entry, and the two profiles.
  profilePart(form) {
    const control = h("input", { type: "checkbox", "aria-label": "名前を非公開にする" });
    const wrap = h("label", { class: "flag", dataset: { field: "private_fields" } }, control, "名前を非公開にする");
    form.track({ control, wrap, label: "非公開の項目", describe: (text) => (text === "true" ? "オン" : "オフ"),
      of: (entry) => String(rowsOf(entry, "private_fields").includes("name")),
      set: (entry, text) => {
        const rest = rowsOf(entry, "private_fields").filter((field) => field !== "name");
        return { ...entry, private_fields: text === "true" ? [...rest, "name"] : rest };
      } });
    return h("div", { class: "entry-part" }, h("h4", {}, "プロフィールと公開"), wrap, form.flag("HUDに表示する", "listed"),
      form.text("プロフィール", "profile", { rows: 4, maxlength: 65536 }),
      form.text("非公開のプロフィール（GMと持ち主だけ）", "secret_profile", { rows: 3, maxlength: 65536 }));
  }

  placePart(form, document, placed) {
    const scenes = new Map(scenesInOrder(document).map(([id, scene]) => [id, scene?.title || id]));
    const place = async () => {
      const name = form.entry?.name || "キャラクター";
      const id = await this.context.place({ name, kind: "character_entity", components: { character_entity: { character_id: form.id } } }, "キャラクターを配置");
      if (id) showStatus(`「${name}」をシーンに配置しました。`);
    };
    return h("div", { class: "entry-part", id: "character-place" }, h("h4", {}, "シーンに配置"),
      button("表示中のシーンに配置", place, { iconName: "MapPin", id: "character-place-button" }),
      placed.length ? h("ul", { class: "linked" }, placed.map(([id, object]) => h("li", { dataset: { objectId: id } },
        button(`${object?.name || id}（${scenes.get(object?.scene_id) ?? "すべてのシーン"}）`, () => this.context.showObjects([id]), { quiet: true }))))
        : h("p", { class: "meta" }, "まだどのシーンにも立っていません。"));
  }
}

registerSection({ key: "characters", label: "キャラクター", order: 50, collection: "character_templates", create: (context) => new CharacterSection(context) });
