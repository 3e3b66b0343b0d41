// The avatar sets of the open project: an avatar model with the motion each locomotion slot
// plays, its playback speed and the body measures. Sets are listed, made, changed against the
// revision last read, filed into folders and deleted; the native side checks every value, and
// each refusal is shown in the panel with its message.
import { request } from "../native/shared.js";
import { confirmInPage } from "../ui/confirm.js";
import { button, h } from "../ui/dom.js";
import { guarded, showStatus } from "../ui/notices.js";
import { folderFilter, inFolder, knownFolders, listFolders, moveChoice, moveItems, refusalLine } from "./folders.js";

export const avatarSlots = [
  ["idle", "待機"], ["walk", "歩き"], ["run", "走り"], ["jump", "ジャンプ"], ["fall", "落下"],
  ["land", "着地"], ["crawl", "這う"], ["prone_idle", "伏せ待機"], ["crouch_idle", "しゃがみ待機"], ["crouch_walk", "しゃがみ歩き"],
];

const usable = (asset) => asset?.status === "ready" && asset.revoked !== true;
// A VRM 1.0 avatar plays motion files; any other model plays its own animation clips.
const isVrmAvatar = (asset) => asset?.metadata?.vrm_version === "1.0";

// A number field as the user left it: blank gives nothing, anything else goes to the native
// side's range check as typed.
const numberOf = (input) => (input.value.trim() === "" ? undefined : Number(input.value));

export class AvatarSetPanel {
  constructor() {
    this.sets = [];
    this.assets = [];
    this.folders = [];
    this.folder = "";
    this.editing = null; // the set being changed, or {} for a new one
    this.refusal = refusalLine();
    this.filter = h("span", { class: "folder-filter-slot" });
    this.list = h("ul", { class: "avatar-set-list" });
    this.form = h("form", { class: "avatar-set-form", hidden: true, onsubmit: (event) => { event.preventDefault(); this.save(); } });
    this.element = h("section", { class: "library-panel avatar-sets", "aria-label": "アバターセット" },
      h("h4", {}, "アバターセット"),
      h("div", { class: "library-actions" },
        button("新しいアバターセット", () => this.edit({}), { iconName: "Plus", id: "avatar-set-create" })),
      this.filter, this.refusal.line, this.list, this.form);
  }

  async refresh() {
    const [sets, assets, folders] = await Promise.all([request("GET", "/api/avatar-sets"), request("GET", "/api/assets"), listFolders()]);
    this.sets = Array.isArray(sets) ? sets : [];
    this.assets = Array.isArray(assets) ? assets : [];
    this.folders = knownFolders(folders, this.sets);
    this.render();
  }

  asset(id) {
    return this.assets.find((asset) => asset.id === id) ?? null;
  }

  render() {
    this.filter.replaceChildren(folderFilter({ label: "アバターセットのフォルダ", folders: this.folders, current: this.folder,
      onChange: (folder) => { this.folder = folder; this.render(); } }));
    const shown = this.sets.filter((set) => inFolder(set.folder, this.folder));
    const row = (set) => h("li", { class: "avatar-set-row", dataset: { setId: set.id, folder: set.folder ?? "" } },
      h("span", { class: "prefab-name", title: set.name ?? set.id }, set.name ?? set.id),
      h("span", { class: "meta" }, [this.asset(set.avatar_asset_id)?.name, set.folder].filter(Boolean).join(" · ")),
      button("", () => this.edit(set), { iconName: "Pencil", quiet: true, title: "編集" }),
      moveChoice(set, this.folders, (folder) => this.move(set, folder)),
      button("", () => this.remove(set), { iconName: "Trash2", quiet: true, title: "削除" }));
    this.list.replaceChildren(...(shown.length ? shown.map(row) : [h("li", { class: "empty" }, "アバターセットはまだありません。")]));
  }

  // The form of one set; the slot choices follow the chosen model.
  edit(set) {
    this.editing = set;
    const models = this.assets.filter((asset) => usable(asset) && (asset.kind === "model" || asset.kind === "avatar_model"));
    const name = h("input", { type: "text", id: "avatar-set-name", "aria-label": "名前", value: set.name ?? "" });
    const model = h("select", { id: "avatar-set-model", "aria-label": "モデル", onchange: () => this.renderSlots() },
      h("option", { value: "" }, "（モデルを選ぶ）"),
      models.map((asset) => h("option", { value: asset.id, selected: asset.id === set.avatar_asset_id ? "selected" : null }, asset.name ?? asset.id)));
    const number = (id, label, value, step) => h("label", {}, label,
      h("input", { type: "number", id, step, "aria-label": label, value: value === undefined || value === null ? "" : String(value) }));
    this.fields = { name, model,
      height: number("avatar-set-height", "身長 (m)", set.height ?? 1.7, "0.01"),
      rotation: number("avatar-set-rotation", "向き (rad)", set.rotation_y ?? 0, "0.01"),
      eye: number("avatar-set-eye-height", "目の高さ (m、空欄で自動)", set.eye_height, "0.01") };
    this.slots = h("table", { class: "avatar-slots" });
    this.form.replaceChildren(
      h("h5", {}, set.id ? `「${set.name}」を編集` : "新しいアバターセット"),
      h("label", {}, "名前", name), h("label", {}, "モデル", model),
      this.fields.height, this.fields.rotation, this.fields.eye, this.slots,
      h("div", { class: "dialog-actions" },
        button("キャンセル", () => this.closeForm(), { quiet: true, id: "avatar-set-cancel" }),
        h("button", { type: "submit", class: "primary", id: "avatar-set-save" }, "保存")));
    this.form.hidden = false;
    this.renderSlots();
  }

