// The scene library shared by the projects of one folder: the scene the editor shows is
// saved into it, and a library scene is placed into the draft as one edit. Every refusal is
// shown with the native side's message.
import { request } from "../native/shared.js";
import { askInPage } from "../ui/confirm.js";
import { button, h, newOperationId } from "../ui/dom.js";
import { guarded, showStatus } from "../ui/notices.js";

export class ScenePanel {
  // `draft()` gives the session, `sceneId()` the scene on show, `onPlaced(reply)` applies a
  // placement's operations to the draft.
  constructor({ draft, sceneId, onPlaced }) {
    this.draft = draft;
    this.sceneId = sceneId;
    this.onPlaced = onPlaced;
    this.entries = [];
    this.list = h("ul", { class: "scene-library-list" });
    this.element = h("section", { class: "library-panel scene-library", "aria-label": "シーンライブラリ" },
      h("h4", {}, "シーン"),
      h("div", { class: "library-actions" },
        button("このシーンを保存", () => this.saveScene(), { iconName: "Download", id: "scene-library-save" })),
      this.list);
  }

  async refresh() {
    const listed = await request("GET", "/api/scene-library");
    this.entries = Array.isArray(listed) ? listed : [];
    this.render();
  }

  render() {
    const row = (entry) => h("li", { class: "scene-library-row", dataset: { entryId: entry.id } },
      h("span", { class: "prefab-name" }, entry.name ?? entry.id),
      button("", () => this.place(entry), { iconName: "Plus", quiet: true, title: "下書きに配置" }));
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
    const saved = await guarded(() => request("POST", "/api/scene-library", { ...this.target(), scene_id: sceneId, name }), "シーンを保存できません");
    if (!saved.ok) return null;
    showStatus(`シーン「${saved.value.name}」をライブラリに保存しました。`);
    await guarded(() => this.refresh());
    return saved.value;
  }

  async place(entry) {
    const placed = await guarded(() => request("POST", `/api/scene-library/${encodeURIComponent(entry.id)}/instances`, this.target()), "シーンを配置できません");
    if (placed.ok) await this.onPlaced?.(placed.value);
  }
}
