// The prefab library of the open project: prefabs made from the editor's selection, placed
// back into the draft, filed into folders, deleted, and carried between projects as JSON files.
// Every refusal is shown in the panel with the native side's message.
import { failureParts, request, saveJson } from "../native/shared.js";
import { askInPage, confirmInPage } from "../ui/confirm.js";
import { button, h } from "../ui/dom.js";
import { guarded, showProgress, showStatus } from "../ui/notices.js";
import { createFolder, folderFilter, inFolder, knownFolders, listFolders, moveChoice, moveItems, refusalLine } from "./folders.js";

// The proposed file name: the prefab's name without the characters a file name can't hold,
// kept well under the save command's byte limit.
const exportFileName = (name) => {
  let base = String(name ?? "").replace(/[\u0000-\u001f/\\]/g, "_").trim() || "prefab";
  while (new TextEncoder().encode(base).length > 200) base = base.slice(0, -1);
  return `${base}.json`;
};

// The refusals that name an object outside the selection, with the object's id between the
// text before and after it.
const outsideObject = /^((?:Luaが)?部品外の物体 )(.+) (に依存しています。依存先も選択してください。|を参照しています。)$/;

export class PrefabPanel {
  // `selection()` gives the editor's selected objects, `onSelect(ids)` selects objects.
  constructor({ draft, selection, onSelect, onPlace }) {
    this.draft = draft;
    this.selection = selection;
    this.onSelect = onSelect;
    this.onPlace = onPlace;
    this.prefabs = [];
    this.folders = [];
    this.folder = "";
    this.refusal = refusalLine();
    this.filter = h("span", { class: "folder-filter-slot" });
    this.chooser = h("input", { type: "file", accept: ".json,application/json", hidden: true, "aria-label": "取り込む部品JSON",
      onchange: (event) => this.importFiles([...event.target.files]).finally(() => { event.target.value = ""; }) });
    this.list = h("ul", { class: "prefab-list" });
    this.element = h("section", { class: "library-panel", "aria-label": "ライブラリ" },
      h("h3", {}, "ライブラリ"),
      h("div", { class: "library-actions" },
        button("選択から部品を作る", () => this.createFromSelection(), { iconName: "Package", id: "prefab-create" }),
        button("取り込む…", () => this.chooser.click(), { iconName: "Upload", quiet: true, id: "prefab-import" }),
        button("", () => this.newFolder(), { iconName: "Folder", quiet: true, title: "新しいフォルダ", id: "library-folder-create" })),
      this.filter, this.refusal.line, this.chooser, this.list);
  }

  async refresh() {
    const [listed, folders] = await Promise.all([request("GET", "/api/prefabs"), listFolders()]);
    this.prefabs = Array.isArray(listed) ? listed : [];
    this.folders = knownFolders(folders, this.prefabs);
    this.render();
  }

  render() {
    this.filter.replaceChildren(folderFilter({ label: "部品のフォルダ", folders: this.folders, current: this.folder,
      onChange: (folder) => { this.folder = folder; this.render(); } }));
    const shown = this.prefabs.filter((prefab) => inFolder(prefab.folder, this.folder));
    const row = (prefab) => h("li", { class: "prefab-row", dataset: { prefabId: prefab.id, folder: prefab.folder ?? "" } },
      h("span", { class: "prefab-name", title: prefab.name ?? prefab.id }, prefab.name ?? prefab.id),
      prefab.folder ? h("span", { class: "meta" }, prefab.folder) : null,
      button("", () => this.place(prefab), { iconName: "Plus", quiet: true, title: "下書きに配置" }),
      moveChoice(prefab, this.folders, (folder) => this.move(prefab, folder)),
      button("", () => this.exportPrefab(prefab), { iconName: "Download", quiet: true, title: "JSONに書き出す" }),
      button("", () => this.remove(prefab), { iconName: "Trash2", quiet: true, title: "削除" }));
    this.list.replaceChildren(...(shown.length ? shown.map(row) : [h("li", { class: "empty" }, "部品はまだありません。")]));
  }

