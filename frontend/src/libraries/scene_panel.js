// The scene library shared by the projects of one folder: the scene the editor shows is
// saved into it, filed into a folder, and a library scene is placed into the draft as one edit.
// Every refusal is shown in the panel with the native side's message.
import { request } from "../native/shared.js";
import { askInPage } from "../ui/confirm.js";
import { button, h, newOperationId } from "../ui/dom.js";
import { guarded, showProgress, showStatus } from "../ui/notices.js";
import { knownFolders, listFolders, moveChoice, refusalLine } from "./folders.js";

export class ScenePanel {
  // `draft()` gives the session, `sceneId()` the scene on show, `onPlaced(reply)` applies a
  // placement's operations to the draft.
  constructor({ draft, sceneId, onPlaced }) {
    this.draft = draft;
    this.sceneId = sceneId;
    this.onPlaced = onPlaced;
    this.entries = [];
    this.folders = [];
    this.refusal = refusalLine();
    this.list = h("ul", { class: "scene-library-list" });
    this.element = h("section", { class: "library-panel scene-library", "aria-label": "シーンライブラリ" },
      h("h4", {}, "シーン"),
      h("div", { class: "library-actions" },
        button("このシーンを保存", () => this.saveScene(), { iconName: "Download", id: "scene-library-save" })),
      this.refusal.line, this.list);
  }

  async refresh() {
    const [listed, folders] = await Promise.all([request("GET", "/api/scene-library"), listFolders()]);
    this.entries = Array.isArray(listed) ? listed : [];
    this.folders = knownFolders(folders, this.entries);
    this.render();
  }

  render() {
    const row = (entry) => h("li", { class: "scene-library-row", dataset: { entryId: entry.id, folder: entry.folder ?? "" } },
      h("span", { class: "prefab-name" }, entry.name ?? entry.id),
      entry.folder ? h("span", { class: "meta" }, entry.folder) : null,
      button("", () => this.place(entry), { iconName: "Plus", quiet: true, title: "下書きに配置" }),
      moveChoice(entry, this.folders, (folder) => this.move(entry, folder)));
    this.list.replaceChildren(...(this.entries.length ? this.entries.map(row) : [h("li", { class: "empty" }, "保存したシーンはまだありません。")]));
  }

  // The draft as the page last read it; a draft changed since is refused by the native side.
  target() {
    const session = this.draft();
    return { operation_id: newOperationId(), world_id: session.worldId, draft_id: session.draftId, expected_draft_revision: session.draft?.draft_revision };
  }

  async saveScene() {
    const sceneId = this.sceneId();
    const name = await askInPage("ライブラリに保存するシーンの名前", this.draft().document?.scene_presets?.[sceneId]?.title ?? "");
    if (name === null) return null;
    const saved = await this.refusal.guard(() => request("POST", "/api/scene-library", { ...this.target(), scene_id: sceneId, name }), "シーンを保存できません");
    if (!saved.ok) return null;
    showStatus(`シーン「${saved.value.name}」をライブラリに保存しました。`);
    await guarded(() => this.refresh());
    return saved.value;
  }

  // The library copies the scene's asset files into the project first, which can take a while.
  async place(entry) {
    showProgress(0.3, `シーン「${entry.name}」の素材を取り込んでいます…`);
    const placed = await this.refusal.guard(() => request("POST", `/api/scene-library/${encodeURIComponent(entry.id)}/instances`, this.target()), "シーンを配置できません");
    showProgress(placed.ok ? 0.8 : null, placed.ok ? `シーン「${entry.name}」を配置しています…` : undefined);
    if (placed.ok) await this.onPlaced?.(placed.value);
    if (placed.ok) showProgress(null, `シーン「${entry.name}」を配置しました。`);
  }

  // A library scene changes its folder through its own change route, against the revision read.
  async move(entry, folder) {
    const moved = await this.refusal.guard(() => request("PATCH", `/api/scene-library/${encodeURIComponent(entry.id)}`,
      { operation_id: newOperationId(), expected_revision: entry.revision, folder }), "シーンを移動できません");
    if (moved.ok) showStatus(`シーン「${entry.name}」を移動しました。`);
    await guarded(() => this.refresh());
  }
}
