// The library folders that assets, prefabs, avatar sets and library scenes share, and the small
// pieces every library panel uses: the refusal line under a panel, the folder filter and the
// "move to" choice of one item.
import { request } from "../native/shared.js";
import { askInPage, confirmInPage } from "../ui/confirm.js";
import { h } from "../ui/dom.js";
import { clearError, guarded } from "../ui/notices.js";

// A line inside a panel that shows the panel's last refusal with the native side's text, and
// what it offers to do about it; the window's own error line shows it as well.
export const refusalLine = () => {
  const line = h("p", { class: "panel-refusal", role: "alert", hidden: true });
  const guard = async (action, context, offers = null) => {
    const result = await guarded(action, context, offers);
    if (context) {
      line.hidden = result.ok;
      line.replaceChildren(...(result.ok ? [] : [`${context}: ${result.message}`,
        ...result.actions.map(({ label, run }) => h("button", { type: "button", class: "quiet refusal-action",
          onclick: () => { line.hidden = true; clearError(); run(); } }, label))]));
    }
    return result;
  };
  return { line, guard };
};

export const listFolders = async () => (await request("GET", "/api/asset-folders"))?.folders ?? [];

// Every panel that files items shows the same folders; a change made in one is announced so
// that the others read them again.
export const foldersChanged = "vornakel-library-folders-changed";
const announce = () => document.dispatchEvent(new CustomEvent(foldersChanged));

// Each asks what it needs in the page and answers the new folder path, or null when nothing changed.
export const createFolder = async (parent, guard = guarded) => {
  const name = await askInPage("新しいフォルダの名前", "", "作成");
  if (!name) return null;
  const path = parent ? `${parent}/${name}` : name;
  const result = await guard(() => request("POST", "/api/asset-folders", { path }), "フォルダを作れません");
  if (!result.ok) return null;
  announce();
  return path;
};
export const renameFolder = async (path, guard = guarded) => {
  const name = await askInPage("フォルダの新しい名前", path.split("/").pop(), "変更");
  if (!name) return null;
  const parent = path.includes("/") ? path.slice(0, path.lastIndexOf("/") + 1) : "";
  const result = await guard(() => request("PATCH", "/api/asset-folders", { path, new_path: parent + name }), "フォルダ名を変えられません");
  if (!result.ok) return null;
  announce();
  return parent + name;
};
export const deleteFolder = async (path, guard = guarded) => {
  if (!(await confirmInPage(`フォルダ「${path}」と、その中のフォルダを削除しますか？素材は残ります。`))) return false;
  const result = await guard(() => request("DELETE", "/api/asset-folders", { path }), "フォルダを削除できません");
  if (result.ok) announce();
  return result.ok;
};

// Whether an item filed under `folder` shows when the filter is `filter` ("" shows everything).
export const inFolder = (folder, filter) => !filter || folder === filter || (folder ?? "").startsWith(`${filter}/`);

// The folder filter of a panel: every folder of the library, plus folders items still name that
// the library no longer lists (a prefab keeps its folder when the folder is renamed).
export const folderFilter = ({ label, folders, current, onChange }) =>
  h("select", { class: "folder-filter", "aria-label": label, onchange: (event) => onChange(event.target.value) },
    h("option", { value: "", selected: current === "" ? "selected" : null }, "すべてのフォルダ"),
    folders.map((path) => h("option", { value: path, selected: current === path ? "selected" : null }, path)));

// The "move to" choice of one item; `onMove(folder)` runs when another folder is chosen.
export const moveChoice = (item, folders, onMove) =>
  h("select", { "aria-label": "移動先フォルダ", class: "move-folder", onchange: (event) => onMove(event.target.value) },
    h("option", { value: item.folder ?? "", selected: "selected", disabled: true }, "移動…"),
    h("option", { value: "" }, "（フォルダなし）"), folders.map((path) => h("option", { value: path }, path)));

// Folders to offer: the library's, and those the items name.
export const knownFolders = (folders, items) => [...new Set([...folders, ...items.map((item) => item.folder).filter((f) => typeof f === "string" && f)])].sort();

// Moves prefabs, avatar sets or assets ({kind, id}) into one folder.
export const moveItems = (folder, items) => request("POST", "/api/asset-folders/move-assets", { folder, items });
