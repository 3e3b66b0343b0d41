// The scene library shared by the projects of one folder: the scene the editor shows is
// saved into it, filed into a folder, and a library scene is placed into the draft as one edit:
// into the scene on show, or, when the person chooses so, as a new scene with a name of its own.
// Every refusal is shown in the panel with the native side's message.
import { request } from "../native/shared.js";
import { askInPage } from "../ui/confirm.js";
import { button, h, newOperationId } from "../ui/dom.js";
import { guarded, showProgress, showStatus } from "../ui/notices.js";
import { knownFolders, listFolders, moveChoice, refusalLine } from "./folders.js";
import { distinctSceneName, sceneTitles } from "./scene_placement.js";

export class ScenePanel {
  // `draft()` gives the session, `sceneId()` the scene on show, `onPlaced(reply, { title })`
  // applies a placement's operations to the draft (as a new scene named `title` when one is
  // given) and refuses as the draft command does.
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
      h("span", { class: "prefab-name", title: entry.name ?? entry.id }, entry.name ?? entry.id),
      entry.folder ? h("span", { class: "meta" }, entry.folder) : null,
      button("", () => this.place(entry), { iconName: "Plus", quiet: true, title: "下書きに配置" }),
      button("", () => this.place(entry, true), { iconName: "Layers", quiet: true, title: "新しいシーンとして配置" }),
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
  async place(entry, asNewScene = false) {
    const title = asNewScene ? await this.askSceneName(entry) : null;
    if (asNewScene && title === null) return;
    showProgress(0.3, `シーン「${entry.name}」の素材を取り込んでいます…`);
    const placed = await this.refusal.guard(async () => {
      const plan = await request("POST", `/api/scene-library/${encodeURIComponent(entry.id)}/instances`, this.target());
      showProgress(0.8, `シーン「${entry.name}」を配置しています…`);
      return this.onPlaced?.(plan, { title });
    }, "シーンを配置できません");
    if (placed.ok) showProgress(null, asNewScene ? `シーン「${title}」を新しいシーンとして配置しました。` : `シーン「${entry.name}」を配置しました。`);
  }

  // The name of a new scene: offered as one that no scene of the draft has, and asked again
  // while it is empty or taken.
  async askSceneName(entry) {
    const taken = sceneTitles(this.draft().document);
    let question = "新しいシーンの名前";
    for (;;) {
      const answer = await askInPage(question, distinctSceneName(entry.name ?? "", taken), "配置");
      if (answer === null) return null;
      const name = answer.trim();
      if (name && !taken.has(name)) return name;
      question = name ? `「${name}」という名前のシーンはもうあります。別の名前を付けてください。` : "新しいシーンの名前を入力してください。";
    }
  }

  // A library scene changes its folder through its own change route, against the revision read.
  async move(entry, folder) {
    const moved = await this.refusal.guard(() => request("PATCH", `/api/scene-library/${encodeURIComponent(entry.id)}`,
      { operation_id: newOperationId(), expected_revision: entry.revision, folder }), "シーンを移動できません");
    if (moved.ok) showStatus(`シーン「${entry.name}」を移動しました。`);
    await guarded(() => this.refresh());
  }
}
