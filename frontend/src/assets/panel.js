// The asset library of the open project: folders, uploads (file chooser and drag and drop),
// thumbnails, and moving, renaming and deleting assets. Every refusal (a file the checks
// refuse, an asset still in use) is shown with the native side's message.
import { assetUrl, request } from "../native/shared.js";
import { askInPage, confirmInPage } from "../ui/confirm.js";
import { createFolder, deleteFolder, moveChoice, moveItems, renameFolder } from "../libraries/folders.js";
import { button, h, icon } from "../ui/dom.js";
import { guarded, showProgress, showStatus } from "../ui/notices.js";
import { uploadFile } from "./upload.js";

const kindLabels = { model: "モデル", avatar_model: "アバター", avatar_motion: "モーション", image: "画像", texture: "テクスチャ", audio: "音声", effect: "エフェクト" };

export class AssetPanel {
  constructor({ onPlace, onChanged }) {
    this.onPlace = onPlace;
    this.onChanged = onChanged;
    this.folder = "";
    this.assets = [];
    this.folders = [];
    this.chooser = h("input", { type: "file", multiple: true, hidden: true, "aria-label": "アップロードするファイル",
      onchange: (event) => this.uploadAll([...event.target.files]).finally(() => { event.target.value = ""; }) });
    this.folderList = h("ul", { class: "folders" });
    this.list = h("ul", { class: "asset-list" });
    this.uploads = h("ul", { class: "uploads" });
    this.element = h("section", { class: "assets-panel", "aria-label": "素材",
      ondragover: (event) => { if ([...(event.dataTransfer?.types ?? [])].includes("Files")) { event.preventDefault(); this.element.classList.add("dropping"); } },
      ondragleave: () => this.element.classList.remove("dropping"),
      ondrop: (event) => {
        this.element.classList.remove("dropping");
        const files = [...(event.dataTransfer?.files ?? [])];
        if (!files.length) return;
        event.preventDefault();
        this.uploadAll(files);
      } },
      h("div", { class: "assets-head" }, h("h3", {}, "素材"),
        button("アップロード…", () => this.chooser.click(), { iconName: "Upload", id: "upload-button" }),
        button("新しいフォルダ", () => this.newFolder(), { iconName: "Folder", quiet: true }),
        h("span", { class: "meta drop-hint" }, "ファイルをここにドロップしてもアップロードできます")),
      this.chooser,
      h("div", { class: "assets-body" }, this.folderList, this.list),
      this.uploads);
  }

  async refresh() {
    const [assets, folders] = await Promise.all([request("GET", "/api/assets"), request("GET", "/api/asset-folders")]);
    this.assets = Array.isArray(assets) ? assets : assets?.assets ?? [];
    this.folders = folders?.folders ?? [];
    this.render();
  }

  render() {
    const folderRow = (path, label, depth) => h("li", { class: this.folder === path ? "selected" : null, style: `padding-left:${6 + depth * 12}px`, dataset: { folder: path },
      onclick: () => { this.folder = path; this.render(); },
      ondragover: (event) => { if (this.draggedAsset) event.preventDefault(); },
      ondrop: (event) => { event.preventDefault(); if (this.draggedAsset) this.move(this.draggedAsset, path); } },
      icon(this.folder === path ? "FolderOpen" : "Folder"), h("span", {}, label),
      path ? button("", () => this.renameFolder(path), { iconName: "Pencil", quiet: true, title: "フォルダ名を変える" }) : null,
      path ? button("", () => this.deleteFolder(path), { iconName: "Trash2", quiet: true, title: "フォルダを削除" }) : null);
    this.folderList.replaceChildren(folderRow("", "すべての素材", 0), ...this.folders.map((path) => folderRow(path, path.split("/").pop(), path.split("/").length)));
    const shown = this.assets.filter((a) => !this.folder || a.folder === this.folder || (a.folder ?? "").startsWith(`${this.folder}/`));
    this.list.replaceChildren(...(shown.length ? shown.map((a) => this.assetRow(a)) : [h("li", { class: "empty" }, "素材はまだありません。")]));
  }

