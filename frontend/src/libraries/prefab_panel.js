// The prefab library of the open project: prefabs made from the editor's selection, placed
// back into the draft, deleted, and carried between projects as JSON files. Every refusal is
// shown with the native side's message.
import { request, saveJson } from "../native/shared.js";
import { askInPage, confirmInPage } from "../ui/confirm.js";
import { button, h } from "../ui/dom.js";
import { guarded, showStatus } from "../ui/notices.js";

// The proposed file name: the prefab's name without the characters a file name can't hold,
// kept well under the save command's byte limit.
const exportFileName = (name) => {
  let base = String(name ?? "").replace(/[\u0000-\u001f/\\]/g, "_").trim() || "prefab";
  while (new TextEncoder().encode(base).length > 200) base = base.slice(0, -1);
  return `${base}.json`;
};

export class PrefabPanel {
  constructor({ draft, selection, onPlace }) {
    this.draft = draft;
    this.selection = selection;
    this.onPlace = onPlace;
    this.prefabs = [];
    this.chooser = h("input", { type: "file", accept: ".json,application/json", hidden: true, "aria-label": "取り込む部品JSON",
      onchange: (event) => this.importFiles([...event.target.files]).finally(() => { event.target.value = ""; }) });
    this.list = h("ul", { class: "prefab-list" });
    this.element = h("section", { class: "library-panel", "aria-label": "ライブラリ" },
      h("h3", {}, "ライブラリ"),
      h("div", { class: "library-actions" },
        button("選択から部品を作る", () => this.createFromSelection(), { iconName: "Package", id: "prefab-create" }),
        button("取り込む…", () => this.chooser.click(), { iconName: "Upload", quiet: true, id: "prefab-import" })),
      this.chooser, this.list);
  }

  async refresh() {
    const listed = await request("GET", "/api/prefabs");
    this.prefabs = Array.isArray(listed) ? listed : [];
    this.render();
  }

  render() {
    const row = (prefab) => h("li", { class: "prefab-row", dataset: { prefabId: prefab.id } },
      h("span", { class: "prefab-name" }, prefab.name ?? prefab.id),
      button("", () => this.onPlace?.(prefab), { iconName: "Plus", quiet: true, title: "下書きに配置" }),
      button("", () => this.exportPrefab(prefab), { iconName: "Download", quiet: true, title: "JSONに書き出す" }),
      button("", () => this.remove(prefab), { iconName: "Trash2", quiet: true, title: "削除" }));
    this.list.replaceChildren(...(this.prefabs.length ? this.prefabs.map(row) : [h("li", { class: "empty" }, "部品はまだありません。")]));
  }

  async createFromSelection() {
    const { worldId, draftId } = this.draft();
    const objectIds = this.selection();
    const name = await askInPage("部品の名前", "新しい部品");
    if (name === null) return null;
    const made = await guarded(() => request("POST", "/api/prefabs", { world_id: worldId, draft_id: draftId, object_ids: objectIds, name }), "部品を作れません");
    if (!made.ok) return null;
    showStatus(`部品「${made.value.name}」を作りました。`);
    await guarded(() => this.refresh());
    return made.value;
  }

  async remove(prefab) {
    if (!(await confirmInPage(`部品「${prefab.name}」を削除しますか？`))) return;
    const removed = await guarded(() => request("DELETE", `/api/prefabs/${encodeURIComponent(prefab.id)}`), "部品を削除できません");
    if (removed.ok) showStatus(`部品「${prefab.name}」を削除しました。`);
    await guarded(() => this.refresh());
  }

  // The export job carries the whole file; the save dialog decides where it goes.
  async exportPrefab(prefab) {
    const saved = await guarded(async () => {
      const job = await request("POST", "/api/exports", { kind: "prefab", format: "json", resource_id: prefab.id });
      return saveJson(exportFileName(prefab.name), job.result);
    }, "部品を書き出せません");
    if (saved.ok && saved.value) showStatus(`部品を書き出しました: ${saved.value.path}`);
    return saved.ok ? saved.value : null;
  }

  async importFiles(files) {
    for (const file of files) {
      const imported = await guarded(async () => {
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
    await guarded(() => this.refresh());
  }
}

// The draft operations that place a prefab's objects: fresh ids, parents first, the prefab's
// own root left out so that its top objects land under the draft's root (in `sceneId` when
// the draft shows a scene).
export const placementOperations = (prefab, { rootId, sceneId, newId }) => {
  const document_ = prefab.document ?? {};
  const objects = document_.objects ?? {};
  const prefabRoot = document_.root_object_id;
  const ids = new Map();
  for (const id of Object.keys(objects)) if (id !== prefabRoot) ids.set(id, newId());
  const operations = [];
  const placed = new Set();
  const place = (id) => {
    if (placed.has(id)) return;
    placed.add(id);
    const parent = objects[id]?.parent_id;
    if (ids.has(parent)) place(parent);
    const object = { ...structuredClone(objects[id]), id: ids.get(id), parent_id: ids.get(parent) ?? rootId };
    if (sceneId) object.scene_id = sceneId;
    else delete object.scene_id;
    operations.push({ type: "object.create", object });
  };
  for (const id of ids.keys()) place(id);
  return { operations, created: [...ids.values()] };
};