  renderSlots() {
    const chosen = this.asset(this.fields.model.value);
    const vrm = isVrmAvatar(chosen);
    const stored = this.editing?.avatar_asset_id === this.fields.model.value ? this.editing?.motions ?? {} : {};
    const choices = vrm
      ? this.assets.filter((asset) => usable(asset) && asset.kind === "avatar_motion").map((asset) => [`asset:${asset.id}`, asset.name ?? asset.id])
      : (Array.isArray(chosen?.metadata?.animation_clips) ? chosen.metadata.animation_clips : [])
        .filter((clip) => Number.isInteger(clip?.index))
        .map((clip) => [`clip:${clip.index}`, `${clip.name || "クリップ"} (#${clip.index})`]);
    const current = (motion) => (motion?.source === "asset" ? `asset:${motion.asset_id}` : motion?.source === "clip" ? `clip:${motion.clip_index}` : "");
    this.slots.replaceChildren(h("tr", {}, h("th", {}, "動作"), h("th", {}, vrm ? "モーション素材" : "モデル内のモーション"), h("th", {}, "速さ")),
      ...avatarSlots.map(([slot, label]) => {
        const motion = stored[slot];
        return h("tr", { dataset: { slot } }, h("td", {}, label),
          h("td", {}, h("select", { class: "slot-motion", "aria-label": `${label}のモーション` }, h("option", { value: "" }, "（なし）"),
            choices.map(([value, text]) => h("option", { value, selected: value === current(motion) ? "selected" : null }, text)))),
          h("td", {}, h("input", { type: "number", class: "slot-speed", step: "0.1", "aria-label": `${label}の速さ`, value: String(motion?.speed ?? 1) })));
      }));
  }

  closeForm() {
    this.editing = null;
    this.form.hidden = true;
    this.form.replaceChildren();
  }

  // The set as the form holds it; a slot without a motion is left out.
  formBody() {
    const motions = {};
    for (const row of this.slots.querySelectorAll("tr[data-slot]")) {
      const [source, ref] = (row.querySelector(".slot-motion").value || ":").split(/:(.*)/s);
      if (!source) continue;
      const speed = numberOf(row.querySelector(".slot-speed"));
      motions[row.dataset.slot] = source === "asset" ? { source, asset_id: ref, speed } : { source, clip_index: Number(ref), speed };
    }
    const body = { name: this.fields.name.value, avatar_asset_id: this.fields.model.value, motions,
      height: numberOf(this.fields.height.querySelector("input")), rotation_y: numberOf(this.fields.rotation.querySelector("input")),
      eye_height: numberOf(this.fields.eye.querySelector("input")) ?? null };
    return body;
  }

  async save() {
    const set = this.editing ?? {};
    const body = this.formBody();
    const saved = await this.refusal.guard(() => (set.id
      ? request("PATCH", `/api/avatar-sets/${encodeURIComponent(set.id)}`, { ...body, revision: set.revision })
      : request("POST", "/api/avatar-sets", { ...body, folder: this.folder })), "アバターセットを保存できません");
    if (!saved.ok) return null;
    showStatus(`アバターセット「${saved.value.name}」を保存しました。`);
    this.closeForm();
    await guarded(() => this.refresh());
    return saved.value;
  }

  async move(set, folder) {
    const moved = await this.refusal.guard(() => moveItems(folder, [{ kind: "avatar_set", id: set.id }]), "アバターセットを移動できません");
    if (moved.ok) showStatus(`アバターセット「${set.name}」を移動しました。`);
    await guarded(() => this.refresh());
  }

  async remove(set) {
    if (!(await confirmInPage(`アバターセット「${set.name}」を削除しますか？`))) return;
    const removed = await this.refusal.guard(() => request("DELETE", `/api/avatar-sets/${encodeURIComponent(set.id)}`), "アバターセットを削除できません");
    if (removed.ok) {
      showStatus(`アバターセット「${set.name}」を削除しました。`);
      if (this.editing?.id === set.id) this.closeForm();
    }
    await guarded(() => this.refresh());
  }
}
