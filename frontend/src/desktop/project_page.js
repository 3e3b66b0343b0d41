// The project page: the world (name, description, settings), its drafts and versions, and
// the export of a world ZIP. A change made elsewhere meanwhile is refused by the native side
// as a conflict; the page says so and shows the current state.
import * as native from "../native/adapter.js";
import { isConflict, request } from "../native/shared.js";
import { askInPage, confirmInPage } from "../ui/confirm.js";
import { button, h, newOperationId } from "../ui/dom.js";
import { guarded, showError, showProgress, showStatus } from "../ui/notices.js";

const conflictNote = "ほかの場所で先に変更されていました。最新の内容を表示しています。もう一度操作してください。";

export const projectPage = async (status, { reload, openDraft }) => {
  const project = status.project;
  const worldPath = `/api/worlds/${encodeURIComponent(project.id)}`;
  const worlds = await request("GET", "/api/worlds");
  const world = (Array.isArray(worlds) ? worlds[0] : null) ?? {};
  const drafts = project.drafts ?? [];
  const versions = project.versions ?? [];
  const activeId = drafts[0]?.id ?? null;

  const act = async (what, action, done, again = "project") => {
    const result = await guarded(action, `${what}できません`);
    if (!result.ok && isConflict(result.failure)) showError(result.failure, `${what}できません`, [], conflictNote);
    else if (result.ok) showStatus(done);
    await reload(again);
    return result;
  };

  const name = h("input", { type: "text", maxlength: "120", value: world.name ?? "", "aria-label": "ワールド名", id: "world-name" });
  const description = h("textarea", { rows: "3", maxlength: "4000", "aria-label": "説明", id: "world-description" }, world.description ?? "");
  const dice = h("input", { type: "text", maxlength: "128", value: world.settings?.dice_system ?? "DiceBot", "aria-label": "判定システム", id: "world-dice" });
  const saveWorld = () => {
    const body = {};
    if (name.value !== (world.name ?? "")) body.name = name.value;
    if (description.value !== (world.description ?? "")) body.description = description.value;
    if (dice.value !== (world.settings?.dice_system ?? "DiceBot")) {
      body.settings = { dice_system: dice.value };
      body.settings_revision = world.settings_revision ?? null;
    }
    return act("ワールドを保存", () => request("PATCH", worldPath, body), "ワールドを保存しました。");
  };

  const newDraft = async (source) => {
    const label = source?.version ? `バージョン「${source.version.name}」から下書きを作る` : source?.draft ? `「${source.draft.name}」を複製` : "新しい下書き";
    const draftName = await askInPage(`${label}: 名前`, source?.draft ? `${source.draft.name} のコピー` : source?.version ? `${source.version.name} の下書き` : "新しい下書き", "作成");
    if (!draftName) return;
    const body = { operation_id: newOperationId(), name: draftName };
    if (source?.draft) body.source_draft_id = source.draft.id;
    const route = source ? `${worldPath}/draft-copies` : `${worldPath}/drafts`;
    if (source?.version) body.base_version_id = source.version.id;
    await act(label, () => request("POST", route, body), "下書きを作りました。");
  };
  const renameDraft = async (draft) => {
    const next = await askInPage("下書きの新しい名前", draft.name ?? "", "変更");
    if (next === null) return;
    await act("下書きの名前を変更", () => request("PATCH", `${worldPath}/drafts/${encodeURIComponent(draft.id)}`, { name: next, draft_revision: draft.draft_revision }), "名前を変えました。");
  };
  const deleteDraft = async (draft) => {
    if (!(await confirmInPage(`下書き「${draft.name}」を削除しますか？この操作は元に戻せません。`))) return;
    await act("下書きを削除", () => request("DELETE", `${worldPath}/drafts/${encodeURIComponent(draft.id)}`, { operation_id: newOperationId(), expected_draft_revision: draft.draft_revision }), "下書きを削除しました。");
  };
  // A draft becomes the project's active one with a successful command: a hold on its root
  // object taken and given back at once, which leaves the document as it is.
  const makeActive = (draft) =>
    act("作業中の下書きにする", async () => {
      const path = `${worldPath}/drafts/${encodeURIComponent(draft.id)}`;
      const view = await request("GET", path);
      const ack = await request("POST", `${path}/commands`, { operation_id: newOperationId(), type: "lease.acquire",
        payload: { mode: "edit", object_ids: [view.document?.root_object_id], connection_id: "desktop-window" } });
      const lease = ack.result?.lease ?? ack.result ?? {};
      await request("POST", `${path}/commands`, { operation_id: newOperationId(), type: "lease.release",
        payload: { token: lease.token, generation: lease.generation } });
    }, `「${draft.name}」を作業中の下書きにしました。`);
  const saveVersion = async (draft) => {
    const versionName = await askInPage(`「${draft.name}」をバージョンとして保存: 名前`, "", "保存");
    if (versionName === null) return;
    const body = { draft_id: draft.id, draft_revision: draft.draft_revision };
    if (versionName.trim()) body.name = versionName;
    await act("バージョンを保存", () => request("POST", `${worldPath}/versions`, body), "バージョンを保存しました。");
  };
  const deleteVersion = async (version) => {
    if (!(await confirmInPage(`バージョン「${version.name}」を削除しますか？`))) return;
    await act("バージョンを削除", () => request("DELETE", `${worldPath}/versions/${encodeURIComponent(version.id)}`, { operation_id: newOperationId() }), "バージョンを削除しました。");
  };
  const exportZip = async (version) => {
    showProgress(0.3, "ワールドZIPを書き出しています…");
    const result = await guarded(() => native.exportZip(project.id, version?.id ?? null), "ワールドZIPを書き出せません");
    showProgress(null);
    if (result.ok && result.value) showStatus(`ワールドZIPを書き出しました: ${result.value.path}`);
    else if (result.ok) showStatus("キャンセルしました。");
  };

  return h("div", { class: "page project-page" },
    h("section", { class: "world" },
      h("h2", {}, "ワールド"),
      h("p", { class: "path" }, project.path),
      h("div", { class: "field" }, h("label", { for: "world-name" }, "名前"), name),
      h("div", { class: "field" }, h("label", { for: "world-description" }, "説明"), description),
      h("div", { class: "field" }, h("label", { for: "world-dice" }, "判定システム"), dice),
      h("div", { class: "row" }, button("保存", saveWorld, { primary: true, id: "save-world" }),
        button("ワールドZIPを書き出す…", () => exportZip(null), { iconName: "Upload", id: "export-zip" }))),
    h("section", { class: "drafts" },
      h("h2", {}, "下書き", button("新しい下書き", () => newDraft(null), { iconName: "Plus", quiet: true, id: "new-draft" })),
      drafts.length === 0 ? h("p", { class: "empty" }, "下書きがありません。") :
        h("ul", {}, drafts.map((draft) => h("li", { class: draft.id === activeId ? "draft-row active" : "draft-row", dataset: { draftId: draft.id } },
          h("div", {}, h("span", { class: "name" }, draft.name ?? draft.id), h("span", { class: "meta" }, ` 版 ${draft.draft_revision}${draft.id === activeId ? " · 作業中" : ""}`),
            // A draft the open found damaged: the project still opens; saving a repaired document
            // or deleting the draft mends it.
            draft.document_problem ? h("p", { class: "draft-problem" }, `下書き ${draft.id} の文書が不正です: ${draft.document_problem.message}`) : null),
          h("span", { class: "actions" },
            button("編集する", () => openDraft(draft.id), { primary: draft.id === activeId, iconName: "Pencil", id: draft.id === activeId ? "edit-active-draft" : null }),
            draft.id === activeId ? null : button("作業中にする", () => makeActive(draft), { quiet: true }),
            button("複製", () => newDraft({ draft }), { quiet: true }),
            button("バージョンとして保存", () => saveVersion(draft), { quiet: true }),
            button("名前を変更", () => renameDraft(draft), { quiet: true }),
            button("削除", () => deleteDraft(draft), { quiet: true, danger: true })))))),
    h("section", { class: "versions" },
      h("h2", {}, "保存したバージョン"),
      versions.length === 0 ? h("p", { class: "empty" }, "保存したバージョンはありません。") :
        h("ul", {}, versions.map((version) => h("li", { class: "version-row", dataset: { versionId: version.id } },
          h("div", {}, h("span", { class: "name" }, version.name ?? version.id), h("span", { class: "meta" }, version.created_at ? ` ${new Date(version.created_at).toLocaleString("ja-JP")}` : "")),
          h("span", { class: "actions" },
            button("下書きを作る", () => newDraft({ version }), { quiet: true }),
            button("ZIPに書き出す", () => exportZip(version), { quiet: true }),
            button("削除", () => deleteVersion(version), { quiet: true, danger: true })))))));
};
