// The start page: recent projects (open, forget), a folder to open, a new project, a world
// ZIP to import.
import * as native from "../native/adapter.js";
import { button, h } from "../ui/dom.js";
import { guarded, showProgress, showStatus } from "../ui/notices.js";

export const startPage = (status, { reload }) => {
  const act = async (what, action, done) => {
    showProgress(0.5, `${what}…`);
    const result = await guarded(action, `${what}できません`);
    showProgress(null);
    if (result.ok && result.value !== null) {
      showStatus(done);
      await reload(result.value ? "project" : "start");
    } else if (result.ok) {
      showStatus("キャンセルしました。");
    }
  };
  const name = h("input", { type: "text", maxlength: "120", placeholder: "新しいワールドの名前", "aria-label": "新しいワールドの名前", id: "new-project-name" });
  const recent = status.recent_projects ?? [];
  return h("div", { class: "page start-page" },
    h("section", { class: "actions-panel" },
      h("h2", {}, "はじめる"),
      h("form", { class: "new-project", onsubmit: (event) => { event.preventDefault(); act("新しいワールドを作成", () => native.newProject(name.value), "新しいワールドを作りました。"); } },
        name, h("button", { type: "submit", class: "primary" }, "新しく作る…")),
      h("div", { class: "row" },
        button("フォルダを開く…", () => act("フォルダを開く", () => native.openProject(null), "プロジェクトを開きました。"), { iconName: "FolderOpen", primary: true, id: "open-folder" }),
        button("ワールドZIPを取り込む…", () => act("ワールドZIPを取り込む", () => native.importZip(), "ワールドZIPを取り込みました。"), { iconName: "Download", id: "import-zip" })),
      status.project ? h("p", { class: "meta" }, `開いているプロジェクト: ${status.project.name ?? ""}（${status.project.path ?? ""}）`) : h("p", { class: "meta" }, "制作フォルダを開いてください。"),
      h("p", { class: "meta web" }, status.web_configured ? "Web版のログイン情報があります。" : "Web版にはログインしていません。")),
    h("section", { class: "recent" },
      h("h2", {}, "最近のプロジェクト"),
      recent.length === 0 ? h("p", { class: "empty" }, "最近開いたプロジェクトはありません。") :
        h("ul", {}, recent.map((entry) => h("li", { class: "recent-row" },
          h("div", {}, h("span", { class: "name" }, entry.name), h("span", { class: entry.available ? "meta" : "meta missing" }, entry.available ? ` ${entry.path}` : ` ${entry.path}（見つかりません）`)),
          h("span", { class: "actions" },
            button("開く", () => act("プロジェクトを開く", () => native.openProject(entry.path), "プロジェクトを開きました。"), { disabled: !entry.available }),
            button("一覧から外す", () => act("一覧から外す", async () => { await native.forgetProject(entry.path); return false; }, "一覧から外しました。"), { quiet: true })))))));
};
