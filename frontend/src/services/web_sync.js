// Web sync of the open project: its link and status, push, pull, clone of a web world, and
// the progress of the running sync (polled from the native side), which can be cancelled.
import * as native from "../native/adapter.js";
import { syncProgress } from "../native/shared.js";
import { button, h } from "../ui/dom.js";
import { bytesText, fill, section, workLine } from "./work.js";

const item = (entry) => `${entry.name ?? entry.id}${entry.created_at ? `（${new Date(entry.created_at).toLocaleString("ja-JP")}）` : ""}`;

export const webSyncService = (status, { reload }) => {
  const line = workLine("sync");
  const project = status.project;
  const state = h("div", { class: "sync-state", id: "sync-state" });
  const worlds = h("div", { class: "sync-worlds", id: "sync-worlds" });
  const cancel = button("キャンセル", () => native.cancelSync().catch(() => {}), { quiet: true, id: "sync-cancel" });
  cancel.hidden = true;
  let running = false;

  // The progress of the sync that changes files; null once it is over.
  const poll = async () => {
    while (running) {
      let progress = null;
      try {
        progress = await syncProgress();
      } catch {
        progress = null;
      }
      if (!running) break;
      if (progress) {
        const total = progress.total ?? null;
        line.progress(total ? progress.bytes / total : undefined,
          `${progress.message}${progress.bytes ? `: ${bytesText(progress.bytes)}${total ? ` / ${bytesText(total)}` : ""}` : ""}`);
        cancel.hidden = !progress.cancellable;
      }
      await new Promise((resolve) => setTimeout(resolve, 150));
    }
  };
  const act = async (action, what, done) => {
    if (running) return { ok: false };
    running = true;
    document.body.dataset.syncBusy = "true";
    line.progress(undefined, `${what}…`);
    poll();
    const answer = await line.run("web_sync", `${what}できません`,
      () => native.webSync(project && action.type !== "clone" ? { ...action, project_id: project.id } : action));
    running = false;
    delete document.body.dataset.syncBusy;
    cancel.hidden = true;
    line.progress(null);
    if (answer.ok) line.say(answer.value === null ? "キャンセルしました。" : done);
    return answer;
  };

  const drawStatus = (value) => {
    if (!value || !value.world) {
      state.dataset.linked = "false";
      fill(state, h("p", { class: "meta" }, "このプロジェクトはWeb版のワールドとリンクしていません。"),
        h("div", { class: "row" }, button("新しいワールドとしてWebへ送る", () => push({ create: true }), { primary: true, id: "sync-push-new" })));
      return;
    }
    state.dataset.linked = "true";
    const pairs = value.pairs ?? [];
    const pairedLocal = new Set(pairs.map((pair) => pair.local_id));
    const pairedWeb = new Set(pairs.map((pair) => pair.web_id));
    const localChoice = h("select", { id: "sync-local-version", "aria-label": "送るバージョン" },
      h("option", { value: "" }, "最新のバージョン"),
      (value.local_versions ?? []).map((version) => h("option", { value: version.id }, `${item(version)}${pairedLocal.has(version.id) ? " · 送信済み" : ""}`)));
    const webChoice = h("select", { id: "sync-web-version", "aria-label": "取り込むバージョン" },
      h("option", { value: "" }, "最新のバージョン"),
      (value.versions ?? []).map((version) => h("option", { value: version.id }, `${item(version)}${pairedWeb.has(version.id) ? " · 同期済み" : ""}`)));
    fill(state,
      h("p", { id: "sync-world" }, `リンク先: ${value.world.name ?? value.world.id}`),
      value.pending_version_id ? h("p", { class: "service-error" }, "前回の送信の結果がまだ確認できていません。もう一度送ると確認します。") : null,
      h("p", { class: "meta", id: "sync-counts" }, `このプロジェクトのバージョン ${value.local_versions?.length ?? 0} 件 · Web版のバージョン ${value.versions?.length ?? 0} 件 · 対応済み ${pairs.length} 件`),
      h("div", { class: "row" }, localChoice,
        button("Webへ送る", () => push(localChoice.value ? { version_id: localChoice.value } : {}), { primary: true, iconName: "Upload", id: "sync-push" })),
      h("div", { class: "row" }, webChoice,
        button("Webから取り込む", () => pull(webChoice.value ? { version_id: webChoice.value } : {}), { iconName: "Download", id: "sync-pull" })),
      h("div", { class: "row" }, button("リンクを解除", unlink, { quiet: true, danger: true, id: "sync-unlink" })));
  };
  const refresh = async () => {
    if (!project) return;
    const answer = await line.run("web_sync", "Web版との状態を確認できません", () => native.webSync({ type: "status", project_id: project.id }), { keep: true });
    if (answer.ok) drawStatus(answer.value);
  };
  // A conflict is an answer, not a refusal: the web world has versions this project has not
  // seen. The user may look at them and send anyway, naming the newest one they saw.
  const conflictNote = (value, payload) => h("div", { class: "sync-conflict", id: "sync-conflict" },
    h("p", { class: "service-error" }, "Web版に、このプロジェクトが取り込んでいないバージョンがあります。送る前に取り込むか、内容を確かめてから送ってください。"),
    button("確かめたうえで送る", () => push({ ...payload, expected_latest_version_id: value.versions?.[0]?.id ?? "none" }), { quiet: true, id: "sync-push-anyway" }));
  const push = async (payload) => {
    const answer = await act({ type: "push", ...payload }, "Webへ送信", "Webへ送りました。");
    if (answer.ok && answer.value) {
      drawStatus(answer.value);
      if (answer.value.conflict) {
        line.say("送信しませんでした。");
        state.prepend(conflictNote(answer.value, payload));
      }
    } else if (!answer.ok) await refresh();
  };
  const pull = async (payload) => {
    const answer = await act({ type: "pull", ...payload }, "Webから取り込み", "Webから取り込みました。");
    if (answer.ok && answer.value) {
      drawStatus(answer.value);
      document.body.dataset.syncPulled = "true";
    } else if (!answer.ok) await refresh();
  };
  const unlink = async () => {
    const answer = await act({ type: "unlink" }, "リンクを解除", "リンクを解除しました。");
    if (answer.ok) await refresh();
  };
  const listWorlds = async () => {
    const answer = await act({ type: "worlds" }, "Web版のワールドを読み込み", "Web版のワールドを読み込みました。");
    if (!answer.ok) return;
    const list = Array.isArray(answer.value) ? answer.value : answer.value?.worlds ?? [];
    fill(worlds, list.length === 0 ? h("p", { class: "empty" }, "Web版に編集できるワールドがありません。") :
      h("ul", {}, list.map((world) => h("li", { class: "sync-world-row", dataset: { worldId: world.id } },
        h("span", { class: "name" }, world.name ?? world.id),
        h("span", { class: "actions" },
          project ? button("このワールドへ送る", () => push({ world_id: world.id }), { quiet: true }) : null,
          button("複製して開く…", () => clone(world.id), { quiet: true }))))));
  };
  const clone = async (worldId) => {
    const answer = await act({ type: "clone", world_id: worldId }, "Web版のワールドを複製", "Web版のワールドを複製して開きました。");
    if (answer.ok && answer.value) await reload("project");
  };

  const element = section("service-sync", "Web版との同期",
    project ? state : h("p", { class: "meta" }, "プロジェクトを開くと、Web版のワールドと同期できます。"),
    h("div", { class: "row" }, button("Web版のワールド一覧", listWorlds, { quiet: true, iconName: "RefreshCw", id: "sync-worlds-list" }), cancel),
    worlds, line.element);
  refresh();
  return Object.assign(element, { refresh });
};