  // The editor builds and sends the placement; its refusal shows here.
  async place(prefab) {
    const placed = await this.refusal.guard(() => this.onPlace?.(prefab), "部品を配置できません");
    return placed.ok;
  }

  async move(prefab, folder) {
    const moved = await this.refusal.guard(() => moveItems(folder, [{ kind: "prefab", id: prefab.id }]), "部品を移動できません");
    if (moved.ok) showStatus(`部品「${prefab.name}」を${folder ? `「${folder}」へ` : "フォルダの外へ"}移動しました。`);
    await guarded(() => this.refresh());
  }

  // The new folder is offered to every item; the list stays as it was filtered, so the items
  // to move into it stay in view.
  async newFolder() {
    await createFolder(this.folder, this.refusal.guard);
    await guarded(() => this.refresh());
  }

  async createFromSelection() {
    const { worldId, draftId } = this.draft();
    const objectIds = this.selection();
    const name = await askInPage("部品の名前", "新しい部品");
    if (name === null) return null;
    const made = await this.refusal.guard(
      () => request("POST", "/api/prefabs", { world_id: worldId, draft_id: draftId, object_ids: objectIds, name, folder: this.folder })
        .catch((failure) => { throw this.namedOutside(failure); }),
      "部品を作れません",
      (failure) => (failure?.objectId ? [{ label: `「${failure.objectName}」を選択に加える`, run: () => this.onSelect?.([...objectIds, failure.objectId]) }] : []));
    if (!made.ok) return null;
    showStatus(`部品「${made.value.name}」を作りました。`);
    await guarded(() => this.refresh());
    return made.value;
  }

  // A refusal that names an object of the draft by its id names it by its name instead; the
  // id goes to the details line, and the object can be added to the selection.
  namedOutside(failure) {
    const { code, message } = failureParts(failure);
    const found = code === "external_dependency" ? outsideObject.exec(message) : null;
    const object = found ? this.draft().objects()[found[2]] : null;
    if (!object) return failure;
    const name = typeof object.name === "string" && object.name ? object.name : found[2];
    return { code, message: `${found[1]}${name} ${found[3]}`, detail: found[2], objectId: found[2], objectName: name };
  }

  async remove(prefab) {
    if (!(await confirmInPage(`部品「${prefab.name}」を削除しますか？`))) return;
    const removed = await this.refusal.guard(() => request("DELETE", `/api/prefabs/${encodeURIComponent(prefab.id)}`), "部品を削除できません");
    if (removed.ok) showStatus(`部品「${prefab.name}」を削除しました。`);
    await guarded(() => this.refresh());
  }

  // The export job carries the whole file; the save dialog decides where it goes.
  async exportPrefab(prefab) {
    showProgress(0.2, `部品「${prefab.name}」を書き出しています…`);
    const saved = await this.refusal.guard(async () => {
      const job = await request("POST", "/api/exports", { kind: "prefab", format: "json", resource_id: prefab.id });
      showProgress(0.6, `部品「${prefab.name}」の保存先を選んでください…`);
      return saveJson(exportFileName(prefab.name), job.result);
    }, "部品を書き出せません");
    showProgress(null);
    if (saved.ok && saved.value) showStatus(`部品を書き出しました: ${saved.value.path}`);
    return saved.ok ? saved.value : null;
  }

  async importFiles(files) {
    for (const [at, file] of files.entries()) {
      showProgress(at / files.length, `部品を取り込んでいます: ${file.name}`);
      const imported = await this.refusal.guard(async () => {
        let data;
        try {
          data = JSON.parse(await file.text());
        } catch {
          throw `${file.name} はJSONとして読めません。`;
        }
        return request("POST", "/api/imports", { data });
      }, "部品を取り込めません");
      if (imported.ok) showStatus(`部品「${imported.value.result?.prefab?.name ?? file.name}」を取り込みました。`);
    }
    showProgress(null);
    await guarded(() => this.refresh());
  }
}