  assetRow(asset) {
    const thumb = h("div", { class: "thumb" });
    const ready = asset.status === "ready";
    if (ready && (asset.kind === "image" || asset.kind === "texture" || asset.kind === "character_image")) thumb.append(h("img", { src: assetUrl(asset.id), alt: "" }));
    else if (ready && asset.kind === "audio") thumb.append(icon("Music"), h("audio", { src: assetUrl(asset.id), controls: true, preload: "none" }));
    else if (ready && (asset.kind === "model" || asset.kind === "avatar_model")) {
      thumb.append(icon("Package"));
      import("./model_thumbnail.js")
        .then(({ modelThumbnail }) => modelThumbnail(asset.id, assetUrl))
        .then((picture) => thumb.replaceChildren(h("img", { src: picture, alt: "", class: "model-thumb" })))
        .catch(() => thumb.classList.add("missing"));
    } else thumb.append(icon(asset.kind === "image" ? "Image" : "Package"));
    return h("li", { class: "asset", dataset: { assetId: asset.id }, draggable: "true",
      ondragstart: () => { this.draggedAsset = asset.id; }, ondragend: () => { this.draggedAsset = null; } },
      thumb,
      h("div", { class: "asset-text" }, h("span", { class: "asset-name" }, asset.name ?? asset.id),
        h("span", { class: "meta" }, `${kindLabels[asset.kind] ?? asset.kind ?? ""}${ready ? "" : ` · ${asset.status ?? ""}`}${asset.folder ? ` · ${asset.folder}` : ""}`)),
      h("div", { class: "asset-actions" },
        ready && (asset.kind === "model") ? button("配置", () => this.onPlace(asset), { iconName: "Plus", quiet: true, title: "シーンに配置" }) : null,
        moveChoice(asset, this.folders, (folder) => this.move(asset.id, folder)),
        button("", () => this.rename(asset), { iconName: "Pencil", quiet: true, title: "名前を変える" }),
        button("", () => this.remove(asset), { iconName: "Trash2", quiet: true, title: "削除" })));
  }

  async uploadAll(files) {
    let done = 0;
    for (const file of files) {
      const row = h("li", { class: "upload" }, h("span", {}, file.name), h("progress", { max: "3", value: "0" }), h("span", { class: "meta" }, "待機中"));
      this.uploads.append(row);
      const [, bar, note] = row.children;
      const result = await guarded(() => uploadFile(file, { folder: this.folder, onStep: (step, label) => {
        bar.value = step;
        note.textContent = label;
        showProgress((done + step / 3) / files.length, `アップロード中: ${file.name}（${label}）`);
      } }), `アップロードできません（${file.name}）`);
      done += 1;
      if (result.ok) {
        row.classList.add("done");
        note.textContent = "完了";
        setTimeout(() => row.remove(), 4000);
      } else {
        row.classList.add("refused");
        note.textContent = result.message;
      }
    }
    showProgress(null, `${files.length}件のアップロードを終えました。`);
    await guarded(() => this.refresh());
    this.onChanged?.();
  }

  async move(id, folder) {
    const result = await guarded(() => moveItems(folder, [{ kind: "asset", id }]), "素材を移動できません");
    if (result.ok) showStatus("素材を移動しました。");
    await guarded(() => this.refresh());
  }
  async rename(asset) {
    const name = await askInPage("素材の新しい名前", asset.name ?? "", "変更");
    if (name === null) return;
    const result = await guarded(() => request("PATCH", `/api/assets/${encodeURIComponent(asset.id)}`, { name }), "素材の名前を変えられません");
    if (result.ok) showStatus("素材の名前を変えました。");
    await guarded(() => this.refresh());
    this.onChanged?.();
  }
  async remove(asset) {
    if (!(await confirmInPage(`素材「${asset.name ?? asset.id}」を削除しますか？`))) return;
    const result = await guarded(() => request("DELETE", `/api/assets/${encodeURIComponent(asset.id)}`), "素材を削除できません");
    if (result.ok) showStatus("素材を削除しました。");
    await guarded(() => this.refresh());
    this.onChanged?.();
  }
  async newFolder() {
    const path = await createFolder(this.folder);
    if (path !== null) this.folder = path;
    await guarded(() => this.refresh());
  }
  async renameFolder(path) {
    const renamed = await renameFolder(path);
    if (renamed !== null && this.folder === path) this.folder = renamed;
    await guarded(() => this.refresh());
  }
  async deleteFolder(path) {
    if ((await deleteFolder(path)) && this.folder.startsWith(path)) this.folder = "";
    await guarded(() => this.refresh());
  }
}
